#pragma once

#include <array>
#include <cstdint>

namespace vexo {

// Texts of the update procedures' message boxes and prompts, exactly as the
// user sees them. Places are image offsets reduced to 16 bits, or block
// numbers relative to the image.
inline constexpr const char* kNotSuitableText =
    "This update is not suitable for your device.\r\nPlease contact your manufacturer.";
inline constexpr const char* kDeviceInUseText =
    "The device is in use and cannot be updated.\r\n"
    "Close all other applications and retry the firmware update.";
inline constexpr const char* kWriteFailedAddressFormat = "Write failed at address 0x%04X.";
inline constexpr const char* kReadFailedAddressFormat = "Read failed at address 0x%04X.";
inline constexpr const char* kVerifyFailedAddressFormat = "Verify failed at address 0x%04X.";
inline constexpr const char* kWriteFailedBlockFormat = "Write failed at block %d.";
inline constexpr const char* kReadFailedBlockFormat = "Read failed block %d";
inline constexpr const char* kVerifyFailedBlockFormat = "Verify failed at block %d";
inline constexpr const char* kUpdateSuccessfulQuestion =
    "Update successful.\r\nQuit Firmware Updater now ?";
inline constexpr const char* kUpdateToQuestionFormat =
    "Update to %s(k%c) successful.\r\nQuit Firmware Updater now ?";
inline constexpr const char* kUpdateFailedQuestion =
    "Update failed.\r\nQuit Firmware Updater now ?";
inline constexpr const char* kWriteSuccessfulCaption = "Write successful";
inline constexpr const char* kUnplugNowText = "Write successful.\r\nUnplug the device now.";
inline constexpr const char* kPlugNowText = "Plug the device now.";
inline constexpr const char* kVerifySuccessText = "Verify success.";
inline constexpr const char* kDownloadSuccessText = "Download success.";
inline constexpr const char* kDownloadFailedText = "Download failed.";

// Pacing of the transfers.
inline constexpr std::uint32_t kWritePauseMs = 10;     // before each page or block pair
inline constexpr std::uint32_t kVerifyPauseMs = 20;    // before each verify read
inline constexpr std::uint32_t kReplugPauseMs = 1000;  // between the unplug and the plug wait
inline constexpr std::uint32_t kNodePollMs = 50;       // node status polls after the unplug prompt
inline constexpr std::uint32_t kNodePollLimitMs = 10000;  // the longest those polls go on

// The hidden service function: these letter keys, held down together when a
// verify starts, run the download instead. Tested in this order.
inline constexpr std::array<char, 4> kServiceChord{'D', 'U', 'M', 'P'};

// Places in messages carry the low 16 bits of the image offset.
inline unsigned AddressInMessage(std::uint32_t offset) { return offset & 0xFFFFu; }

}  // namespace vexo
