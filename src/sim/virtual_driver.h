#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/ui_services.h"
#include "device/driver_port.h"
#include "sim/virtual_bus.h"
#include "sim/virtual_device.h"

namespace vexo {

enum class DriverOp { kOpen, kIoControl, kClose };

// Who else, another process, holds the devices' claim.
enum class FlashHolder { kNobody, kLooks, kProcedure };

// One thing the driver received.
struct DriverRecord {
  DriverOp op = DriverOp::kIoControl;
  std::uint32_t deviceInstance = 0;  // 0 when the name or handle reached no device
  std::uint32_t function = 0;        // kIoControl: the function of the request code
  std::uint32_t inputSize = 0;       // kIoControl: the sizes the request named
  std::uint32_t outputSize = 0;
  std::optional<std::uint32_t> parameter;  // parameter queries: the parameter number
  std::optional<SetupPacket> setup;        // control transfers: the setup packet as sent
  bool succeeded = false;
};

// The maker's driver over the devices of a virtual bus: the function table
// of the firmware-update channel.
//
// Replies: functions 0, 1, 39 and the parameter query (52) answer zeros;
// 2 carries a control transfer to the device and reports 8 + the data bytes
// received for IN, the data bytes taken for OUT; 14 the status flags; 37
// grants flash access; 38 the descriptor data; 41 the driver version word;
// the updater's own 0x800 (a look's shared claim) and 0x801 (who holds the
// claim), as the Linux driver answers them. A failure of 37 that a knob
// sets stands for another updater's procedure holding the device: it
// refuses a look's claim too (and takes one of the failures), and 0x801
// tells a procedure while one is set. A
// request with buffers smaller than its function needs fails, as does any
// request on a channel whose device has left the bus since it was opened.
class VirtualDriver final : public DriverPort {
 public:
  static constexpr std::uint32_t kDefaultVersion = 0x02090C00;  // 2.9.12.0
  static constexpr std::uint32_t kOwnTimeLimitMs = 5000;

  explicit VirtualDriver(VirtualBus& bus) : bus_(bus) {}

  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  void CloseChannel(DriverHandle handle) override;
  bool LastOpenDenied() const override { return lastOpenDenied_; }

  // Knobs.
  void FailOpen(bool fail) { failOpen_ = fail; }
  // Opens of a present device are denied to this user, as without permission.
  void DenyOpen(bool deny) { denyOpen_ = deny; }
  // Requests of this function fail, `times` times or every time.
  void FailFunction(std::uint32_t function, int times = kEveryTime) { failures_[function] = times; }
  void SetDriverVersion(std::uint32_t word) { version_ = word; }  // e.g. an old driver
  void SetStatusFlags(std::uint32_t flags) { statusFlags_ = flags; }
  // Another process's claim on every device, until changed.
  void HoldFlashAccess(FlashHolder holder) { holder_ = holder; }
  // A request that gets no answer then takes its time limit on `clock` (the
  // driver's own 5 s, or the shorter one set); without a clock it fails at
  // once. `clock` outlives the driver.
  void SpendTimeOn(Clock& clock) { clock_ = &clock; }
  void SetRequestTimeLimit(std::uint32_t ms) override { requestLimitMs_ = ms; }
  void ClearFaults();

  const std::vector<DriverRecord>& Records() const { return records_; }
  void ClearRecords() { records_.clear(); }
  // Channels opened and not yet closed.
  std::size_t OpenChannels() const { return channels_.size(); }

 private:
  struct Channel {
    std::uint32_t deviceInstance = 0;
    std::uint64_t presence = 0;
  };

  bool TakeFailure(std::uint32_t function);
  bool denyOpen_ = false;
  bool lastOpenDenied_ = false;
  bool Dispatch(VirtualDevice& device, std::uint32_t function, std::uint8_t* buffer,
                std::uint32_t inputSize, std::uint32_t outputSize, std::uint32_t& bytesReturned,
                DriverRecord& record);
  bool Transfer(VirtualDevice& device, std::uint8_t* buffer, std::uint32_t inputSize,
                std::uint32_t outputSize, std::uint32_t& bytesReturned, DriverRecord& record);

  VirtualBus& bus_;
  std::map<DriverHandle, Channel> channels_;
  DriverHandle nextHandle_ = 0x100;
  bool failOpen_ = false;
  std::map<std::uint32_t, int> failures_;
  std::uint32_t version_ = kDefaultVersion;
  std::uint32_t statusFlags_ = 0;
  FlashHolder holder_ = FlashHolder::kNobody;
  std::vector<DriverRecord> records_;
  Clock* clock_ = nullptr;
  std::uint32_t requestLimitMs_ = kNoRequestTimeLimit;
};

}  // namespace vexo
