#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/fw_updater_dlg.h"
#include "app/own_version.h"
#include "device/device_listener.h"
#include "device/usb_device.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"
#include "sim/virtual_driver.h"
#include "support/bus_on_loop.h"
#include "support/fake_main_window.h"
#include "support/fake_prompt_window.h"
#include "support/fake_services.h"
#include "support/host_file_access.h"
#include "support/temp_dir.h"
#include "support/test_listener_host.h"
#include "support/virtual_event_loop.h"

namespace vexo::test {

// Image file sizes that the loader takes for some geometries: the small one
// fits the default, the 0xE000 and the block geometry; the large one only
// the 0x1E000 geometry of a paged device running variant '4'.
inline constexpr std::size_t kSmallImageFileSize = 9 + 0x3800;
inline constexpr std::size_t kLargeImageFileSize = 9 + 0x1E000;

// The controller on the virtual-time loop, with the emulator behind the
// listener and an image folder of its own. The device listener is one per
// process: every test leaves it stopped.
class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest();
  ~ControllerTest() override;

  CFWUpdaterDlg& Controller();
  // Destroys the controller now, as the window's end does (a later
  // Controller() makes a new one).
  void EndController() { controller_.reset(); }
  // The start-up sequence, outside a modal run: tests then drive the loop.
  bool StartUp();
  // Puts an image file next to the program.
  void AddImage(const std::string& name, const std::string& version, char variant,
                std::size_t size);
  // The driver requests of one function sent to a device.
  std::size_t CountRequests(std::uint32_t deviceInstance, std::uint32_t function) const;
  std::size_t CountOpens(std::uint32_t deviceInstance) const;
  // The control requests the device received with this bRequest code.
  static std::vector<SetupPacket> ControlRequests(const VirtualDevice& device,
                                                  std::uint8_t request);

  VirtualEventLoop loop;
  FakeMainWindow view{loop};
  FakePromptFactory prompts{loop};
  VirtualClock clock{loop};
  ScriptedKeys keys;
  TestListenerHost host{loop};
  VirtualDevice pagedDevice{DeviceKind::kPaged, '4'};
  VirtualDevice otherDevice{DeviceKind::kPaged, 'B'};
  VirtualDevice blockDevice{DeviceKind::kBlock, 'B'};
  VirtualBus bus;
  VirtualDriver driver{bus};
  NodeStatusLog nodeStatus{bus, loop};
  BusOnLoop busOnLoop{loop, bus, host};
  MemoryMarkerStore markers;
  TempDir folder;
  FixedExecutablePath executable{folder.Path() / "vexo-updater"};
  FaultyFileAccess files{HostFileAccess()};
  std::int32_t instanceNumber = 1;
  ControllerPorts ports;

 private:
  std::unique_ptr<CFWUpdaterDlg> controller_;
};

}  // namespace vexo::test
