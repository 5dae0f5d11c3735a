// Lists the family's devices as the updater would see them, one line each:
// "<interface path> <vendor>:<product> release <bcd> firmware <M.m.p> variant <c>".
// With --restart, then restarts the first one and lists again once udev
// reports it back; with --replug, has devsim (its parent) unplug the device
// and plug it back in; with --cycles N, does that N times, talking to the
// device at each return, and prints how many descriptors devsim has open
// before and after ("descriptors B A"). Run under devsim by its tests.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "device/boot_requests.h"
#include "device/interface_enumerator.h"
#include "device/usb_device.h"
#include "platform/linux/libusb_driver.h"
#include "platform/linux/udev_change_monitor.h"
#include "platform/linux/udev_interface_enumerator.h"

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

// Has devsim unplug the device, then plug it back in, and waits for both.
bool Replug(UdevChangeMonitor& monitor, UdevInterfaceEnumerator& enumerator) {
  kill(getppid(), SIGUSR1);
  if (!WaitForListing(monitor, enumerator, false)) return false;
  kill(getppid(), SIGUSR1);
  return WaitForListing(monitor, enumerator, true);
}

long DevsimDescriptors() {
  const std::filesystem::path folder = "/proc/" + std::to_string(getppid()) + "/fd";
  std::error_code error;
  long count = 0;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

int Cycle(UdevChangeMonitor& monitor, UdevInterfaceEnumerator& enumerator, LibusbDriver& driver,
          int cycles) {
  // One cycle first: whatever devsim sets up once is there before counting.
  if (!Replug(monitor, enumerator) || List(enumerator, driver) == 0) return 3;
  const long before = DevsimDescriptors();
  for (int cycle = 0; cycle < cycles; ++cycle) {
    if (!Replug(monitor, enumerator) || List(enumerator, driver) == 0) return 3;
  }
  std::printf("descriptors %ld %ld\n", before, DevsimDescriptors());
  return 0;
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
  } else if (mode == "--cycles" && argc > 2) {
    return Cycle(monitor, enumerator, driver, std::atoi(argv[2]));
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
