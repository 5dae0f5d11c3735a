#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace vexo::cli {

// What a run's requests did to the device's flash, as the device answered
// them: whether any page write reached it, which written pages a read-back
// returned unchanged, and whether it accepted a restart. After an
// interruption the tool tells the user what the device holds from this,
// not from what the procedures made of the requests that the interruption
// refused.
class FlashTraffic {
 public:
  // Takes one request that reached the driver, with its answer.
  void Note(std::uint32_t code, const std::uint8_t* buffer, std::uint32_t inputSize, bool ok,
            std::uint32_t bytesReturned);

  // A page write reached the device (answered or not): the flash may differ.
  bool AnyPageWritten() const { return written_; }
  // The highest device index whose written page a later read returned whole
  // and unchanged.
  std::optional<std::uint32_t> LastConfirmedPage() const { return lastConfirmed_; }
  bool RestartAccepted() const { return restartAccepted_; }

 private:
  std::map<std::uint32_t, std::vector<std::uint8_t>> unconfirmed_;  // index -> bytes written
  std::optional<std::uint32_t> lastConfirmed_;
  bool written_ = false;
  bool restartAccepted_ = false;
};

}  // namespace vexo::cli
