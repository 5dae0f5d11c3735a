#pragma once

#include <memory>

#include "cli/cli_platform.h"

namespace vexo::cli {

// The ports of one device's run as an edition makes them from its own types:
// its device notices, its view of the interfaces, its driver, its clock and
// its site. Made with no arguments, or with what the notices and the view
// are made from (the process's shared notices and survey on Linux). The
// process's own run uses one, as each device's run among several does.
template <class NoticesType, class EnumeratorType, class DriverType, class ClockType, class SiteType>
class EditionDevicePorts final : public DevicePorts {
 public:
  EditionDevicePorts() = default;
  template <class NoticeSource, class InterfaceSource>
  EditionDevicePorts(NoticeSource& notices, InterfaceSource& interfaces)
      : notices_(notices), enumerator_(interfaces) {}

  DriverPort& Driver() override { return driver_; }
  InterfaceEnumerator& Enumerator() override { return enumerator_; }
  DeviceNotices& Notices() override { return notices_; }
  Clock& DeviceClock() override { return clock_; }
  DeviceSite& Site() override { return site_; }

 private:
  NoticesType notices_;
  EnumeratorType enumerator_;
  DriverType driver_;
  ClockType clock_;
  SiteType site_;
};

// Makes the ports of each device's run among several, all from the same
// `sources` (which outlive the runs).
template <class Ports, class... Sources>
auto PortsOfEachDevice(Sources&... sources) {
  return [&sources...](const InterfaceInfo&) -> std::unique_ptr<DevicePorts> {
    return std::make_unique<Ports>(sources...);
  };
}

}  // namespace vexo::cli
