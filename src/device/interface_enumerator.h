#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexo {

// A device interface class identifier.
struct InterfaceClass {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  bool operator==(const InterfaceClass&) const = default;
};

// The driver's device interface class {FDD1052E-7E3F-4B31-B0BD-ACF3709C581D}.
inline constexpr InterfaceClass kVexoInterfaceClass{
    0xFDD1052E, 0x7E3F, 0x4B31, {0xB0, 0xBD, 0xAC, 0xF3, 0x70, 0x9C, 0x58, 0x1D}};

// One present device interface.
struct InterfaceInfo {
  std::string path;              // the device interface path
  std::uint32_t deviceInstance;  // the device node; stable while present, unique among present
  // What the same enumeration read of the device, where the platform tells
  // it (empty otherwise): where it is plugged in, as a name that stays the
  // same when it restarts and comes back at a new address ("1-2.3"), and
  // the serial number it reports.
  std::string port = {};
  std::string serial = {};
};

enum class EnumerationResult {
  kFound,         // `info` holds the interface at that index
  kEnd,           // no interface at that index, or the list could not be taken
  kDetailFailed,  // an interface exists at that index but its detail could not be read
};

// Device node status bits of interest.
inline constexpr std::uint32_t kNodeDriverLoaded = 0x2;
inline constexpr std::uint32_t kNodeStarted = 0x8;

// The present device interfaces of a class, and device node status.
//
// Contract:
// - InterfaceAt takes a fresh list of the present interfaces of the class and
//   answers the one at `index` (0-based); each call stands alone, so the list
//   may change between two calls. It does not block on a device.
// - ListInterfaces takes one list of the present interfaces of the class
//   and answers every one whose detail could be read, in index order: the
//   devices present at one moment, each once. The default asks InterfaceAt
//   for index 0, 1, 2, ... (a platform that lists them at once does better:
//   a device that arrives or leaves meanwhile shifts those indexes).
// - GetNodeStatus answers the status flags of a device node (kNodeDriverLoaded,
//   kNodeStarted, ...); it returns false when the node is gone.
// - Neither throws nor logs.
class InterfaceEnumerator {
 public:
  virtual ~InterfaceEnumerator() = default;

  virtual EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                        InterfaceInfo& info) = 0;
  virtual bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) = 0;
  virtual std::vector<InterfaceInfo> ListInterfaces(const InterfaceClass& interfaceClass) {
    std::vector<InterfaceInfo> interfaces;
    for (std::uint32_t index = 0;; ++index) {
      InterfaceInfo info{};
      const EnumerationResult result = InterfaceAt(interfaceClass, index, info);
      if (result == EnumerationResult::kEnd) break;
      if (result == EnumerationResult::kFound) interfaces.push_back(std::move(info));
    }
    return interfaces;
  }
};

}  // namespace vexo
