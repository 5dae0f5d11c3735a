#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/interface_enumerator.h"
#include "sim/virtual_device.h"

namespace vexo {

// Which virtual devices are present, each as one interface of the driver's
// class with a path and a device instance.
//
// The bus has no clock of its own and never waits. A device that restarts
// leaves at once and comes back when the owner of the time runs RunDue at or
// after its return time: a test's virtual-time loop asks NextDueMs, advances
// its time, calls RunDue(now) and, when that answers true, forwards a
// device-node change notice to the listener. The time of a departure is the
// time source's when one is set, else the time of the last RunDue. A device
// powers up (VirtualDevice::PowerUp) at every arrival, plugged in or back
// from a restart.
class VirtualBus final : public InterfaceEnumerator {
 public:
  static constexpr std::uint64_t kDefaultReturnDelayMs = 500;

  explicit VirtualBus(const InterfaceClass& interfaceClass = kVexoInterfaceClass);

  // Makes the device present and answers its device instance. A device that
  // is present or waiting to return keeps its instance and path. The path
  // defaults to one made of the ids and the instance. The device must
  // outlive its time on the bus.
  std::uint32_t Plug(VirtualDevice& device, const std::string& path = {});
  // The device leaves now; a return it was waiting for is cancelled.
  void Unplug(VirtualDevice& device);
  // The device reboots (Reboot), leaves now and returns after the delay.
  void Restart(VirtualDevice& device);
  // The device has rebooted by itself: it leaves now and returns after the
  // delay. For whatever carries its requests (the virtual driver, adapters).
  void LeaveForRestart(VirtualDevice& device);

  // The device, away for a restart, comes back as another node: with this
  // device instance and interface path (empty: made of the ids and the
  // instance), as a device that restarts on Linux comes back at a new
  // address. No other device may hold that instance then.
  void ReturnAsNewNode(VirtualDevice& device, std::uint32_t instance, const std::string& path = {});

  bool IsPresent(const VirtualDevice& device) const;
  // The instance of the present device with this interface path; 0 if none.
  std::uint32_t PresentInstance(const std::string& path) const;
  // The present device of this instance; null if none.
  VirtualDevice* FindPresent(std::uint32_t deviceInstance) const;
  // Changes at every arrival of the device: a channel opened before the
  // device left must not reach it after it is back. 0 while absent.
  std::uint64_t PresenceSerial(std::uint32_t deviceInstance) const;

  // Time.
  void SetTimeSource(std::function<std::uint64_t()> now) { timeSource_ = std::move(now); }
  // Brings back every device due by nowMs and answers whether the set of
  // present devices changed since the last call (arrivals and departures of
  // any cause, including those made by Plug, Unplug and restarts).
  bool RunDue(std::uint64_t nowMs);
  // The earliest pending return, if any.
  std::optional<std::uint64_t> NextDueMs() const;

  // Knobs.
  void SetReturnDelayMs(std::uint64_t delayMs) { returnDelayMs_ = delayMs; }  // a slow return
  // How long a departed device's node still reports its driver loaded.
  void SetNodeLingerMs(std::uint64_t lingerMs) { nodeLingerMs_ = lingerMs; }
  void FailEnumeration(bool fail) { failEnumeration_ = fail; }  // every list fails
  void FailDetailAt(std::uint32_t index) { failedDetails_.insert(index); }
  void ClearFaults();

  // InterfaceEnumerator
  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override;
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override;
  std::vector<InterfaceInfo> ListInterfaces(const InterfaceClass& interfaceClass) override;

 private:
  struct Slot {
    VirtualDevice* device = nullptr;
    std::string path;
    std::uint32_t instance = 0;
    std::uint64_t presence = 0;  // serial of the current stay, 0 while absent
    std::optional<std::uint64_t> returnAt;
    std::optional<std::uint64_t> leftAt;
  };

  static std::string DefaultPath(const VirtualDevice& device, std::uint32_t instance);
  Slot* Find(const VirtualDevice& device);
  const Slot* Find(const VirtualDevice& device) const;
  const Slot* FindByInstance(std::uint32_t deviceInstance) const;
  void Arrive(Slot& slot);
  void Leave(Slot& slot);
  std::uint64_t Now() const { return timeSource_ ? timeSource_() : nowMs_; }

  InterfaceClass interfaceClass_;
  std::vector<Slot> slots_;  // in plug order, which is the enumeration order
  std::uint32_t nextInstance_ = 1;
  std::uint64_t nextPresence_ = 1;
  std::uint64_t nowMs_ = 0;
  std::function<std::uint64_t()> timeSource_;
  bool nodesChanged_ = false;
  std::uint64_t returnDelayMs_ = kDefaultReturnDelayMs;
  std::uint64_t nodeLingerMs_ = 0;
  bool failEnumeration_ = false;
  std::set<std::uint32_t> failedDetails_;
};

}  // namespace vexo
