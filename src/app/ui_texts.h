/*
 * Fixed texts of the main window, its message boxes and the Linux edition's help, kept exactly as
 * the user sees them.
 */
#pragma once

namespace vexo {

// Texts of the main window and its message boxes, exactly as the user sees them.
inline constexpr const char* kMessageCaption = "Firmware Updater";
// Start-up sets this as the window title, then appends a blank and the program's own version.
inline constexpr const char* kTitleBase = "VEXO Updater";
// The status line shows this from start-up until a device is handled.
inline constexpr const char* kDeviceNotDetectedText = "Device not detected.";
inline constexpr const char* kWriteButtonText = "Write firmware";
inline constexpr const char* kVerifyButtonText = "Verify  firmware";  // two blanks
inline constexpr const char* kNoFirmwareText = "No firmware selected";
inline constexpr const char* kVerifyNoImageText = "Verify";
// Caption of the ownerless prompt that exit opens while a current device restarts.
inline constexpr const char* kExitPromptCaption = "Exit Firmware Update";
// Shown when the instance number is not 1; start-up then ends the dialog as refused.
inline constexpr const char* kSecondInstanceText =
    "Device exclusive access is already requested by another application.\r\n"
    "Firmware Updater will exit now.";
inline constexpr const char* kDeviceAccessDeniedText =
    "The device is present but this user may not open it.\r\n"
    "Install the udev rule 70-vexo-updater.rules, then unplug and plug in the device.";
// A format with two %s slots, filled in order: the least driver version needed, then the one
// installed.
inline constexpr const char* kOldDriverFormat =
    "The installed driver does not support firmware update mode.\r\n"
    "Please install at least drivers version %s\r\n"
    "Currently installed: %s";

// What `vexo-updater --help` prints (the Linux edition; the window takes no
// other arguments).
inline constexpr const char* kUpdaterUsage =
    "usage: vexo-updater [-h | --help] [-V | --version]\n"
    "Shows the firmware updater's window: the attached VEXO device, its firmware, and the\n"
    "firmware images (*.bin) in the program's own folder that fit the device; writes the\n"
    "chosen image to the device or verifies the device's flash against it.\n"
    "\n"
    "options:\n"
    "  -h, --help             this help\n"
    "  -V, --version          the program's version\n";

}  // namespace vexo
