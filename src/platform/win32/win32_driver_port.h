#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "device/driver_port.h"
#include "platform/win32/win32_flash_access_lock.h"

namespace vexo {

// The maker's driver, reached through its device interfaces: CreateFileW on
// "<interface path>\FW_UPDATE" and DeviceIoControl requests with one buffer
// for input and output. Each request is over when IoControl returns; one
// that the device has not answered within the limit set
// (SetRequestTimeLimit) is cancelled then, else the driver's own limit ends
// it. Flash access (37) and the updater's own
// functions are answered here: a claim of this program's runs first
// (Win32FlashAccessLock: alone for 37, shared with other looks for 0x800),
// then the maker's driver's own claim (37), which knows one holder only;
// 0x801 tells whether the runs' claim is free or held by looks only (1) or
// held alone (0), and fails after the maker's driver refused its claim, as
// who holds that cannot be told.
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
  struct Channel {
    std::string name;
    Win32FlashAccessLock claim;
    bool driverRefused = false;  // the maker's driver refused the last claim
  };

  bool GrantFlashAccess(DriverHandle handle, Channel& channel, bool shared);
  bool TellFlashHolders(Channel& channel, std::uint8_t* buffer, std::uint32_t outputSize,
                        std::uint32_t& bytesReturned);

  std::map<DriverHandle, std::unique_ptr<Channel>> channels_;
  std::uint32_t requestLimitMs_ = kNoRequestTimeLimit;
};

}  // namespace vexo
