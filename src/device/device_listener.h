#pragma once

#include <array>
#include <cstdint>

#include "device/driver_port.h"
#include "device/interface_enumerator.h"

namespace vexo {

class USBDevice;

// Event types reported to the client.
inline constexpr std::int32_t kDeviceArrival = 1;
inline constexpr std::int32_t kDeviceRemoval = 2;
inline constexpr std::int32_t kDeviceStatusError = 3;     // flags 0x0001, 0x0004, 0x0008, 0x4000
inline constexpr std::int32_t kDeviceStatusStream = 4;    // flags 0x0010, 0x2000
inline constexpr std::int32_t kDeviceStatusClock = 5;     // flag 0x1000
inline constexpr std::int32_t kDeviceStatusOverload = 6;  // flag 0x8000

// The client's handler: (context, device valid for the call, event type).
using DeviceEventCallback = void (*)(void* context, USBDevice* device, std::int32_t eventType);

inline constexpr std::size_t kDeviceTableSize = 128;
using DeviceTable = std::array<USBDevice*, kDeviceTableSize>;

// The listener's id for its status timer, and the timer's period.
inline constexpr unsigned kListenerTimerId = 4711;
inline constexpr unsigned kListenerTimerPeriodMs = 500;

// Kinds of device-node change notice the edition forwards.
enum class DeviceChangeKind {
  kNodesChanged,    // the set of device nodes changed
  kArrival,         // a device arrived
  kRemoveComplete,  // a device is gone
  kOther,           // any other notice: triggers nothing
};

enum class ListenerWindowResult {
  kCreated,             // notices and ticks will be delivered
  kNoWindow,            // no notices or ticks; the first rescan still runs
  kRegistrationFailed,  // nothing further happens at start, not even a rescan
};

// The edition's side of the listener: a hidden window (or its equivalent)
// that receives device-node change notices and a periodic timer, and calls
// OnListenerDeviceChange / OnListenerTimer on the user-interface thread.
//
// Contract: CreateListenerWindow makes the notice source; StartListenerTimer
// starts a periodic timer on it and answers the id the system gave (0 on
// failure); KillListenerTimer and DestroyListenerWindow undo them. None of
// them calls back into the listener, blocks or throws.
class ListenerHost {
 public:
  virtual ~ListenerHost() = default;
  virtual ListenerWindowResult CreateListenerWindow() = 0;
  virtual unsigned StartListenerTimer(unsigned id, unsigned periodMs) = 0;
  virtual void KillListenerTimer(unsigned id) = 0;
  virtual void DestroyListenerWindow() = 0;
};

// What the listener needs of the platform; referenced until the next start.
struct ListenerPorts {
  InterfaceEnumerator& enumerator;
  DriverPort& driver;
  ListenerHost& host;
};

// The device listener of the calling thread (the window has one; the tool
// one per device it updates at once). Everything runs on that thread;
// thread; callbacks run inside these functions.
void StartDeviceListener(const ListenerPorts& ports, DeviceEventCallback callback, void* context,
                         const InterfaceClass& interfaceClass);
void StopDeviceListener();
void RescanDevices();
void WithdrawDevice(USBDevice* device);
void PollDeviceStatus(USBDevice* device);

// The dispatcher that stands for the listener window's procedure.
void OnListenerDeviceChange(DeviceChangeKind kind);
void OnListenerTimer(unsigned timerId);

// The table as it stands (slot order), for inspection.
const DeviceTable& GetDeviceTable();

}  // namespace vexo
