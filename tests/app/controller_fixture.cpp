/*
 * Builds the controller's ports from the fixture's fakes and the emulator, creates the controller
 * only when a test first asks for it, and counts entries in the driver's and the device's request
 * logs. The destructor destroys the controller first and then stops the device listener, so every
 * test ends with the listener stopped.
 */
#include "app/controller_fixture.h"

#include <algorithm>

#include "support/image_files.h"

namespace vexo::test {

ControllerTest::ControllerTest()
    : ports{view,
            prompts,
            UiServices{clock, keys},
            ListenerPorts{nodeStatus, driver, host},
            markers,
            executable,
            files,
            [this](std::int32_t& value) {
              // The number is read at each call, so a test may change instanceNumber at any time
              // before the controller asks. A value of 0 is written out and reported as a failure.
              value = instanceNumber;
              return value != 0;
            },
            &GetOwnVersionText} {
  // The marker store holds the service key from the start of every test.
  markers.CreateKey(kServiceKeyPath);
}

ControllerTest::~ControllerTest() {
  controller_.reset();
  StopDeviceListener();
}

CFWUpdaterDlg& ControllerTest::Controller() {
  // The controller is made on first use, so a test can arrange the fakes before its constructor
  // runs. After EndController, the next call makes a new one.
  if (!controller_) controller_ = std::make_unique<CFWUpdaterDlg>(ports);
  return *controller_;
}

bool ControllerTest::StartUp() {
  view.Attach(Controller());
  return Controller().OnInitDialog();
}

void ControllerTest::AddImage(const std::string& name, const std::string& version, char variant,
                              std::size_t size) {
  folder.WriteFile(name, ImageFile(size, 0, "vexv" + version + variant));
}

std::size_t ControllerTest::CountRequests(std::uint32_t deviceInstance,
                                          std::uint32_t function) const {
  return static_cast<std::size_t>(
      std::count_if(driver.Records().begin(), driver.Records().end(), [&](const DriverRecord& r) {
        // Only ioctl records of this device and function are counted; opens and other operations
        // are left out.
        return r.op == DriverOp::kIoControl && r.deviceInstance == deviceInstance &&
               r.function == function;
      }));
}

std::size_t ControllerTest::CountOpens(std::uint32_t deviceInstance) const {
  return static_cast<std::size_t>(
      std::count_if(driver.Records().begin(), driver.Records().end(), [&](const DriverRecord& r) {
        return r.op == DriverOp::kOpen && r.deviceInstance == deviceInstance;
      }));
}

std::vector<SetupPacket> ControllerTest::ControlRequests(const VirtualDevice& device,
                                                         std::uint8_t request) {
  std::vector<SetupPacket> packets;
  for (const SetupPacket& packet : device.ControlLog()) {
    if (packet.request == request) packets.push_back(packet);
  }
  return packets;
}

}  // namespace vexo::test
