// Lists the family's devices as the updater would see them, one line each:
// "<interface path> <vendor>:<product> release <bcd> firmware <M.m.p> variant <c>".
// With --restart, then restarts the first one and lists again once udev
// reports it back; with --replug, has devsim (its parent) unplug the device
// and plug it back in. Run under devsim by its tests.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "device/interface_enumerator.h"
#include "device/usb_device.h"
#include "platform/linux/libusb_driver.h"
#include "platform/linux/udev_change_monitor.h"
#include "platform/linux/udev_interface_enumerator.h"
#include "update/boot_requests.h"

namespace {

using namespace vexo;

void Describe(LibusbDriver& driver, const InterfaceInfo& info) {
  USBDevice device(driver, info.path, info.deviceInstance);
  std::array<std::uint8_t, 16> descriptor{};
  FirmwareVersion version;
  if (!device.Open() || !device.GetDeviceDescriptor(descriptor) ||
      !device.GetFirmwareVersion(version)) {
    std::printf("%s unreachable\n", info.path.c_str());
    return;
  }
  std::printf("%s %02x%02x:%02x%02x release %02x%02x firmware %s variant %c\n", info.path.c_str(),
              descriptor[7], descriptor[6], descriptor[9], descriptor[8], descriptor[11],
              descriptor[10], version.text.c_str(), version.variant);
}

int List(UdevInterfaceEnumerator& enumerator, LibusbDriver& driver) {
  int count = 0;
  InterfaceInfo info;
  for (std::uint32_t index = 0;
       enumerator.InterfaceAt(kVexoInterfaceClass, index, info) == EnumerationResult::kFound; ++index) {
    Describe(driver, info);
    ++count;
  }
  return count;
}

bool RestartFirst(UdevInterfaceEnumerator& enumerator, LibusbDriver& driver) {
  InterfaceInfo info;
  if (enumerator.InterfaceAt(kVexoInterfaceClass, 0, info) != EnumerationResult::kFound) return false;
  USBDevice device(driver, info.path, info.deviceInstance);
  return device.Open() && SendRestartRequest(device);
}

// Waits for udev notices until a device of the family is listed (or none
// is). The limit only keeps a broken run from hanging.
bool WaitForListing(UdevChangeMonitor& monitor, UdevInterfaceEnumerator& enumerator, bool listed) {
  InterfaceInfo info;
  for (int notices = 0; notices < 10; ++notices) {
    pollfd entry{monitor.FileDescriptor(), POLLIN, 0};
    if (poll(&entry, 1, 5000) != 1) return false;
    monitor.DrainChanges();
    bool found = enumerator.InterfaceAt(kVexoInterfaceClass, 0, info) == EnumerationResult::kFound;
    if (found == listed) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  UdevChangeMonitor monitor;
  UdevInterfaceEnumerator enumerator;
  LibusbDriver driver;
  if (List(enumerator, driver) == 0) return 1;
  if (mode == "--restart") {
    if (!RestartFirst(enumerator, driver)) return 2;
    std::printf("restarted\n");
  } else if (mode == "--replug") {
    kill(getppid(), SIGUSR1);
    if (!WaitForListing(monitor, enumerator, false)) return 3;
    std::printf("unplugged\n");
    kill(getppid(), SIGUSR1);
  } else {
    return 0;
  }
  if (!WaitForListing(monitor, enumerator, true)) return 4;
  return List(enumerator, driver) == 0 ? 5 : 0;
}
