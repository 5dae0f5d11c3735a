#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_platform.h"
#include "cli/runs/device_survey.h"
#include "cli/runs/flash_traffic.h"
#include "device/driver_port.h"
#include "device/interface_enumerator.h"

namespace vexo::cli {

// Whether `seen` is the device a run chose (`chosen`, as a survey found it):
// on the same port where the platform tells ports, with the same serial
// number where both report one; without port and serial number, the same
// node (the BUS:ADDR that was asked for). A device found by its BUS:ADDR is
// so followed by its port when it restarts and comes back elsewhere.
bool IsChosenDevice(const PresentDevice& chosen, const PresentDevice& seen);

// The platform's interfaces as the controller of one run sees them: only
// the device chosen for the run (IsChosenDevice), nothing when none was
// chosen, and nothing at all once the user has interrupted, as if the
// device had been unplugged then.
//
// Each listing (index 0 on) is taken at once and served from what was
// taken. A listing that misses the device the previous one showed is taken
// again, up to three looks, before the device counts as gone: a device that
// restarts beside it can make one listing skip it, and the controller would
// then drop the device it works on, and leave it unrestarted at its exit.
class ChosenDeviceEnumerator final : public InterfaceEnumerator {
 public:
  ChosenDeviceEnumerator(InterfaceEnumerator& platform, const DeviceSite& site,
                         std::optional<PresentDevice> chosen, std::function<bool()> interrupted)
      : platform_(platform),
        site_(site),
        chosen_(std::move(chosen)),
        interrupted_(std::move(interrupted)),
        showedChosen_(chosen_.has_value()) {}

  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override;

  // After a channel to `path` was opened: whether the device there is still
  // the one listed there and the one chosen (bus, address, port, serial
  // number). When not, NotChosenText says what was found instead.
  bool StillChosenAt(const std::string& path);
  const std::string& NotChosenText() const { return notChosen_; }

 private:
  struct Entry {
    EnumerationResult result;
    InterfaceInfo info;
  };
  std::vector<Entry> TakeListing(const InterfaceClass& interfaceClass);
  PresentDevice Look(const InterfaceInfo& info) const;

  InterfaceEnumerator& platform_;
  const DeviceSite& site_;
  std::optional<PresentDevice> chosen_;
  std::function<bool()> interrupted_;
  std::vector<Entry> listing_;
  bool showedChosen_;  // the last listing (at first the survey) showed the chosen device
  std::map<std::string, PresentDevice> shown_;  // by path: the chosen device as listed
  std::string notChosen_;
};

// The platform's driver, failing every request once the user has
// interrupted: a write stops at its next page as it would on an unplug. It
// keeps what the requests that did reach the device did to its flash.
// Given `stillChosen`, a channel it refuses right after the open is closed
// again before any request, and the open fails as for a device not there.
// Given an end (EndAt), no request waits for the device past it: each (and
// each open) is made with the time left as the platform driver's limit,
// which is lifted again after it, and none once the end has come.
class InterruptibleDriver final : public DriverPort {
 public:
  InterruptibleDriver(DriverPort& platform, std::function<bool()> interrupted,
                      std::function<bool(const std::string& path)> stillChosen = {})
      : platform_(platform),
        interrupted_(std::move(interrupted)),
        stillChosen_(std::move(stillChosen)) {}

  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  bool LastOpenDenied() const override { return !notChosen_ && platform_.LastOpenDenied(); }
  void CloseChannel(DriverHandle handle) override { platform_.CloseChannel(handle); }

  // The end by `clock`'s time; `clock` outlives the driver.
  void EndAt(const Clock& clock, std::uint64_t endMs) {
    clock_ = &clock;
    endMs_ = endMs;
  }

  const FlashTraffic& Traffic() const { return traffic_; }

 private:
  DriverPort& platform_;
  std::function<bool()> interrupted_;
  std::function<bool(const std::string&)> stillChosen_;
  FlashTraffic traffic_;
  bool notChosen_ = false;  // the last open was refused: not the device chosen
  const Clock* clock_ = nullptr;  // set: requests end by endMs_
  std::uint64_t endMs_ = 0;

  // How long a call may still wait for the device: nothing without an end,
  // 0 once it has come.
  std::optional<std::uint32_t> TimeLeft() const;
};

}  // namespace vexo::cli
