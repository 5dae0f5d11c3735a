#pragma once

#include <string>

#include "app/ui_services.h"
#include "cli/output/console.h"
#include "device/driver_port.h"

namespace vexo::cli {

// The driver as --verbose shows it: each channel opened and each request
// sent, with its code, its place on the device (a control transfer's
// request, value and index), its length, its result and the time it took
// by the platform's clock, one line on standard error after it completed.
// A wait for a device that does not answer is then a line that ends in its
// time-out rather than silence. When not enabled it only passes everything
// on.
class RequestTrace final : public DriverPort {
 public:
  RequestTrace(DriverPort& platform, const Clock& clock, Console& console, bool enabled)
      : platform_(platform), clock_(clock), console_(console), enabled_(enabled) {}

  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  bool LastOpenDenied() const override { return platform_.LastOpenDenied(); }
  void CloseChannel(DriverHandle handle) override;
  std::string ChannelText(const std::string& name) const override {
    return platform_.ChannelText(name);
  }
  void SetRequestTimeLimit(std::uint32_t ms) override { platform_.SetRequestTimeLimit(ms); }

 private:
  DriverPort& platform_;
  const Clock& clock_;
  Console& console_;
  bool enabled_;
};

// One request's line of the trace; `setup` is the request's input when it
// is a control transfer's (its first 8 bytes), else null.
std::string RequestLine(std::uint32_t code, const std::uint8_t* setup, std::uint32_t inputSize,
                        std::uint32_t outputSize, bool ok, std::uint32_t bytesReturned,
                        std::uint64_t ms);

}  // namespace vexo::cli
