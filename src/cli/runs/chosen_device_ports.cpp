#include "cli/runs/chosen_device_ports.h"

#include <algorithm>

namespace vexo::cli {
namespace {

// How many listings must miss the device the last one showed before it
// counts as gone.
constexpr int kLooksBeforeGone = 3;

}  // namespace

bool IsChosenDevice(const PresentDevice& chosen, const PresentDevice& seen) {
  if (!chosen.serial.empty() && !seen.serial.empty() && seen.serial != chosen.serial) return false;
  if (!chosen.port.empty()) return seen.port == chosen.port;
  if (!chosen.serial.empty()) return seen.serial == chosen.serial;
  return seen.info.deviceInstance == chosen.info.deviceInstance &&
         seen.info.path == chosen.info.path;
}

// Only the names that tell the chosen device are read.
PresentDevice ChosenDeviceEnumerator::Look(const InterfaceInfo& info) const {
  PresentDevice seen{info, site_.Locate(info), {}, {}};
  if (!chosen_->port.empty()) seen.port = site_.PortPath(info);
  if (!chosen_->serial.empty()) seen.serial = site_.SerialNumber(info);
  return seen;
}

// An interface whose detail cannot be read is kept, as the platform answers
// it: the listener skips it.
std::vector<ChosenDeviceEnumerator::Entry> ChosenDeviceEnumerator::TakeListing(
    const InterfaceClass& interfaceClass) {
  std::vector<Entry> listing;
  if (!chosen_) return listing;
  for (std::uint32_t at = 0;; ++at) {
    Entry entry{EnumerationResult::kEnd, {}};
    entry.result = platform_.InterfaceAt(interfaceClass, at, entry.info);
    if (entry.result == EnumerationResult::kEnd) break;
    if (entry.result == EnumerationResult::kFound) {
      const PresentDevice seen = Look(entry.info);
      if (!IsChosenDevice(*chosen_, seen)) continue;
      shown_[entry.info.path] = seen;
    }
    listing.push_back(entry);
  }
  return listing;
}

EnumerationResult ChosenDeviceEnumerator::InterfaceAt(const InterfaceClass& interfaceClass,
                                                      std::uint32_t index, InterfaceInfo& info) {
  if (interrupted_()) return EnumerationResult::kEnd;
  if (index == 0) {
    const auto showsChosen = [](const std::vector<Entry>& listing) {
      return std::any_of(listing.begin(), listing.end(), [](const Entry& entry) {
        return entry.result == EnumerationResult::kFound;
      });
    };
    listing_ = TakeListing(interfaceClass);
    for (int look = 1; look < kLooksBeforeGone && showedChosen_ && !showsChosen(listing_); ++look) {
      listing_ = TakeListing(interfaceClass);
    }
    showedChosen_ = showsChosen(listing_);
  }
  if (index >= listing_.size()) return EnumerationResult::kEnd;
  const Entry& entry = listing_[index];
  if (entry.result == EnumerationResult::kFound) info = entry.info;
  return entry.result;
}

bool ChosenDeviceEnumerator::GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) {
  if (interrupted_()) return false;
  return platform_.GetNodeStatus(deviceInstance, status);
}

// A node that has gone meanwhile fails the open too, but is not another
// device: the run then tells that its device has gone.
bool ChosenDeviceEnumerator::StillChosenAt(const std::string& path) {
  const auto listed = shown_.find(path);
  if (!chosen_ || listed == shown_.end()) return false;
  const PresentDevice now = Look(listed->second.info);
  if (now.location == listed->second.location && IsChosenDevice(*chosen_, now)) return true;
  const bool gone = (!chosen_->port.empty() && now.port.empty()) ||
                    (chosen_->port.empty() && !chosen_->serial.empty() && now.serial.empty());
  if (!gone) notChosen_ = SelectorsText(now);
  return false;
}

namespace {

// The platform's driver takes `ms` (when given) as its limit for the one
// call this frame lives for, and its own limits again after it.
class CallLimit {
 public:
  CallLimit(DriverPort& driver, std::optional<std::uint32_t> ms) : driver_(driver), set_(ms) {
    if (set_) driver_.SetRequestTimeLimit(*ms);
  }
  ~CallLimit() {
    if (set_) driver_.SetRequestTimeLimit(kNoRequestTimeLimit);
  }
  CallLimit(const CallLimit&) = delete;
  CallLimit& operator=(const CallLimit&) = delete;

 private:
  DriverPort& driver_;
  bool set_;
};

}  // namespace

// The clock is read once: the limit given is the time that was left when
// the call was allowed.
std::optional<std::uint32_t> InterruptibleDriver::TimeLeft() const {
  if (clock_ == nullptr) return std::nullopt;
  const std::uint64_t now = clock_->NowMs();
  if (now >= endMs_) return 0;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(endMs_ - now, kNoRequestTimeLimit - 1));
}

DriverHandle InterruptibleDriver::OpenChannel(const std::string& name) {
  notChosen_ = false;
  const std::optional<std::uint32_t> left = TimeLeft();
  if (interrupted_() || left == 0u) return kInvalidDriverHandle;
  // Opening may wait for the device too (the platform's list of devices).
  const DriverHandle handle = [&] {
    const CallLimit limit(platform_, left);
    return platform_.OpenChannel(name);
  }();
  if (handle == kInvalidDriverHandle || !stillChosen_) return handle;
  const std::string suffix = kFirmwareUpdateSuffix;
  const std::string path =
      name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size()) : name;
  if (stillChosen_(path)) return handle;
  platform_.CloseChannel(handle);
  notChosen_ = true;
  return kInvalidDriverHandle;
}

bool InterruptibleDriver::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                                    std::uint32_t inputSize, std::uint32_t outputSize,
                                    std::uint32_t& bytesReturned) {
  const std::optional<std::uint32_t> left = TimeLeft();
  if (interrupted_() || left == 0u) {
    bytesReturned = 0;
    return false;
  }
  const bool ok = [&] {
    const CallLimit limit(platform_, left);
    return platform_.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
  }();
  traffic_.Note(code, buffer, inputSize, ok, bytesReturned);
  return ok;
}

}  // namespace vexo::cli
