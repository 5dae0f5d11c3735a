#include "device/device_listener.h"

#include <new>

#include "device/usb_device.h"

namespace vexo {

namespace {

struct ListenerState {
  InterfaceEnumerator* enumerator = nullptr;
  DriverPort* driver = nullptr;
  ListenerHost* host = nullptr;
  DeviceEventCallback callback = nullptr;
  void* context = nullptr;
  InterfaceClass interfaceClass{};
  DeviceTable table{};
  bool windowExists = false;
  unsigned timerId = 0;
  // Changes at every start and stop. A callback may run a nested message
  // loop that stops or restarts the listener; a rescan that sees the epoch
  // change ends instead of going on with a table that is no longer its own.
  std::uint64_t epoch = 0;
};

// One listener per thread: the window has one, and a tool that updates
// several devices at once runs one controller, with its listener, on a
// thread per device.
ListenerState& State() {
  thread_local ListenerState state;
  return state;
}

void Notify(USBDevice* device, std::int32_t eventType) {
  const ListenerState& state = State();
  if (state.callback != nullptr) state.callback(state.context, device, eventType);
}

// Empties every slot without reports, closing and releasing each device.
void DropAllDevices() {
  for (USBDevice*& slot : State().table) {
    USBDevice* device = slot;
    if (device == nullptr) continue;
    slot = nullptr;
    device->Close();
    device->Release();
  }
}

int FindSlot(std::uint32_t deviceInstance) {
  const DeviceTable& table = State().table;
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    if (table[slot] != nullptr && table[slot]->GetDeviceInstance() == deviceInstance) {
      return static_cast<int>(slot);
    }
  }
  return -1;
}

int FindEmptySlot() {
  const DeviceTable& table = State().table;
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    if (table[slot] == nullptr) return static_cast<int>(slot);
  }
  return -1;
}

// Places a new device for `info` in the lowest empty slot and reports its
// arrival. A device found while every slot is taken is neither created nor
// reported, so the client never hears of a device it would get no removal for.
void AddDevice(const InterfaceInfo& info, std::array<bool, kDeviceTableSize>& seen) {
  ListenerState& state = State();
  const int slot = FindEmptySlot();
  if (slot < 0) return;
  auto* device = new (std::nothrow) USBDevice(*state.driver, info.path, info.deviceInstance);
  if (device == nullptr) return;
  state.table[slot] = device;
  seen[slot] = true;
  device->AddRef();  // the table's reference
  // Held across the call: a nested rescan inside the callback may take the
  // device out of the table, and it must stay valid until the call returns.
  device->AddRef();
  Notify(device, kDeviceArrival);
  device->Release();
}

// Takes the device out of its slot, reports the removal, then closes it and
// drops the table's reference. The slot is emptied before the call so that a
// rescan nested in the callback does not report and release it a second time.
void RemoveFromSlot(std::size_t slot) {
  USBDevice* device = State().table[slot];
  State().table[slot] = nullptr;
  Notify(device, kDeviceRemoval);
  device->Close();
  device->Release();
}

}  // namespace

void StartDeviceListener(const ListenerPorts& ports, DeviceEventCallback callback, void* context,
                         const InterfaceClass& interfaceClass) {
  ListenerState& state = State();
  if (state.windowExists) return;
  // A start after one that got no window finds that start's devices here.
  DropAllDevices();
  ++state.epoch;
  state.enumerator = &ports.enumerator;
  state.driver = &ports.driver;
  state.host = &ports.host;
  state.callback = callback;
  state.context = context;
  state.interfaceClass = interfaceClass;

  const ListenerWindowResult window = state.host->CreateListenerWindow();
  if (window == ListenerWindowResult::kRegistrationFailed) return;
  state.windowExists = window == ListenerWindowResult::kCreated;
  state.timerId = 0;
  if (state.windowExists) {
    state.timerId = state.host->StartListenerTimer(kListenerTimerId, kListenerTimerPeriodMs);
  }
  RescanDevices();
}

void StopDeviceListener() {
  ListenerState& state = State();
  if (state.windowExists && state.timerId != 0) state.host->KillListenerTimer(state.timerId);
  if (state.windowExists) {
    state.host->DestroyListenerWindow();
    state.windowExists = false;
  }
  state.timerId = 0;
  ++state.epoch;
  DropAllDevices();
}

void RescanDevices() {
  ListenerState& state = State();
  if (state.enumerator == nullptr) return;
  const std::uint64_t epoch = state.epoch;

  // The devices present when this rescan began, each held by a reference of
  // the rescan: only these can be found missing by it. A rescan nested in one
  // of its callbacks may remove them or place new devices; holding them keeps
  // their addresses from being reused by such new devices.
  const DeviceTable before = state.table;
  for (USBDevice* device : before) {
    if (device != nullptr) device->AddRef();
  }
  std::array<bool, kDeviceTableSize> seen{};

  for (std::uint32_t index = 0; state.epoch == epoch; ++index) {
    InterfaceInfo info{};
    const EnumerationResult found =
        state.enumerator->InterfaceAt(state.interfaceClass, index, info);
    if (found == EnumerationResult::kEnd) break;
    if (found == EnumerationResult::kDetailFailed) continue;
    // Matching is by device instance alone: a changed path keeps the old object.
    const int slot = FindSlot(info.deviceInstance);
    if (slot >= 0) {
      seen[slot] = true;
    } else {
      AddDevice(info, seen);
    }
  }

  for (std::size_t slot = 0; slot < kDeviceTableSize && state.epoch == epoch; ++slot) {
    const USBDevice* device = state.table[slot];
    if (device != nullptr && device == before[slot] && !seen[slot]) RemoveFromSlot(slot);
  }

  for (USBDevice* device : before) {
    if (device != nullptr) device->Release();
  }
}

void WithdrawDevice(USBDevice* device) {
  if (device == nullptr) return;
  const DeviceTable& table = State().table;
  for (std::size_t slot = 0; slot < table.size(); ++slot) {
    if (table[slot] == device) {
      RemoveFromSlot(slot);
      return;
    }
  }
}

void PollDeviceStatus(USBDevice* device) {
  if (device == nullptr) return;
  std::uint32_t flags = 0;
  if (!device->QueryStatusFlags(flags)) return;
  if (State().callback == nullptr) return;

  struct StatusEvent {
    std::uint32_t mask;
    std::int32_t eventType;
  };
  static constexpr StatusEvent kStatusEvents[] = {
      {0x0001 | 0x0004 | 0x0008 | 0x4000, kDeviceStatusError},
      {0x8000, kDeviceStatusOverload},
      {0x0010 | 0x2000, kDeviceStatusStream},
      {0x1000, kDeviceStatusClock},
  };
  device->AddRef();  // valid across every report, whatever a handler does
  for (const StatusEvent& event : kStatusEvents) {
    if ((flags & event.mask) == 0) continue;
    // Status is reported for open devices only; a handler may have closed it.
    if (!device->IsOpen()) break;
    Notify(device, event.eventType);
  }
  device->Release();
}

void OnListenerDeviceChange(DeviceChangeKind kind) {
  // Notices reach only an existing window.
  if (!State().windowExists) return;
  if (kind == DeviceChangeKind::kOther) return;
  RescanDevices();
}

void OnListenerTimer(unsigned timerId) {
  const ListenerState& state = State();
  if (!state.windowExists || state.timerId == 0 || timerId != state.timerId) return;
  // Slots are read afresh at every step: a poll's handler may change the table.
  for (std::size_t slot = 0; slot < kDeviceTableSize; ++slot) {
    USBDevice* device = state.table[slot];
    if (device != nullptr && device->IsOpen()) PollDeviceStatus(device);
  }
}

const DeviceTable& GetDeviceTable() { return State().table; }

}  // namespace vexo
