#include <algorithm>

#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "image/display_text.h"
#include "image/text_format.h"
#include "update/procedure_texts.h"
#include "update/update_procedures.h"

namespace vexo {

// Writes the image two blocks at a time with read-back, then has the device
// restart, waits for it to leave and come back, and verifies what it runs
// now against the reference copy of the written image.
bool UpdateProcedures::WriteBlocks() {
  if (host.Image().length == 0) return false;
  ProcedureWaitCursor waitCursor(host);
  bool success = RunWriteTransfers(true);
  // A failed write ends with its warning alone, without a question.
  if (success) success = ReplugAndVerify();
  host.ClearPromptReferences();
  return success;
}

// The transfer loop; dispatches no messages. Each failure names the block
// of the image (not the device index) and ends the loop at once.
bool UpdateProcedures::WriteBlockPairs(std::string& message) {
  USBDevice& device = *host.CurrentDevice();
  const FlashGeometry geometry = host.Geometry();
  const auto first = static_cast<std::uint32_t>(geometry.writeIndex);
  ImageWorkArea& workArea = host.WorkArea();
  const std::uint8_t* image = workArea.ImageFront(geometry.imageSize).data();
  const std::uint32_t blockCount = geometry.imageSize / geometry.pageSize;
  std::uint32_t offset = 0;
  for (std::uint32_t k = 0; k < blockCount; k += 2) {
    host.SleepMs(kWritePauseMs);
    ReadPage(device, first + k, workArea.PageBuffer().data(), geometry.pageSize);  // ignored
    for (std::uint32_t j = 0; j < 2; ++j) {
      if (!WritePage(device, first + k + j, image + offset + j * geometry.pageSize,
                     geometry.pageSize)) {
        message = FormatText(kWriteFailedBlockFormat, static_cast<int>(k + j));
        host.NoteFailureOffset(offset + j * geometry.pageSize);
        return false;
      }
    }
    if (!ReadBackBlock(k, offset, message)) return false;
    if (!ReadBackBlock(k + 1, offset + geometry.pageSize, message)) return false;
    offset += 2 * geometry.pageSize;
    host.SetProgressPosition(offset);
  }
  return true;
}

bool UpdateProcedures::ReadBackBlock(std::uint32_t block, std::uint32_t offset,
                                     std::string& message) {
  const FlashGeometry& geometry = host.Geometry();
  const std::uint32_t blockSize = geometry.pageSize;
  const auto index = static_cast<std::uint32_t>(geometry.writeIndex) + block;
  ImageWorkArea& workArea = host.WorkArea();
  std::uint8_t* readBack = workArea.PageBuffer().data();
  std::uint16_t received = 0;
  if (!ReadPage(*host.CurrentDevice(), index, readBack, blockSize, &received) ||
      received < blockSize) {
    message = FormatText(kReadFailedBlockFormat, static_cast<int>(block));
    host.NoteFailureOffset(offset);
    return false;
  }
  const std::uint8_t* expected = workArea.ImageFront(offset + blockSize).data() + offset;
  if (!std::equal(expected, expected + blockSize, readBack)) {
    message = FormatText(kVerifyFailedBlockFormat, static_cast<int>(block));
    host.NoteFailureOffset(offset);
    return false;
  }
  return true;
}

// The device runs the new firmware only after a restart: it must leave the
// bus and come back before the flash it reads from can be compared.
bool UpdateProcedures::ReplugAndVerify() {
  bool success = false;
  WaitForUnplug(kWriteSuccessfulCaption, kUnplugNowText);
  host.SleepMs(kReplugPauseMs);
  if (WaitForPlug(kWriteSuccessfulCaption, kPlugNowText)) {
    host.DisableWriteButton();
    success = VerifyFirmware(true);
  }
  const FirmwareVersion& version = host.DeviceVersion();
  host.AskToQuit(success ? WidenNarrowText(FormatText(kUpdateToQuestionFormat, version.text.c_str(),
                                                      version.variant))
                         : std::string(kUpdateFailedQuestion),
                 success);
  return success;
}

}  // namespace vexo
