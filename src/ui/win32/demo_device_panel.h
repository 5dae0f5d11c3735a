#pragma once

#include <windows.h>

#include <string>

#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"

namespace vexo {

// The demo's stand-in for the user's hand on the cable: a small window of
// its own (not owned by the updater's windows, so a modal prompt leaves it
// usable) that tells whether the emulated device is plugged in and unplugs
// it or plugs it back in. The bus reports each change as a device-node
// change at its next tick, as the system would.
class DemoDevicePanel {
 public:
  // `description` names the device, e.g. "Block device, refuses restarts".
  DemoDevicePanel(HINSTANCE module, VirtualBus& bus, VirtualDevice& device, std::string description)
      : module_(module), bus_(bus), device_(device), description_(std::move(description)) {}
  ~DemoDevicePanel();
  DemoDevicePanel(const DemoDevicePanel&) = delete;
  DemoDevicePanel& operator=(const DemoDevicePanel&) = delete;

  // Creates the window in the work area's top left corner and shows it.
  bool Create();
  // Shows the device's state now: plugged in, restarting or unplugged.
  void Refresh();

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void TogglePlug();

  HINSTANCE module_;
  VirtualBus& bus_;
  VirtualDevice& device_;
  std::string description_;
  HWND window_ = nullptr;
  std::string shown_;  // the state text now in the window
};

}  // namespace vexo
