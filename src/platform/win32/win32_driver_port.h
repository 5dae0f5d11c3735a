#pragma once

#include "device/driver_port.h"

namespace vexo {

// The maker's driver, reached through its device interfaces: CreateFileW on
// "<interface path>\FW_UPDATE" and synchronous DeviceIoControl requests with
// one buffer for input and output. The updater's own functions are answered
// here: a look's claim is the driver's one claim, and who holds it is not
// known.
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
};

}  // namespace vexo
