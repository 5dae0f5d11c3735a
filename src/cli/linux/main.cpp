// vexo-fwtool: the firmware updater for VEXO audio interfaces, from the
// command line. Linux: libusb stands in for the maker's driver, libudev
// finds the devices and reports their comings and goings.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>

#include "app/instance_attachment.h"
#include "cli/fwtool_main.h"
#include "interrupt_signal.h"
#include "linux_device_site.h"
#include "open_failure.h"
#include "platform/linux/executable_path_linux.h"
#include "platform/linux/file_history_store.h"
#include "platform/linux/file_marker_store.h"
#include "platform/linux/libusb_driver.h"
#include "platform/linux/linux_file_access.h"
#include "platform/linux/shared_counter_linux.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/udev_interface_enumerator.h"
#include "terminal_output.h"
#include "udev_notices.h"

namespace {

// As the window does: the process takes its number from the instance
// counter before anything else runs, and gives it back at its end.
vexo::LinuxSharedCounter sharedCounter(vexo::DefaultCounterFolders());
const vexo::InstanceCounterAttachment instanceAttachment(sharedCounter);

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
      .getInstanceNumber = [](std::int32_t& value) { return GetInstanceNumber(value); },
      .interrupted = &cli::IsInterruptRaised,
      .out = out,
      .err = err,
      .errIsTerminal = cli::DrawsOnTerminal(STDERR_FILENO),
      .errColumns = [] { return cli::TerminalColumns(STDERR_FILENO); },
      .openFailure = &cli::OpenFailure,
      .outFailure = [&outBuffer] { return outBuffer.Failure(); },
      .history = history ? &*history : nullptr,
  };
  return cli::RunFwTool(platform, {argv + 1, argv + argc});
}
