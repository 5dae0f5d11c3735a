#pragma once

#include <windows.h>

#include "cli/cli_platform.h"

namespace vexo::cli {

// Device-change notices for a program without a window of its own: a hidden
// top-level window (the system sends its device-change notices to top-level
// windows only) whose messages are pumped while the tool waits.
class Win32DeviceNotices final : public DeviceNotices {
 public:
  Win32DeviceNotices();
  ~Win32DeviceNotices() override;
  Win32DeviceNotices(const Win32DeviceNotices&) = delete;
  Win32DeviceNotices& operator=(const Win32DeviceNotices&) = delete;

  bool WaitForChange(std::uint32_t ms) override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  bool Pump();

  HWND window_ = nullptr;
  bool changed_ = false;
};

// Where a device is: the hub and the port that the configuration manager
// reports for its node ("Port_#0002.Hub_#0001" gives 001:002, and the port
// path 1-2), and the serial number its device instance id holds. Every user
// may open the maker's driver's channel.
class Win32DeviceSite final : public DeviceSite {
 public:
  std::optional<DeviceLocation> Locate(const InterfaceInfo& info) const override;
  bool MayOpen(const InterfaceInfo& info, std::string& fix) const override;
  std::string PortPath(const InterfaceInfo& info) const override;
  std::string SerialNumber(const InterfaceInfo& info) const override;
};

// Ctrl-C, Ctrl-Break and closing the console, caught while the object
// lives (the tool's whole run): the first Ctrl-C or Ctrl-Break only raises
// the flag (the tool then stops its work as an unplug would, tidies up and
// says what the device holds); a second one ends the program at once. A
// console that closes raises the flag too and keeps the process (for at
// most the few seconds the system grants) until the object is destroyed,
// so that the tool can stop and remove what it staged.
class ConsoleInterrupts {
 public:
  ConsoleInterrupts();
  ~ConsoleInterrupts();
  ConsoleInterrupts(const ConsoleInterrupts&) = delete;
  ConsoleInterrupts& operator=(const ConsoleInterrupts&) = delete;
};
bool IsConsoleInterruptRaised();

// The console shows UTF-8 and the progress bar's line erasing.
void PrepareConsole();

}  // namespace vexo::cli
