// Opens a device node through the Linux driver layer as whichever user runs
// it, and with "claim" also asks for flash access; prints the outcome on one
// line: "opened", "denied" or "failed", the number of waits for libusb's
// list ("waits=N"), then "granted" or "refused" for a claim. Run as another
// user, under the emulation's preload library, by the tests.
//
//   vexo_driver_user_probe open|claim DEVNODE

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/linux/libusb_driver.h"

namespace {

// Counts the waits instead of waiting; its time passes only by them.
class CountingClock final : public vexo::Clock {
 public:
  int waits = 0;
  void SleepMs(std::uint32_t ms) override {
    ++waits;
    nowMs_ += ms;
  }
  std::uint64_t NowMs() const override { return nowMs_; }

 private:
  std::uint64_t nowMs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool claim = std::strcmp(argv[1], "claim") == 0;
  CountingClock clock;
  vexo::LibusbDriverOptions options;
  options.clock = &clock;
  vexo::LibusbDriver driver(options);
  const vexo::DriverHandle handle = driver.OpenChannel(std::string(argv[2]) + vexo::kFirmwareUpdateSuffix);
  const bool opened = handle != vexo::kInvalidDriverHandle;
  std::printf("%s waits=%d", opened ? "opened" : driver.LastOpenDenied() ? "denied" : "failed",
              clock.waits);
  if (opened && claim) {
    std::uint32_t returned = 0;
    const bool granted =
        driver.IoControl(handle, vexo::DriverCode(37), nullptr, 0, 0, returned);
    std::printf(" %s", granted ? "granted" : "refused");
  }
  std::printf("\n");
  if (opened) driver.CloseChannel(handle);
  return 0;
}
