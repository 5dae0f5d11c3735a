// vexo-fwtool.exe: the firmware updater for VEXO audio interfaces, from the
// command line. Windows: the maker's driver, the device set-up interface.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/edition_ports.h"
#include "cli/run_tool.h"
#include "cli/runs/tool_history.h"
#include "cli/win32/console_output.h"
#include "cli/win32/win32_tool_seam.h"
#include "device/tool_roster.h"
#include "platform/win32/registry_marker_store.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_driver_port.h"
#include "platform/win32/win32_executable_path.h"
#include "platform/win32/win32_file_access.h"
#include "platform/win32/win32_history_store.h"
#include "platform/win32/win32_interface_enumerator.h"
#include "platform/win32/win32_process_lock.h"
#include "platform/win32/win32_process_roll.h"
#include "platform/win32/win32_shared_counter.h"
#include "platform/win32/win32_text.h"

namespace {

// As the window does: the process takes its number from the instance
// counter before anything else runs, and gives it back at its end. As a
// tool, it is on the tools' roll too, so that other tools do not stop it.
vexo::Win32SharedCounter sharedCounter;
vexo::Win32ProcessRoll toolRoll;
vexo::Win32ProcessLock toolLock;
const vexo::ToolRosterAttachment instanceAttachment(sharedCounter, toolRoll, toolLock);

// A run's ports, none shared with another run.
using RunPorts =
    vexo::cli::EditionDevicePorts<vexo::cli::Win32DeviceNotices, vexo::Win32InterfaceEnumerator,
                                  vexo::Win32DriverPort, vexo::Win32Clock,
                                  vexo::cli::Win32DeviceSite>;

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  using namespace vexo;
  // Paths are made from the wide arguments themselves, never through a code page.
  std::vector<cli::CliArgument> arguments;
  for (int i = 1; i < argc; ++i)
    arguments.emplace_back(Utf8FromWide(argv[i]), std::filesystem::path(argv[i]));
  cli::PrepareConsole();
  const cli::ConsoleInterrupts interrupts;
  // Text reaches a console through its wide-text call, never a code page.
  cli::ConsoleOutput outBuffer(STD_OUTPUT_HANDLE);
  cli::ConsoleOutput errBuffer(STD_ERROR_HANDLE);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  err.setf(std::ios::unitbuf);

  const Win32ExecutablePath executable;
  RunPorts own;
  RegistryMarkerStore markers;
  Win32ProcessRoll markingTools;
  Win32FileAccess files;
  std::optional<Win32HistoryStore> history;
  if (const auto folder = Win32HistoryFolder()) {
    history.emplace(*folder, HistoryLockWait{.limitMs = cli::kHistoryLockWaitMs,
                                             .stop = &cli::IsConsoleInterruptRaised});
  }
  return cli::RunTool(
      cli::ToolEdition{
          .own = own,
          .devicePorts = cli::PortsOfEachDevice<RunPorts>(),
          .marking = {markers, markingTools, toolLock},
          .executable = executable,
          .files = files,
          .history = history ? &*history : nullptr,
          .instance = instanceAttachment,
          .interrupted = &cli::IsConsoleInterruptRaised,
          .openFailure = &cli::OpenFailure,
          .out = out,
          .err = err,
          .errIsTerminal = cli::IsConsole(STD_ERROR_HANDLE),
          .errColumns = [] { return cli::ConsoleColumns(STD_ERROR_HANDLE); },
          .outFailure = [&outBuffer] { return outBuffer.Failure(); },
      },
      arguments);
}
