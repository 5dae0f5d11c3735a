#pragma once

#include <array>
#include <cstdint>
#include <string>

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
// - GetNodeStatus answers the status flags of a device node (kNodeDriverLoaded,
//   kNodeStarted, ...); it returns false when the node is gone.
// - Neither throws nor logs.
class InterfaceEnumerator {
 public:
  virtual ~InterfaceEnumerator() = default;

  virtual EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                        InterfaceInfo& info) = 0;
  virtual bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) = 0;
};

}  // namespace vexo
