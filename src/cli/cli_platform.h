#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/marker_store.h"
#include "history/update_history.h"
#include "app/ui_services.h"
#include "cli/options/cli_options.h"
#include "device/driver_port.h"
#include "device/interface_enumerator.h"
#include "image/demo_images.h"
#include "image/executable_path.h"
#include "image/file_access.h"

namespace vexo::cli {

class SharedMarker;

// Device-node change notices, waited for instead of a window's messages.
//
// Contract: WaitForChange blocks for at most `ms` milliseconds (0: does not
// block) until a notice arrives, consumes every notice waiting and answers
// whether there was any. A signal may end the wait early; it then answers
// false. Never throws.
class DeviceNotices {
 public:
  virtual ~DeviceNotices() = default;
  virtual bool WaitForChange(std::uint32_t ms) = 0;
};

// What the platform knows about a present device interface beyond the
// driver's view of it.
//
// Contract: Locate answers the bus number and address of the interface's
// device, or nothing when the path does not tell. MayOpen answers whether
// this user may open the device for updates; when not, `fix` receives a
// plain sentence on how to grant the access. Neither blocks on the device
// or throws.
class DeviceSite {
 public:
  virtual ~DeviceSite() = default;
  virtual std::optional<DeviceLocation> Locate(const InterfaceInfo& info) const = 0;
  virtual bool MayOpen(const InterfaceInfo& info, std::string& fix) const = 0;
  // Where the device is plugged in, as a name that stays the same when the
  // device restarts and comes back at a new address (the USB port path,
  // "1-2.3", on Linux); empty when the platform cannot tell. Never blocks on
  // the device. Default: what the enumeration that listed it read.
  virtual std::string PortPath(const InterfaceInfo& info) const { return info.port; }
  // The serial number the device reports, empty when it reports none.
  // Default: what the enumeration that listed it read.
  virtual std::string SerialNumber(const InterfaceInfo& info) const { return info.serial; }
};

// The ports of one device's run when several devices run at once, each on
// a thread of its own: its driver, its view of the interfaces, its notices,
// its clock and its site, none shared with another device's run. The
// object lives as long as that run.
class DevicePorts {
 public:
  virtual ~DevicePorts() = default;
  virtual DriverPort& Driver() = 0;
  virtual InterfaceEnumerator& Enumerator() = 0;
  virtual DeviceNotices& Notices() = 0;
  virtual Clock& DeviceClock() = 0;
  virtual DeviceSite& Site() = 0;
};

// Everything the tool takes from the platform. The referenced objects
// outlive the tool's run.
struct CliPlatform {
  DriverPort& driver;
  InterfaceEnumerator& enumerator;
  DeviceNotices& notices;
  DeviceSite& site;
  MarkerStore& markers;
  Clock& clock;
  const ExecutablePath& executable;
  FileAccess& files;  // image files and backups
  // The number the instance counter gave this process.
  std::function<bool(std::int32_t&)> getInstanceNumber;
  // Why this process could not be counted among the running updaters (the
  // place where they are counted was refused), naming that place; empty
  // when nothing is known against it. Asked only when the number is 0.
  // Unset: nothing is known.
  std::function<std::string()> counterProblem = {};
  // Whether the user asked to interrupt (Ctrl-C); stays true once raised.
  std::function<bool()> interrupted;
  std::ostream& out;
  std::ostream& err;
  bool errIsTerminal = false;  // progress is drawn as a bar only on a terminal
  bool outIsTerminal = false;  // binary data (backup -) is not written to a terminal
  // The width of that terminal in columns now (it follows a resize); 0 when
  // unknown. Unset: 80.
  std::function<int()> errColumns = {};
  // Why the system cannot open `path` (a regular file) for reading, in its
  // own words; empty when it can. Unset: no reason is known.
  std::function<std::string(const std::filesystem::path&)> openFailure = {};
  // Why standard output could not be written (the system's words); empty
  // while it could. Unset: no reason is known.
  std::function<std::string()> outFailure = {};
  // Makes `out` carry bytes as they are from now on (Windows translates line
  // ends in text mode); null where it always does.
  std::function<void()> makeOutBinary = nullptr;
  // Makes the ports of one device's run among several (`device` as the
  // enumerator above lists it). Called on the thread that will use them.
  // Unset (or null answered): the devices run one after the other on the
  // ports above.
  std::function<std::unique_ptr<DevicePorts>(const InterfaceInfo& device)> devicePorts = {};
  // Where a progress bar is drawn instead of on `err` (a device's line
  // among several); unset: on `err`. Called on the drawing thread.
  std::function<void(const std::string& line)> drawBar = {};
  // The running marker as the tool's runs and other tool processes share it;
  // null: each run writes `markers` as it likes.
  SharedMarker* sharedMarker = nullptr;
  // This user's update history; null: nothing is recorded or shown.
  HistoryStore* history = nullptr;
  // Now, in milliseconds since 1970-01-01 00:00 UTC, for the history's
  // records. Unset: the system's clock.
  std::function<std::int64_t()> wallClockMs = {};
  // Demo images are listed and written only where every device is emulated.
  DemoImages demoImages = DemoImages::kRefused;
};

}  // namespace vexo::cli
