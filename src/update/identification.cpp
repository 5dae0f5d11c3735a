#include "update/identification.h"

#include <array>

#include "device/usb_device.h"
#include "image/display_text.h"
#include "image/text_format.h"
#include "update/update_procedures.h"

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
bool UpdateProcedures::IdentifyDevice() {
  host.SetGeometry(kDefaultGeometry);
  USBDevice* const device = host.CurrentDevice();
  if (device == nullptr) return true;
  std::array<std::uint8_t, 16> descriptor{};
  if (!device->GetDeviceDescriptor(descriptor)) return false;
  if (ReadLittleEndian16(descriptor, kVendorOffset) != kVexoVendorId ||
      ReadLittleEndian16(descriptor, kProductOffset) != kVexoProductId) {
    return false;
  }
  const std::uint16_t release = ReadLittleEndian16(descriptor, kReleaseOffset);
  if (release == kBlockDeviceRelease) {
    host.SetGeometry(kBlockGeometry);
    return true;
  }
  if (release == kPagedDeviceRelease) {
    // The flash size depends on the variant of the firmware the device runs;
    // a failed query's variant 0 gives the smaller one.
    QueryFirmwareVersion();
    host.SetGeometry(host.DeviceVersion().variant == kLargeFlashVariant ? kLargePagedGeometry
                                                                        : kPagedGeometry);
    return true;
  }
  return false;
}

void UpdateProcedures::QueryFirmwareVersion() {
  USBDevice* const device = host.CurrentDevice();
  if (device == nullptr) return;
  FirmwareVersion version;
  device->GetFirmwareVersion(version);  // a failure leaves it zero
  host.SetDeviceVersion(version);
  // Narrow text of at most 63 bytes, widened one byte to one character.
  std::string status = FormatText("Current firmware version is %d.%d.%d(k%c)", version.major,
                                  version.minor, version.patch, version.variant);
  if (status.size() > FirmwareVersion::kMaxTextLength)
    status.resize(FirmwareVersion::kMaxTextLength);
  host.ShowDeviceVersion(WidenNarrowText(status));
}

}  // namespace vexo
