#pragma once

#include <functional>
#include <vector>

#include "cli/flash_traffic.h"
#include "device/driver_port.h"
#include "device/interface_enumerator.h"

namespace vexo::cli {

// The platform's interfaces as the controller of one run sees them: every
// device but the ones set aside (the others present when the run began, so
// that only the chosen one is seen, and a device that comes back at a new
// address after a restart is seen again), and nothing at all once the user
// has interrupted, as if the device had been unplugged then. When `belongs`
// is given, only the interfaces it accepts are seen (the device's own port,
// when other devices restart and come back at the same time).
class ChosenDeviceEnumerator final : public InterfaceEnumerator {
 public:
  ChosenDeviceEnumerator(InterfaceEnumerator& platform, std::vector<std::uint32_t> setAside,
                         std::function<bool()> interrupted,
                         std::function<bool(const InterfaceInfo&)> belongs = {})
      : platform_(platform),
        setAside_(std::move(setAside)),
        interrupted_(std::move(interrupted)),
        belongs_(std::move(belongs)) {}

  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override;

 private:
  bool IsSetAside(std::uint32_t deviceInstance) const;

  InterfaceEnumerator& platform_;
  std::vector<std::uint32_t> setAside_;
  std::function<bool()> interrupted_;
  std::function<bool(const InterfaceInfo&)> belongs_;
};

// The platform's driver, failing every request once the user has
// interrupted: a write stops at its next page as it would on an unplug. It
// keeps what the requests that did reach the device did to its flash.
class InterruptibleDriver final : public DriverPort {
 public:
  InterruptibleDriver(DriverPort& platform, std::function<bool()> interrupted)
      : platform_(platform), interrupted_(std::move(interrupted)) {}

  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  bool LastOpenDenied() const override { return platform_.LastOpenDenied(); }
  void CloseChannel(DriverHandle handle) override { platform_.CloseChannel(handle); }

  const FlashTraffic& Traffic() const { return traffic_; }

 private:
  DriverPort& platform_;
  std::function<bool()> interrupted_;
  FlashTraffic traffic_;
};

}  // namespace vexo::cli
