#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/ui_services.h"
#include "device/driver_port.h"

namespace vexo::cli {

// The driver as one run of the tool uses it, for the device it chose.
//
// - The claim first: every channel is opened together with the driver's
//   flash access (the per-device claim that updaters honour: another
//   updater's write holds it from start to end). When it is refused, the
//   channel is closed again before any request reached the device, and the
//   open fails as for a device that is not there. A look at the device (a
//   `list`, a `wait`) claims it shared with other looks and never waits; a
//   procedure claims it alone. A procedure refused because only looks hold
//   the device asks again every kClaimRetryMs for as long as they hold it,
//   until the run is stopped: a look never makes a procedure fail. Refused
//   by another procedure (or audio), it gives up at once. Where the driver
//   cannot tell who holds the claim (the maker's), a refused claim is asked
//   again for the run's patience first.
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
  // Claims the device as a look: shared with other looks, refused while a
  // procedure holds it, never waited for.
  void Look() { look_ = true; }
  // Asks a refused claim again every kClaimRetryMs while only looks hold
  // it, or for up to `patienceMs` where the driver cannot tell, unless
  // `stopped` says to give up. `clock` outlives the driver.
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
  // Whether only looks hold the claim; none when the driver cannot tell.
  std::optional<bool> HeldByLooksOnly(DriverHandle handle);

  DriverPort& platform_;
  Clock* clock_ = nullptr;
  std::uint32_t patienceMs_ = 0;
  std::function<bool()> stopped_;
  std::function<void()> beforeRestart_;
  bool look_ = false;
  bool identifying_ = true;
  bool claimRefused_ = false;
  bool silent_ = false;
  bool restartSent_ = false;
  bool restartAccepted_ = false;
  std::uint32_t restartsSent_ = 0;
};

}  // namespace vexo::cli
