/*
 * Keeps one slot per device ever plugged, in plug order, and derives from those slots which
 * devices are present and what the enumerator lists. Plug, Unplug and restarts move a slot in and
 * out of presence through Arrive and Leave, which stamp a presence serial or a departure time and
 * flag a node change. RunDue later completes pending returns and hands that flag to the caller.
 */
#include "sim/virtual_bus.h"

#include <algorithm>

#include "image/text_format.h"

namespace vexo {

VirtualBus::VirtualBus(const InterfaceClass& interfaceClass) : interfaceClass_(interfaceClass) {}

std::uint32_t VirtualBus::Plug(VirtualDevice& device, const std::string& path) {
  Slot* slot = Find(device);
  if (slot == nullptr) {
    Slot fresh;
    fresh.device = &device;
    fresh.instance = nextInstance_++;
    // An empty path gets one built from the device's vendor and product ids and the instance.
    fresh.path = !path.empty() ? path : DefaultPath(device, fresh.instance);
    slots_.push_back(fresh);
    slot = &slots_.back();
  }
  // Cancels a pending return; a device that was waiting for one arrives right away instead.
  slot->returnAt.reset();
  if (slot->presence == 0) Arrive(*slot);
  return slot->instance;
}

void VirtualBus::Unplug(VirtualDevice& device) {
  Slot* slot = Find(device);
  if (slot == nullptr) return;
  slot->returnAt.reset();
  if (slot->presence != 0) Leave(*slot);
}

void VirtualBus::Restart(VirtualDevice& device) {
  // Only a present device reboots; an absent one is left untouched, its flash and staging
  // included.
  if (!IsPresent(device)) return;
  device.Reboot();
  LeaveForRestart(device);
}

void VirtualBus::LeaveForRestart(VirtualDevice& device) {
  Slot* slot = Find(device);
  if (slot == nullptr || slot->presence == 0) return;
  Leave(*slot);
  // The return time counts from the departure; a RunDue with a time at or past it brings the
  // device back.
  slot->returnAt = Now() + returnDelayMs_;
}

std::string VirtualBus::DefaultPath(const VirtualDevice& device, std::uint32_t instance) {
  return FormatText("\\\\?\\usb#vid_%04x&pid_%04x#%u#{fdd1052e-7e3f-4b31-b0bd-acf3709c581d}",
                    device.Vendor(), device.Product(), instance);
}

void VirtualBus::ReturnAsNewNode(VirtualDevice& device, std::uint32_t instance,
                                 const std::string& path) {
  Slot* slot = Find(device);
  if (slot == nullptr || slot->presence != 0) return;
  slot->instance = instance;
  slot->path = !path.empty() ? path : DefaultPath(device, instance);
  // Keeps later fresh plugs from reusing this instance: returning as 7 makes the next new device 8
  // or higher.
  nextInstance_ = std::max(nextInstance_, instance + 1);
}

bool VirtualBus::IsPresent(const VirtualDevice& device) const {
  const Slot* slot = Find(device);
  return slot != nullptr && slot->presence != 0;
}

std::uint32_t VirtualBus::PresentInstance(const std::string& path) const {
  for (const Slot& slot : slots_) {
    if (slot.presence != 0 && slot.path == path) return slot.instance;
  }
  return 0;
}

VirtualDevice* VirtualBus::FindPresent(std::uint32_t deviceInstance) const {
  const Slot* slot = FindByInstance(deviceInstance);
  return slot != nullptr && slot->presence != 0 ? slot->device : nullptr;
}

std::uint64_t VirtualBus::PresenceSerial(std::uint32_t deviceInstance) const {
  const Slot* slot = FindByInstance(deviceInstance);
  return slot != nullptr ? slot->presence : 0;
}

bool VirtualBus::RunDue(std::uint64_t nowMs) {
  nowMs_ = std::max(nowMs_, nowMs);
  for (Slot& slot : slots_) {
    if (slot.returnAt && *slot.returnAt <= nowMs) {
      slot.returnAt.reset();
      Arrive(slot);
    }
  }
  // Reports and clears the change flag, which Plug, Unplug and restarts also set between calls.
  const bool changed = nodesChanged_;
  nodesChanged_ = false;
  return changed;
}

std::optional<std::uint64_t> VirtualBus::NextDueMs() const {
  std::optional<std::uint64_t> next;
  for (const Slot& slot : slots_) {
    if (slot.returnAt && (!next || *slot.returnAt < *next)) next = slot.returnAt;
  }
  return next;
}

void VirtualBus::ClearFaults() {
  returnDelayMs_ = kDefaultReturnDelayMs;
  nodeLingerMs_ = 0;
  failEnumeration_ = false;
  failedDetails_.clear();
}

EnumerationResult VirtualBus::InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                          InterfaceInfo& info) {
  if (failEnumeration_ || interfaceClass != interfaceClass_) return EnumerationResult::kEnd;
  std::uint32_t position = 0;
  for (const Slot& slot : slots_) {
    if (slot.presence == 0) continue;
    // The index counts present devices only: with slot A absent and slot B present, index 0 is B.
    if (position++ != index) continue;
    // Checked after the position matches, so a failed detail is reported only for an index that
    // exists.
    if (failedDetails_.contains(index)) return EnumerationResult::kDetailFailed;
    info = {slot.path, slot.instance};
    return EnumerationResult::kFound;
  }
  return EnumerationResult::kEnd;
}

std::vector<InterfaceInfo> VirtualBus::ListInterfaces(const InterfaceClass& interfaceClass) {
  std::vector<InterfaceInfo> interfaces;
  if (failEnumeration_ || interfaceClass != interfaceClass_) return interfaces;
  std::uint32_t position = 0;
  for (const Slot& slot : slots_) {
    if (slot.presence == 0) continue;
    // Failed positions are skipped silently, and the position still advances past them.
    if (!failedDetails_.contains(position++)) interfaces.push_back({slot.path, slot.instance});
  }
  return interfaces;
}

bool VirtualBus::GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) {
  status = 0;
  const Slot* slot = FindByInstance(deviceInstance);
  if (slot == nullptr) return false;
  // A departed node still looks started until nodeLingerMs_ after it left; with a linger of 0 it
  // counts as gone at once.
  const bool lingering =
      slot->presence == 0 && slot->leftAt && Now() < *slot->leftAt + nodeLingerMs_;
  if (slot->presence == 0 && !lingering) return false;
  status = kNodeDriverLoaded | kNodeStarted;
  return true;
}

VirtualBus::Slot* VirtualBus::Find(const VirtualDevice& device) {
  for (Slot& slot : slots_) {
    if (slot.device == &device) return &slot;
  }
  return nullptr;
}

const VirtualBus::Slot* VirtualBus::Find(const VirtualDevice& device) const {
  return const_cast<VirtualBus*>(this)->Find(device);
}

const VirtualBus::Slot* VirtualBus::FindByInstance(std::uint32_t deviceInstance) const {
  for (const Slot& slot : slots_) {
    if (slot.instance == deviceInstance) return &slot;
  }
  return nullptr;
}

void VirtualBus::Arrive(Slot& slot) {
  slot.device->PowerUp();
  // Serials start at 1 and only grow, so each stay differs and 0 stays free to mean absent.
  slot.presence = nextPresence_++;
  slot.leftAt.reset();
  nodesChanged_ = true;
}

void VirtualBus::Leave(Slot& slot) {
  slot.presence = 0;
  slot.leftAt = Now();
  nodesChanged_ = true;
}

}  // namespace vexo
