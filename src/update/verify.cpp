#include <algorithm>

#include "device/boot_requests.h"
#include "device/usb_device.h"
#include "image/text_format.h"
#include "update/procedure_texts.h"
#include "update/update_procedures.h"

namespace vexo {

// Reads the installed firmware back and compares it with the reference
// region. `quiet` keeps a success silent and the bar full (the block write's
// closing check). With the service chord held, the download runs instead.
bool UpdateProcedures::VerifyFirmware(bool quiet) {
  if (IsServiceChordHeld()) {
    host.OnDownload();
    return false;
  }
  if (host.Image().length == 0) return false;
  ProcedureWaitCursor waitCursor(host);
  if (host.CurrentDevice() == nullptr) return false;
  const std::uint32_t imageSize = host.Geometry().imageSize;
  // The range stays whatever was set last: the verify fills its upper half.
  host.SetProgressPosition(imageSize);
  std::uint32_t failedAt = 0;
  const bool differs = FindFlashDifference(failedAt);
  host.SetProgressPosition(2 * imageSize);
  if (differs) {
    host.NoteFailureOffset(failedAt);
    host.ShowWarning(FormatText(kVerifyFailedAddressFormat, AddressInMessage(failedAt)));
    host.SetProgressPosition(0);
    return false;
  }
  if (!quiet) {
    host.ShowInformation(kVerifySuccessText);
    host.SetProgressPosition(0);
  }
  return true;
}

// The first image offset at which the flash does not hold the reference: a
// failed read fails at its page, a differing byte at itself, and a short
// reply at the first byte the device did not send (the fill left there is
// no reading of the flash).
bool UpdateProcedures::FindFlashDifference(std::uint32_t& offset) {
  USBDevice& device = *host.CurrentDevice();
  const FlashGeometry geometry = host.Geometry();
  const auto first = static_cast<std::uint32_t>(geometry.verifyIndex);
  ImageWorkArea& workArea = host.WorkArea();
  const std::uint8_t* reference = workArea.ReferenceFront(geometry.imageSize).data();
  std::uint8_t* readBack = workArea.PageBuffer().data();
  const std::uint32_t pageCount = geometry.imageSize / geometry.pageSize;
  for (std::uint32_t n = 0; n < pageCount; ++n) {
    offset = n * geometry.pageSize;
    host.SleepMs(kVerifyPauseMs);
    std::fill_n(readBack, geometry.pageSize, std::uint8_t{0x5A});
    std::uint16_t received = 0;
    if (!ReadPage(device, first + n, readBack, geometry.pageSize, &received)) return true;
    const std::uint32_t valid = std::min<std::uint32_t>(received, geometry.pageSize);
    const std::uint8_t* expected = reference + offset;
    const auto mismatch = std::mismatch(readBack, readBack + valid, expected);
    if (mismatch.first != readBack + valid) {
      offset += static_cast<std::uint32_t>(mismatch.first - readBack);
      return true;
    }
    if (valid < geometry.pageSize) {
      offset += valid;
      return true;
    }
    host.SetProgressPosition(geometry.imageSize + offset + geometry.pageSize);
  }
  return false;
}

// Tested one after another, stopping at the first key that is up.
bool UpdateProcedures::IsServiceChordHeld() const {
  return std::all_of(kServiceChord.begin(), kServiceChord.end(),
                     [this](char key) { return host.IsKeyDown(key); });
}

}  // namespace vexo
