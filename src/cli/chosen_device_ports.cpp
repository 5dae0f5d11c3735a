/*
 * Wraps the platform's interface enumeration and driver for one command-line run. Interfaces of
 * set-aside devices, and those `belongs_` rejects, are skipped. Once `interrupted_` answers true,
 * enumeration reports its end, node status fails and the driver refuses every request. Each
 * request that reaches the platform driver is noted in `traffic_`.
 */
#include "cli/chosen_device_ports.h"

#include <algorithm>

namespace vexo::cli {

// Index n is the n-th interface not set aside; one whose detail cannot be
// read counts, as the platform answers it.
EnumerationResult ChosenDeviceEnumerator::InterfaceAt(const InterfaceClass& interfaceClass,
                                                      std::uint32_t index, InterfaceInfo& info) {
  // An interruption looks like no device at all.
  if (interrupted_()) return EnumerationResult::kEnd;
  std::uint32_t seen = 0;
  for (std::uint32_t at = 0;; ++at) {
    InterfaceInfo candidate;
    const EnumerationResult result = platform_.InterfaceAt(interfaceClass, at, candidate);
    // Only a kFound answer can be skipped; any other answer takes an index of its own.
    if (result == EnumerationResult::kEnd) return result;
    if (result == EnumerationResult::kFound &&
        (IsSetAside(candidate.deviceInstance) || (belongs_ && !belongs_(candidate)))) {
      continue;
    }
    // With platform interfaces A (set aside), B and C, index 1 skips A, counts B as 0 and answers
    // C.
    if (seen++ == index) {
      if (result == EnumerationResult::kFound) info = candidate;
      return result;
    }
  }
}

bool ChosenDeviceEnumerator::IsSetAside(std::uint32_t deviceInstance) const {
  return std::find(setAside_.begin(), setAside_.end(), deviceInstance) != setAside_.end();
}

bool ChosenDeviceEnumerator::GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) {
  if (interrupted_()) return false;
  return platform_.GetNodeStatus(deviceInstance, status);
}

DriverHandle InterruptibleDriver::OpenChannel(const std::string& name) {
  if (interrupted_()) return kInvalidDriverHandle;
  return platform_.OpenChannel(name);
}

bool InterruptibleDriver::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                                    std::uint32_t inputSize, std::uint32_t outputSize,
                                    std::uint32_t& bytesReturned) {
  if (interrupted_()) {
    // Cleared so that the caller reads no returned bytes from a request that never ran.
    bytesReturned = 0;
    return false;
  }
  const bool ok = platform_.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
  // Noted after the call, with its outcome, whether it succeeded or failed.
  traffic_.Note(code, buffer, inputSize, ok, bytesReturned);
  return ok;
}

}  // namespace vexo::cli
