#pragma once

#include <cstdint>
#include <functional>

#include "app/ui_services.h"
#include "device/driver_port.h"

namespace vexo::cli {

// The driver as one run of the tool uses it, for the device it chose.
//
// - The claim first: every channel is opened together with the driver's
//   flash access (the per-device claim that updaters honour: another
//   updater's write holds it from start to end). When it is refused, the
//   channel is closed again before any request reached the device, and the
//   open fails as for a device that is not there. Given patience, a refused
//   claim is asked again for that long first: another run's look at the
//   device (a `list`) holds it only for a moment.
// - A device that does not answer costs one request's time limit: while the
//   run identifies its device, the first request to the device that fails
//   marks it silent, and every later request fails at once.
// - The first restart request sent to the device is announced before it
//   goes out, so that the tool can tell what the write did before it waits
//   for the device; whether the device accepted it is kept.
inline constexpr std::uint32_t kClaimRetryMs = 100;

class ClaimingDriver final : public DriverPort {
 public:
  explicit ClaimingDriver(DriverPort& platform) : platform_(platform) {}

  void EndIdentification() { identifying_ = false; }
  // Asks a refused claim again every kClaimRetryMs for up to `patienceMs`,
  // unless `stopped` says to give up. `clock` outlives the driver.
  void BePatient(Clock& clock, std::uint32_t patienceMs, std::function<bool()> stopped) {
    clock_ = &clock;
    patienceMs_ = patienceMs;
    stopped_ = std::move(stopped);
  }
  void BeforeFirstRestart(std::function<void()> announce) { beforeRestart_ = std::move(announce); }

  bool ClaimRefused() const { return claimRefused_; }
  bool Silent() const { return silent_; }
  // Whether the device accepted the last restart request (it then leaves
  // the bus by itself).
  bool RestartAccepted() const { return restartAccepted_; }
  // How many restart requests went out to the device.
  std::uint32_t RestartsSent() const { return restartsSent_; }

  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  bool LastOpenDenied() const override { return platform_.LastOpenDenied(); }
  void CloseChannel(DriverHandle handle) override { platform_.CloseChannel(handle); }

 private:
  bool Claim(DriverHandle handle);

  DriverPort& platform_;
  Clock* clock_ = nullptr;
  std::uint32_t patienceMs_ = 0;
  std::function<bool()> stopped_;
  std::function<void()> beforeRestart_;
  bool identifying_ = true;
  bool claimRefused_ = false;
  bool silent_ = false;
  bool restartSent_ = false;
  bool restartAccepted_ = false;
  std::uint32_t restartsSent_ = 0;
};

}  // namespace vexo::cli
