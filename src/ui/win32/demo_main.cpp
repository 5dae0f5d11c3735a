// vexo-updater-demo.exe [paged|block]: the Windows edition's windows over
// the emulator in place of the maker's driver and the device set-up
// interface, with one emulated device attached (paged by default), beside
// the demo images, which it writes next to itself when they are missing. It
// never talks to a real device.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <string>

#include "app/fw_updater_app.h"
#include "app/instance_attachment.h"
#include "platform/win32/win32_executable_path.h"
#include "platform/win32/win32_shared_counter.h"
#include "sim/demo/demo_image_files.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_driver.h"
#include "ui/win32/win32_edition.h"

namespace {

vexo::Win32SharedCounter sharedCounter;
const vexo::InstanceCounterAttachment instanceAttachment(sharedCounter);

// How often the emulated bus is given the time to bring back a device that
// restarted, and what the system would tell every top-level window then.
constexpr UINT kBusTickMs = 50;
// A restarting device stays away as long as a real one takes to boot, so the
// plug prompt is seen.
constexpr std::uint64_t kReturnDelayMs = 3000;
constexpr WPARAM kDevNodesChanged = 0x0007;

struct DemoBus {
  vexo::VirtualBus* bus = nullptr;
  vexo::Win32Clock* clock = nullptr;
  vexo::Win32ListenerHost* host = nullptr;
};
DemoBus demoBus;

// A thread timer: it runs in whichever message loop is active, as the
// system's notices would arrive.
void CALLBACK OnBusTick(HWND, UINT, UINT_PTR, DWORD) {
  if (demoBus.bus == nullptr || !demoBus.bus->RunDue(demoBus.clock->NowMs())) return;
  if (demoBus.host->Window() != nullptr) {
    PostMessageW(demoBus.host->Window(), WM_DEVICECHANGE, kDevNodesChanged, 0);
  }
}

vexo::DeviceKind KindFromCommandLine(const wchar_t* commandLine) {
  return std::wcsstr(commandLine, L"block") != nullptr ? vexo::DeviceKind::kBlock
                                                        : vexo::DeviceKind::kPaged;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR commandLine, int) {
  vexo::InitialiseCommonControls();
  const vexo::Win32ExecutablePath executable;
  if (const std::optional<std::filesystem::path> program = executable.Get()) {
    std::string failed;
    vexo::WriteDemoImages(program->parent_path(), failed);
  }

  vexo::VirtualBus bus;
  vexo::VirtualDriver driver(bus);
  vexo::VirtualDevice device(KindFromCommandLine(commandLine));
  vexo::Win32Edition edition(module, executable, bus, driver);
  bus.SetTimeSource([&edition] { return edition.Clock().NowMs(); });
  bus.SetReturnDelayMs(kReturnDelayMs);
  bus.Plug(device);
  demoBus = DemoBus{&bus, &edition.Clock(), &edition.ListenerHost()};
  const UINT_PTR busTimer = SetTimer(nullptr, 0, kBusTickMs, &OnBusTick);

  vexo::CFWUpdaterApp updater(edition.Ports());
  updater.InitInstance();

  KillTimer(nullptr, busTimer);
  demoBus = DemoBus{};
  return 0;
}
