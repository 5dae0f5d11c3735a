// vexo-fwtool: the firmware updater for VEXO audio interfaces, from the
// command line. Linux: libusb stands in for the maker's driver, libudev
// finds the devices and reports their comings and goings.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "cli/edition_ports.h"
#include "cli/run_tool.h"
#include "cli/runs/shared_survey.h"
#include "cli/runs/tool_history.h"
#include "device/tool_roster.h"
#include "interrupt_signal.h"
#include "linux_device_site.h"
#include "open_failure.h"
#include "platform/linux/emulated_devices.h"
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

// Which of the standard descriptors 0-2 were closed when the process began.
bool standardClosed[3] = {false, false, false};

// Before anything else opens a descriptor (the counters below, a netlink
// socket later), each standard descriptor that is closed is opened on the
// null device, so that nothing else takes its number and receives what is
// meant for standard output; the tool remembers that it was closed. A
// file size limit is a write error (EFBIG) like any other, not the end of
// the process: the procedure's outcome and its result are told.
__attribute__((constructor(101))) void PrepareStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    standardClosed[fd] = true;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  signal(SIGXFSZ, SIG_IGN);
}

// As the window does: the process takes its number from the instance
// counter before anything else runs, and gives it back at its end. As a
// tool, it is on the tools' roll too, so that other tools do not stop it.
vexo::LinuxSharedCounter sharedCounter(vexo::DefaultCounterFolders());
vexo::LinuxProcessRoll toolRoll(vexo::DefaultCounterFolders());
vexo::LinuxProcessLock toolLock(vexo::DefaultCounterFolders());
const vexo::ToolRosterAttachment instanceAttachment(sharedCounter, toolRoll, toolLock);

// A run's ports: each run has its own libusb context, which is not to be
// shared between threads; the devices are listed for all of them by the
// process's one survey, again only after a notice.
using RunPorts = vexo::cli::EditionDevicePorts<vexo::cli::UdevNotices, vexo::cli::SurveyView,
                                               vexo::LibusbDriver, vexo::SteadyClock,
                                               vexo::cli::LinuxDeviceSite>;

}  // namespace

int main(int argc, char* argv[]) {
  using namespace vexo;
  cli::CatchInterrupt();
  cli::PrepareStandardOutput();
  // A closed standard output stays a failed one (status 1), though its
  // number now holds the null device.
  cli::DescriptorOutput outBuffer(standardClosed[STDOUT_FILENO] ? -1 : STDOUT_FILENO);
  cli::DescriptorOutput errBuffer(standardClosed[STDERR_FILENO] ? -1 : STDERR_FILENO);
  std::ostream out(&outBuffer);
  std::ostream err(&errBuffer);
  err.setf(std::ios::unitbuf);

  const LinuxExecutablePath executable;
  UdevChangeMonitor monitor;
  cli::SharedUdevNotices sharedNotices(monitor);
  UdevInterfaceEnumerator udevEnumerator;
  SteadyClock surveyClock;
  cli::SharedSurvey survey(
      udevEnumerator, [&sharedNotices] { return sharedNotices.Count(); }, surveyClock);
  RunPorts own(sharedNotices, survey);
  FileMarkerStore markers(kSystemMarkerRoot);
  LinuxProcessRoll markingTools(DefaultCounterFolders());
  LinuxFileAccess files;
  std::optional<FileHistoryStore> history;
  if (const auto folder = LinuxHistoryFolder(&getenv)) {
    history.emplace(*folder, HistoryLockWait{.limitMs = cli::kHistoryLockWaitMs,
                                             .stop = &cli::IsInterruptRaised});
  }
  return cli::RunTool(
      cli::ToolEdition{
          .own = own,
          .devicePorts = cli::PortsOfEachDevice<RunPorts>(sharedNotices, survey),
          .marking = {markers, markingTools, toolLock},
          .executable = executable,
          .files = files,
          .history = history ? &*history : nullptr,
          .instance = instanceAttachment,
          .counterProblem = [] { return CounterFolderProblem(DefaultCounterFolders()); },
          .interrupted = &cli::IsInterruptRaised,
          .openFailure = &cli::OpenFailure,
          .out = out,
          .err = err,
          .errIsTerminal = cli::DrawsOnTerminal(STDERR_FILENO),
          .outIsTerminal = !standardClosed[STDOUT_FILENO] && isatty(STDOUT_FILENO) == 1,
          .errColumns = [] { return cli::TerminalColumns(STDERR_FILENO); },
          .outFailure = [&outBuffer] { return outBuffer.Failure(); },
          .demoImages = DemoImagesFor(&getenv),
      },
      {argv + 1, argv + argc});
}
