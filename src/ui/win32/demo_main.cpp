// vexo-updater-demo.exe [paged|block] [--restart accept|refuse]: the Windows
// edition's windows over the emulator in place of the maker's driver and
// the device set-up interface, with one emulated device attached (paged by
// default), beside the demo images, which it writes next to itself when they
// are missing. A small window of its own, "Emulated device", unplugs the
// device and plugs it back in as the user's hand would. It never talks to a
// real device.
#include <windows.h>
// After windows.h, on which it builds.
#include <shellapi.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/fw_updater_app.h"
#include "app/instance_attachment.h"
#include "platform/win32/win32_executable_path.h"
#include "platform/win32/win32_shared_counter.h"
#include "platform/win32/win32_text.h"
#include "sim/demo/demo_image_files.h"
#include "sim/demo/demo_options.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_driver.h"
#include "ui/win32/demo_device_panel.h"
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
  vexo::DemoDevicePanel* panel = nullptr;
};
DemoBus demoBus;

// A thread timer: it runs in whichever message loop is active, as the
// system's notices would arrive.
void CALLBACK OnBusTick(HWND, UINT, UINT_PTR, DWORD) {
  if (demoBus.bus == nullptr) return;
  const bool changed = demoBus.bus->RunDue(demoBus.clock->NowMs());
  demoBus.panel->Refresh();
  if (changed && demoBus.host->Window() != nullptr) {
    PostMessageW(demoBus.host->Window(), WM_DEVICECHANGE, kDevNodesChanged, 0);
  }
}

// The program's arguments, without its own name.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int at = 1; at < count; ++at) arguments.push_back(vexo::Utf8FromWide(words[at]));
    LocalFree(words);
  }
  return arguments;
}

std::string Description(const vexo::DemoOptions& options) {
  std::string text = options.kind == vexo::DeviceKind::kBlock ? "Block device" : "Paged device";
  return options.refuseRestart ? text + ", refuses restarts" : text;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR, int) {
  std::string error;
  const std::optional<vexo::DemoOptions> options = vexo::ParseDemoOptions(Arguments(), error);
  if (!options) {
    MessageBoxW(nullptr, vexo::WideFromUtf8(error + "\n\n" + vexo::kDemoUsage).c_str(),
                L"vexo-updater-demo", MB_ICONWARNING | MB_OK);
    return 2;
  }

  vexo::InitialiseCommonControls();
  const vexo::Win32ExecutablePath executable;
  if (const std::optional<std::filesystem::path> program = executable.Get()) {
    std::string failed;
    vexo::WriteDemoImages(program->parent_path(), failed, vexo::ExistingImages::kKeep);
  }

  vexo::VirtualBus bus;
  vexo::VirtualDriver driver(bus);
  vexo::VirtualDevice device(options->kind);
  if (options->refuseRestart) device.AddFault({vexo::BootRequest::kRestart, vexo::Fault::kStall});
  vexo::Win32Edition edition(module, executable, bus, driver, "vexo-updater-demo",
                             vexo::DemoImages::kAccepted);
  bus.SetTimeSource([&edition] { return edition.Clock().NowMs(); });
  bus.SetReturnDelayMs(kReturnDelayMs);
  bus.Plug(device);
  vexo::DemoDevicePanel panel(module, bus, device, Description(*options));
  panel.Create();
  demoBus = DemoBus{&bus, &edition.Clock(), &edition.ListenerHost(), &panel};
  const UINT_PTR busTimer = SetTimer(nullptr, 0, kBusTickMs, &OnBusTick);

  vexo::CFWUpdaterApp updater(edition.Ports());
  updater.InitInstance();

  KillTimer(nullptr, busTimer);
  demoBus = DemoBus{};
  return 0;
}
