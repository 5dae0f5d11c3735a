#include "update/identification.h"

#include <array>

#include "app/fw_updater_dlg.h"
#include "device/usb_device.h"
#include "image/display_text.h"
#include "image/text_format.h"

namespace vexo {
namespace {

constexpr std::size_t kVendorOffset = 6;
constexpr std::size_t kProductOffset = 8;
constexpr std::size_t kReleaseOffset = 10;

std::uint16_t ReadLittleEndian16(const std::array<std::uint8_t, 16>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace

// Every identification starts from the defaults, and a device that is not
// accepted leaves them in force.
bool CFWUpdaterDlg::IdentifyDevice() {
  flashGeometry = kDefaultGeometry;
  if (currentDevice == nullptr) return true;
  std::array<std::uint8_t, 16> descriptor{};
  if (!currentDevice->GetDeviceDescriptor(descriptor)) return false;
  if (ReadLittleEndian16(descriptor, kVendorOffset) != kVexoVendorId ||
      ReadLittleEndian16(descriptor, kProductOffset) != kVexoProductId) {
    return false;
  }
  const std::uint16_t release = ReadLittleEndian16(descriptor, kReleaseOffset);
  if (release == kBlockDeviceRelease) {
    flashGeometry = kBlockGeometry;
    return true;
  }
  if (release == kPagedDeviceRelease) {
    // The flash size depends on the variant of the firmware the device runs;
    // a failed query's variant 0 gives the smaller one.
    QueryFirmwareVersion();
    flashGeometry =
        deviceVersion.variant == kLargeFlashVariant ? kLargePagedGeometry : kPagedGeometry;
    return true;
  }
  return false;
}

void CFWUpdaterDlg::QueryFirmwareVersion() {
  if (currentDevice == nullptr) return;
  FirmwareVersion version;
  currentDevice->GetFirmwareVersion(version);  // a failure leaves it zero
  deviceVersion = version;
  // Narrow text of at most 63 bytes, widened one byte to one character.
  std::string status = FormatText("Current firmware version is %d.%d.%d(k%c)", version.major,
                                  version.minor, version.patch, version.variant);
  if (status.size() > FirmwareVersion::kMaxTextLength)
    status.resize(FirmwareVersion::kMaxTextLength);
  ports.view.SetControlText(ControlId::kStatusLine, WidenNarrowText(status));
  ports.view.EnableControl(ControlId::kWriteButton, true);
  ports.view.EnableControl(ControlId::kVerifyButton, true);
  ports.view.SetProgressPosition(0);
}

}  // namespace vexo
