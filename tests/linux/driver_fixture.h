#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "mock_environment.h"
#include "platform/linux/libusb_driver.h"
#include "scripted_endpoint.h"
#include "support/temp_dir.h"
#include "usbfs_testbed.h"

namespace vexo::test {

// One emulated device of the family on the bus, a driver made after it,
// and a channel open to the device. ALSA's proc files live in
// a temporary folder.
class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UnderUmockdevPreload()) << "run under umockdev-wrapper";
    device = testbed.Plug(endpoint, DeviceOptions());
    driver = std::make_unique<LibusbDriver>(Options());
    handle = OpenDevice();
    ASSERT_NE(handle, kInvalidDriverHandle);
  }

  void TearDown() override {
    if (driver && handle != kInvalidDriverHandle) driver->CloseChannel(handle);
  }

  virtual usbfs::UsbfsDeviceOptions DeviceOptions() { return {}; }

  LibusbDriverOptions Options() const {
    LibusbDriverOptions options;
    options.asoundRoot = temp.Path() / "asound";
    options.transferTimeoutMs = 200;  // a mute device's requests fail quickly
    return options;
  }

  DriverHandle OpenDevice() {
    return driver->OpenChannel(testbed.Devnode(device) + kFirmwareUpdateSuffix);
  }

  // Sends one function with `buffer` as input and output.
  bool Send(std::uint32_t function, std::vector<std::uint8_t>& buffer, std::uint32_t& returned,
            DriverHandle on = kInvalidDriverHandle) {
    const auto size = static_cast<std::uint32_t>(buffer.size());
    return driver->IoControl(on == kInvalidDriverHandle ? handle : on, DriverCode(function),
                             buffer.empty() ? nullptr : buffer.data(), size, size, returned);
  }

  void Script(usbfs::ControlAnswer answer) {
    std::lock_guard lock(testbed.EndpointMutex());
    endpoint.Script(std::move(answer));
  }

  std::vector<ReceivedControl> Received() {
    std::lock_guard lock(testbed.EndpointMutex());
    return endpoint.Received();
  }

  TempDir temp;
  ScriptedEndpoint endpoint;  // outlives the testbed
  usbfs::UsbfsTestbed testbed;
  usbfs::UsbfsDeviceId device = 0;
  std::unique_ptr<LibusbDriver> driver;  // made after the testbed, as libusb needs
  DriverHandle handle = kInvalidDriverHandle;
};

// The driver's buffer for a control transfer: the setup packet, then the data.
inline std::vector<std::uint8_t> ControlBuffer(std::uint8_t requestType, std::uint8_t request,
                                               std::uint16_t value, std::uint16_t index,
                                               std::uint16_t length,
                                               const std::vector<std::uint8_t>& outData = {}) {
  std::vector<std::uint8_t> buffer(8 + length, 0);
  buffer[0] = requestType;
  buffer[1] = request;
  buffer[2] = static_cast<std::uint8_t>(value);
  buffer[3] = static_cast<std::uint8_t>(value >> 8);
  buffer[4] = static_cast<std::uint8_t>(index);
  buffer[5] = static_cast<std::uint8_t>(index >> 8);
  buffer[6] = static_cast<std::uint8_t>(length);
  buffer[7] = static_cast<std::uint8_t>(length >> 8);
  std::copy(outData.begin(), outData.end(), buffer.begin() + 8);
  return buffer;
}

}  // namespace vexo::test
