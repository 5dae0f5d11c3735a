#include <algorithm>

#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "image/text_format.h"
#include "update/procedure_texts.h"
#include "update/update_procedures.h"

namespace vexo {

bool UpdateProcedures::WriteFirmware() {
  return host.Geometry().blockMode ? WriteBlocks() : WritePaged();
}

// Writes the image page by page, reading each page back at once. One
// message per run, shown after the transfers; nothing is undone after a
// failure, and only a run that succeeded changes the reference region.
bool UpdateProcedures::WritePaged() {
  if (host.Image().length == 0) return false;
  const bool success = RunWriteTransfers(false);
  if (success) host.AskToQuit(kUpdateSuccessfulQuestion, true);
  host.ClearPromptReferences();
  return success;
}

// What both writes do once an image is loaded: check the device and the
// image, get flash access, run the transfer loop of the device's kind, show
// the run's one message, and keep a copy of the image only when all went
// well. The progress bar ends at 0.
bool UpdateProcedures::RunWriteTransfers(bool blockForm) {
  if (host.CurrentDevice() == nullptr) {
    host.ClearPromptReferences();
    return false;
  }
  if (!IsImageSuitable(blockForm)) {
    host.ClearPromptReferences();
    host.ShowWarning(kNotSuitableText);
    return false;
  }
  const std::uint32_t imageSize = host.Geometry().imageSize;
  host.SetProgressRange(0, imageSize);
  host.SetProgressPosition(0);
  std::string message;
  bool success = false;
  if (!host.CurrentDevice()->PrepareFlashAccess()) {
    message = kDeviceInUseText;
  } else {
    success = blockForm ? WriteBlockPairs(message) : WriteCheckedPages(message);
    host.SetProgressPosition(imageSize);
  }
  if (!message.empty()) host.ShowWarning(message);
  if (success) host.WorkArea().CopyImageToReference();
  host.SetProgressPosition(0);
  return success;
}

// The transfer loop; dispatches no messages, so the device stays current.
// A failed write leaves at once; a failed or differing read-back still
// counts its page.
bool UpdateProcedures::WriteCheckedPages(std::string& message) {
  USBDevice& device = *host.CurrentDevice();
  const FlashGeometry geometry = host.Geometry();
  const auto first = static_cast<std::uint32_t>(geometry.writeIndex);
  ImageWorkArea& workArea = host.WorkArea();
  std::uint8_t* readBack = workArea.PageBuffer().data();
  const std::uint8_t* image = workArea.ImageFront(geometry.imageSize).data();
  const std::uint32_t pageCount = geometry.imageSize / geometry.pageSize;
  ReadPage(device, first, readBack, geometry.pageSize);  // its result does not matter
  bool success = true;
  std::uint32_t offset = 0;
  for (std::uint32_t n = 0; n < pageCount && success; ++n) {
    host.SleepMs(kWritePauseMs);
    const std::uint8_t* page = image + offset;
    if (!WritePage(device, first + n, page, geometry.pageSize)) {
      message = FormatText(kWriteFailedAddressFormat, AddressInMessage(offset));
      host.NoteFailureOffset(offset);
      success = false;
      break;
    }
    std::uint16_t received = 0;
    if (!ReadPage(device, first + n, readBack, geometry.pageSize, &received) ||
        received < geometry.pageSize) {
      message = FormatText(kReadFailedAddressFormat, AddressInMessage(offset));
      host.NoteFailureOffset(offset);
      success = false;
    } else if (!std::equal(page, page + geometry.pageSize, readBack)) {
      message = FormatText(kVerifyFailedAddressFormat, AddressInMessage(offset));
      host.NoteFailureOffset(offset);
      success = false;
    }
    offset += geometry.pageSize;
    host.SetProgressPosition(offset);
  }
  return success;
}

// The paged form also takes images loaded for any variant (the loader marks
// those); the block form wants the same letter.
bool UpdateProcedures::IsImageSuitable(bool blockForm) const {
  const LoadedImage& image = host.Image();
  if (host.DeviceVersion().variant == image.version.variant) return true;
  return !blockForm && image.imageMarker == kAnyVariantMarker;
}

}  // namespace vexo
