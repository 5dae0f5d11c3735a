#pragma once

#include <cstdint>

#include "device/driver_port.h"

namespace vexo {

// The maker's driver, reached through its device interfaces: CreateFileW on
// "<interface path>\FW_UPDATE" and DeviceIoControl requests with one buffer
// for input and output. Each request is over when IoControl returns; one
// that the device has not answered within the limit set
// (SetRequestTimeLimit) is cancelled then, else the driver's own limit ends
// it.
class Win32DriverPort final : public DriverPort {
 public:
  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  // The maker's driver lets every user open its channel: a refused open is
  // a failed open like any other, and the user sees "Device not detected."
  bool LastOpenDenied() const override { return false; }
  void CloseChannel(DriverHandle handle) override;
  void SetRequestTimeLimit(std::uint32_t ms) override { requestLimitMs_ = ms; }

 private:
  std::uint32_t requestLimitMs_ = kNoRequestTimeLimit;
};

}  // namespace vexo
