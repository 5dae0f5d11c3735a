#include <algorithm>

#include "app/fw_updater_dlg.h"
#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "image/display_text.h"
#include "image/text_format.h"
#include "update/procedure_texts.h"

namespace vexo {

// Writes the image two blocks at a time with read-back, then has the device
// restart, waits for it to leave and come back, and verifies what it runs
// now against the reference copy of the written image.
bool CFWUpdaterDlg::WriteBlocks() {
  if (loadedImage.length == 0) return false;
  WaitCursor waitCursor(ports.view);
  bool success = RunWriteTransfers(true);
  // A failed write ends with its warning alone, without a question.
  if (success) success = ReplugAndVerify();
  ClearPromptReferences();
  return success;
}

// The transfer loop; dispatches no messages. Each failure names the block
// of the image (not the device index) and ends the loop at once.
bool CFWUpdaterDlg::WriteBlockPairs(std::string& message) {
  USBDevice& device = *currentDevice;
  const FlashGeometry geometry = flashGeometry;
  const auto first = static_cast<std::uint32_t>(geometry.writeIndex);
  const std::uint8_t* image = workArea->ImageFront(geometry.imageSize).data();
  const std::uint32_t blockCount = geometry.imageSize / geometry.pageSize;
  std::uint32_t offset = 0;
  for (std::uint32_t k = 0; k < blockCount; k += 2) {
    ports.ui.clock.SleepMs(kWritePauseMs);
    ReadPage(device, first + k, workArea->PageBuffer().data(), geometry.pageSize);  // ignored
    for (std::uint32_t j = 0; j < 2; ++j) {
      if (!WritePage(device, first + k + j, image + offset + j * geometry.pageSize,
                     geometry.pageSize)) {
        message = FormatText(kWriteFailedBlockFormat, static_cast<int>(k + j));
        failureOffset = offset + j * geometry.pageSize;
        return false;
      }
    }
    if (!ReadBackBlock(k, offset, message)) return false;
    if (!ReadBackBlock(k + 1, offset + geometry.pageSize, message)) return false;
    offset += 2 * geometry.pageSize;
    ports.view.SetProgressPosition(offset);
  }
  return true;
}

bool CFWUpdaterDlg::ReadBackBlock(std::uint32_t block, std::uint32_t offset, std::string& message) {
  const std::uint32_t blockSize = flashGeometry.pageSize;
  const auto index = static_cast<std::uint32_t>(flashGeometry.writeIndex) + block;
  std::uint8_t* readBack = workArea->PageBuffer().data();
  std::uint16_t received = 0;
  if (!ReadPage(*currentDevice, index, readBack, blockSize, &received) || received < blockSize) {
    message = FormatText(kReadFailedBlockFormat, static_cast<int>(block));
    failureOffset = offset;
    return false;
  }
  const std::uint8_t* expected = workArea->ImageFront(offset + blockSize).data() + offset;
  if (!std::equal(expected, expected + blockSize, readBack)) {
    message = FormatText(kVerifyFailedBlockFormat, static_cast<int>(block));
    failureOffset = offset;
    return false;
  }
  return true;
}

// The device runs the new firmware only after a restart: it must leave the
// bus and come back before the flash it reads from can be compared.
bool CFWUpdaterDlg::ReplugAndVerify() {
  bool success = false;
  WaitForUnplug(kWriteSuccessfulCaption, kUnplugNowText);
  ports.ui.clock.SleepMs(kReplugPauseMs);
  if (WaitForPlug(kWriteSuccessfulCaption, kPlugNowText)) {
    ports.view.EnableControl(ControlId::kWriteButton, false);
    success = VerifyFirmware(true);
  }
  AskToQuit(success ? WidenNarrowText(FormatText(kUpdateToQuestionFormat,
                                                 deviceVersion.text.c_str(), deviceVersion.variant))
                    : std::string(kUpdateFailedQuestion),
            success);
  return success;
}

}  // namespace vexo
