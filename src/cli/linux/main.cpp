// vexo-fwtool: the firmware updater for VEXO audio interfaces, from the
// command line. Linux: libusb stands in for the maker's driver, libudev
// finds the devices and reports their comings and goings.
#include <unistd.h>

#include <memory>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "cli/fwtool_main.h"
#include "cli/shared_marker.h"
#include "device/tool_roster.h"
#include "interrupt_signal.h"
#include "linux_device_site.h"
#include "open_failure.h"
#include "platform/linux/executable_path_linux.h"
#include "platform/linux/file_history_store.h"
#include "platform/linux/file_marker_store.h"
#include "platform/linux/libusb_driver.h"
#include "platform/linux/linux_file_access.h"
#include "platform/linux/process_lock_linux.h"
#include "platform/linux/process_roll_linux.h"
#include "platform/linux/shared_counter_linux.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/udev_interface_enumerator.h"
#include "terminal_output.h"
#include "udev_notices.h"

namespace {

// As the window does: the process takes its number from the instance
// counter before anything else runs, and gives it back at its end. As a
// tool, it is on the tools' roll too, so that other tools do not stop it.
vexo::LinuxSharedCounter sharedCounter(vexo::DefaultCounterFolders());
vexo::LinuxProcessRoll toolRoll(vexo::DefaultCounterFolders());
vexo::LinuxProcessLock toolLock(vexo::DefaultCounterFolders());
const vexo::ToolRosterAttachment instanceAttachment(sharedCounter, toolRoll, toolLock);

// One device's ports among several: each run has its own udev and libusb
// contexts, which are not to be shared between threads.
class OwnDevicePorts final : public vexo::cli::DevicePorts {
 public:
  vexo::DriverPort& Driver() override { return driver_; }
  vexo::InterfaceEnumerator& Enumerator() override { return enumerator_; }
  vexo::cli::DeviceNotices& Notices() override { return notices_; }
  vexo::Clock& DeviceClock() override { return clock_; }
  vexo::cli::DeviceSite& Site() override { return site_; }

 private:
  vexo::UdevChangeMonitor monitor_;
  vexo::cli::UdevNotices notices_{monitor_};
  vexo::UdevInterfaceEnumerator enumerator_;
  vexo::LibusbDriver driver_;
  vexo::SteadyClock clock_;
  vexo::cli::LinuxDeviceSite site_;
};

}  // namespace

int main(int argc, char* argv[]) {
  using namespace vexo;
  cli::CatchInterrupt();
  cli::PrepareStandardOutput();
  cli::DescriptorOutput outBuffer(STDOUT_FILENO);
  cli::DescriptorOutput errBuffer(STDERR_FILENO);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  err.setf(std::ios::unitbuf);

  const LinuxExecutablePath executable;
  UdevChangeMonitor monitor;
  cli::UdevNotices notices(monitor);
  UdevInterfaceEnumerator enumerator;
  LibusbDriver driver;
  cli::LinuxDeviceSite site;
  FileMarkerStore markers(kSystemMarkerRoot);
  LinuxProcessRoll markingTools(DefaultCounterFolders());
  cli::SharedMarker sharedMarker(markers, markingTools, toolLock);
  SteadyClock clock;
  LinuxFileAccess files;
  const auto historyFolder = LinuxHistoryFolder(&getenv);
  std::optional<FileHistoryStore> history;
  if (historyFolder) history.emplace(*historyFolder);
  const cli::CliPlatform platform{
      .driver = driver,
      .enumerator = enumerator,
      .notices = notices,
      .site = site,
      .markers = markers,
      .clock = clock,
      .executable = executable,
      .files = files,
      .getInstanceNumber =
          [](std::int32_t& value) { return instanceAttachment.GetInstanceNumber(value); },
      .counterProblem = [] { return CounterFolderProblem(DefaultCounterFolders()); },
      .interrupted = &cli::IsInterruptRaised,
      .out = out,
      .err = err,
      .errIsTerminal = cli::DrawsOnTerminal(STDERR_FILENO),
      .errColumns = [] { return cli::TerminalColumns(STDERR_FILENO); },
      .openFailure = &cli::OpenFailure,
      .outFailure = [&outBuffer] { return outBuffer.Failure(); },
      .devicePorts = [](const InterfaceInfo&) -> std::unique_ptr<cli::DevicePorts> {
        return std::make_unique<OwnDevicePorts>();
      },
      .sharedMarker = &sharedMarker,
      .history = history ? &*history : nullptr,
  };
  return cli::RunFwTool(platform, {argv + 1, argv + argc});
}
