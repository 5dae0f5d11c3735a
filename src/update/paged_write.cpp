#include <algorithm>

#include "app/fw_updater_dlg.h"
#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "image/text_format.h"
#include "update/procedure_texts.h"

namespace vexo {

bool CFWUpdaterDlg::WriteFirmware() {
  return flashGeometry.blockMode ? WriteBlocks() : WritePaged();
}

// Writes the image page by page, reading each page back at once. One
// message per run, shown after the transfers; nothing is undone after a
// failure, and only a run that succeeded changes the reference region.
bool CFWUpdaterDlg::WritePaged() {
  if (loadedImage.length == 0) return false;
  const bool success = RunWriteTransfers(false);
  if (success) AskToQuit(kUpdateSuccessfulQuestion, true);
  ClearPromptReferences();
  return success;
}

// What both writes do once an image is loaded: check the device and the
// image, get flash access, run the transfer loop of the device's kind, show
// the run's one message, and keep a copy of the image only when all went
// well. The progress bar ends at 0.
bool CFWUpdaterDlg::RunWriteTransfers(bool blockForm) {
  if (currentDevice == nullptr) {
    ClearPromptReferences();
    return false;
  }
  if (!IsImageSuitable(blockForm)) {
    ClearPromptReferences();
    ShowMessage(kNotSuitableText, MessageIcon::kWarning);
    return false;
  }
  MainWindowView& view = ports.view;
  view.SetProgressRange(0, flashGeometry.imageSize);
  view.SetProgressPosition(0);
  std::string message;
  bool success = false;
  if (!currentDevice->PrepareFlashAccess()) {
    message = kDeviceInUseText;
  } else {
    success = blockForm ? WriteBlockPairs(message) : WriteCheckedPages(message);
    view.SetProgressPosition(flashGeometry.imageSize);
  }
  if (!message.empty()) ShowMessage(message, MessageIcon::kWarning);
  if (success) workArea->CopyImageToReference();
  view.SetProgressPosition(0);
  return success;
}

// The transfer loop; dispatches no messages, so the device stays current.
// A failed write leaves at once; a failed or differing read-back still
// counts its page.
bool CFWUpdaterDlg::WriteCheckedPages(std::string& message) {
  USBDevice& device = *currentDevice;
  const FlashGeometry geometry = flashGeometry;
  const auto first = static_cast<std::uint32_t>(geometry.writeIndex);
  std::uint8_t* readBack = workArea->PageBuffer().data();
  const std::uint8_t* image = workArea->ImageFront(geometry.imageSize).data();
  const std::uint32_t pageCount = geometry.imageSize / geometry.pageSize;
  ReadPage(device, first, readBack, geometry.pageSize);  // its result does not matter
  bool success = true;
  std::uint32_t offset = 0;
  for (std::uint32_t n = 0; n < pageCount && success; ++n) {
    ports.ui.clock.SleepMs(kWritePauseMs);
    const std::uint8_t* page = image + offset;
    if (!WritePage(device, first + n, page, geometry.pageSize)) {
      message = FormatText(kWriteFailedAddressFormat, AddressInMessage(offset));
      failureOffset = offset;
      success = false;
      break;
    }
    std::uint16_t received = 0;
    if (!ReadPage(device, first + n, readBack, geometry.pageSize, &received) ||
        received < geometry.pageSize) {
      message = FormatText(kReadFailedAddressFormat, AddressInMessage(offset));
      failureOffset = offset;
      success = false;
    } else if (!std::equal(page, page + geometry.pageSize, readBack)) {
      message = FormatText(kVerifyFailedAddressFormat, AddressInMessage(offset));
      failureOffset = offset;
      success = false;
    }
    offset += geometry.pageSize;
    ports.view.SetProgressPosition(offset);
  }
  return success;
}

void CFWUpdaterDlg::ClearPromptReferences() {
  unplugPrompt = nullptr;
  plugPrompt = nullptr;
}

// The paged form also takes images loaded for any variant (the loader marks
// those); the block form wants the same letter.
bool CFWUpdaterDlg::IsImageSuitable(bool blockForm) const {
  if (deviceVersion.variant == loadedImage.version.variant) return true;
  return !blockForm && loadedImage.imageMarker == kAnyVariantMarker;
}

// The closing question of a write. Yes may end the dialog from inside this
// nested call; the caller then only tidies up and returns.
void CFWUpdaterDlg::AskToQuit(const std::string& question, bool success) {
  recorder.NoteMessage(question, MessageIcon::kInformation);
  EndWriteRecord(success);
  if (ShowMessage(question, MessageIcon::kInformation, MessageButtons::kYesNo) ==
      MessageAnswer::kYes) {
    ExitUpdater();
  } else {
    QueryFirmwareVersion();
  }
}

}  // namespace vexo
