#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/cli_platform.h"
#include "device/interface_enumerator.h"

namespace vexo::test {

// Devices that each sit on a virtual bus of their own ("worlds"), their
// interface paths naming their places: "dev2" is at 001:002, on port 1-2,
// both the same after a restart.
class PlaceSite final : public cli::DeviceSite {
 public:
  static int Place(const InterfaceInfo& info) { return std::stoi(info.path.substr(3)); }
  std::optional<cli::DeviceLocation> Locate(const InterfaceInfo& info) const override {
    return cli::DeviceLocation{1, static_cast<std::uint32_t>(Place(info))};
  }
  bool MayOpen(const InterfaceInfo&, std::string&) const override { return true; }
  std::string PortPath(const InterfaceInfo& info) const override {
    return knowsPorts ? "1-" + std::to_string(Place(info)) : std::string();
  }
  bool knowsPorts = true;  // false: a platform that cannot tell ports
};

// Every world's devices, as the platform's one list, world after world.
// `Worlds` is a container of objects with a `bus` (a VirtualBus).
template <typename Worlds>
class AllWorlds final : public InterfaceEnumerator {
 public:
  explicit AllWorlds(Worlds& worlds) : worlds_(worlds) {}
  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override {
    std::uint32_t seen = 0;
    for (auto& world : worlds_) {
      for (std::uint32_t at = 0;; ++at) {
        const EnumerationResult result = world.bus.InterfaceAt(interfaceClass, at, info);
        if (result == EnumerationResult::kEnd) break;
        if (seen++ == index) return result;
      }
    }
    return EnumerationResult::kEnd;
  }
  bool GetNodeStatus(std::uint32_t, std::uint32_t&) override { return false; }

 private:
  Worlds& worlds_;
};

}  // namespace vexo::test
