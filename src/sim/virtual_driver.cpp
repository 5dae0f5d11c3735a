/*
 * Emulates the kernel driver's I/O control surface over the VirtualBus. OpenChannel binds a handle
 * to a present device's instance and presence serial. IoControl checks the handle, the code and
 * planned failures, then Dispatch checks buffer sizes and answers each function. Transfer relays
 * control transfers to the device and reports restarts and vanishing back to the bus. Every open,
 * close and I/O control is appended to records_.
 */
#include "sim/virtual_driver.h"

#include <algorithm>
#include <cstring>

#include "device/byte_order.h"
#include "device/driver_functions.h"

namespace vexo {

namespace {

namespace fn = driver_function;

// The smallest buffers each function accepts; 0 means none is needed.
struct BufferNeeds {
  std::uint32_t input;
  std::uint32_t output;
};

// An unknown function yields no needs, which Dispatch treats as failure.
std::optional<BufferNeeds> NeedsOf(std::uint32_t function) {
  switch (function) {
    case fn::kQuery0:
    case fn::kQuery1:
      return BufferNeeds{0, kOpenQueryReplySize};
    case fn::kControlTransfer:
      return BufferNeeds{kSetupPacketSize, kSetupPacketSize};
    case fn::kStatusFlags:
      return BufferNeeds{0, kStatusReplySize};
    case fn::kPrepareFlashAccess:
    case fn::kShareFlashAccess:
      return BufferNeeds{0, 0};
    case fn::kFlashAccessHolders:
      return BufferNeeds{0, kHoldersReplySize};
    case fn::kDeviceDescriptor:
      return BufferNeeds{kDescriptorSize, kDescriptorSize};
    case fn::kQuery39:
      return BufferNeeds{0, kQuery39ReplySize};
    case fn::kDriverVersion:
      return BufferNeeds{0, kDriverVersionSize};
    case fn::kParameterQuery:
      return BufferNeeds{kParameterQuerySize, kParameterQuerySize};
    default:
      return std::nullopt;
  }
}

// The standard device descriptor after bLength and bDescriptorType.
void FillDescriptor(const VirtualDevice& device, std::uint8_t* out) {
  // The whole descriptor is zeroed first, so any byte not set below reads 0.
  std::memset(out, 0, kDescriptorSize);
  StoreLe16(out + 0, 0x0200);  // bcdUSB
  out[2] = 0xEF;               // class: miscellaneous (an audio interface with several functions)
  out[3] = 0x02;               // subclass
  out[4] = 0x01;               // protocol: interface association
  out[5] = 64;                 // bMaxPacketSize0
  StoreLe16(out + kDescriptorVendorOffset, device.Vendor());
  StoreLe16(out + kDescriptorProductOffset, device.Product());
  StoreLe16(out + kDescriptorReleaseOffset, device.Release());
  out[12] = 1;  // iManufacturer
  out[13] = 2;  // iProduct
  out[14] = 0;  // iSerialNumber
  out[15] = 1;  // bNumConfigurations
}

}  // namespace

DriverHandle VirtualDriver::OpenChannel(const std::string& name) {
  DriverRecord record;
  record.op = DriverOp::kOpen;
  const std::string suffix = kFirmwareUpdateSuffix;
  DriverHandle handle = kInvalidDriverHandle;
  lastOpenDenied_ = false;
  // The name must be a non-empty interface path followed by the suffix, and the path part must
  // belong to a present device.
  if (!failOpen_ && name.size() > suffix.size() && name.ends_with(suffix)) {
    const std::uint32_t instance =
        bus_.PresentInstance(name.substr(0, name.size() - suffix.size()));
    // Marks a denial only when the device exists, so a denied open can be told apart from a
    // missing device.
    lastOpenDenied_ = instance != 0 && denyOpen_;
    if (instance != 0 && !denyOpen_) {
      handle = nextHandle_++;
      // The serial taken here ties the channel to this stay of the device on the bus.
      channels_[handle] = {instance, bus_.PresenceSerial(instance)};
      record.deviceInstance = instance;
    }
  }
  record.succeeded = handle != kInvalidDriverHandle;
  records_.push_back(record);
  return handle;
}

void VirtualDriver::CloseChannel(DriverHandle handle) {
  DriverRecord record;
  record.op = DriverOp::kClose;
  const auto channel = channels_.find(handle);
  if (channel != channels_.end()) {
    record.deviceInstance = channel->second.deviceInstance;
    record.succeeded = true;
    channels_.erase(channel);
  }
  records_.push_back(record);
}

bool VirtualDriver::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                              std::uint32_t inputSize, std::uint32_t outputSize,
                              std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  DriverRecord record;  // an I/O control request
  // Function numbers step by 4 from DriverCode(0): DriverCode(0) + 20 is function 5.
  record.function = (code - DriverCode(0)) / 4;
  record.inputSize = inputSize;
  record.outputSize = outputSize;
  // The parameter is read only when at least 4 input bytes exist.
  if (record.function == fn::kParameterQuery && buffer != nullptr && inputSize >= 4) {
    record.parameter = LoadLe32(buffer);
  }
  const auto channel = channels_.find(handle);
  VirtualDevice* device = nullptr;
  if (channel != channels_.end()) {
    record.deviceInstance = channel->second.deviceInstance;
    // A channel opened before the device left does not reach it after its return.
    if (bus_.PresenceSerial(channel->second.deviceInstance) == channel->second.presence) {
      // After the device returns, its serial differs, so device stays null and the request fails.
      device = bus_.FindPresent(channel->second.deviceInstance);
    }
  }
  const bool validCode = code >= DriverCode(0) && (code - DriverCode(0)) % 4 == 0;
  // A planned failure is consumed only for requests that would otherwise reach a present device
  // with a valid code.
  if (device != nullptr && validCode && !TakeFailure(record.function)) {
    record.succeeded =
        Dispatch(*device, record.function, buffer, inputSize, outputSize, bytesReturned, record);
  }
  // A failed request never reports bytes, even if a handler set some first.
  if (!record.succeeded) bytesReturned = 0;
  records_.push_back(record);
  return record.succeeded;
}

void VirtualDriver::ClearFaults() {
  failOpen_ = false;
  denyOpen_ = false;
  failures_.clear();
  version_ = kDefaultVersion;
  statusFlags_ = 0;
  holder_ = FlashHolder::kNobody;
}

bool VirtualDriver::TakeFailure(std::uint32_t function) {
  const auto failure = failures_.find(function);
  if (failure == failures_.end()) return false;
  if (failure->second != kEveryTime && --failure->second <= 0) failures_.erase(failure);
  return true;
}

bool VirtualDriver::Dispatch(VirtualDevice& device, std::uint32_t function, std::uint8_t* buffer,
                             std::uint32_t inputSize, std::uint32_t outputSize,
                             std::uint32_t& bytesReturned, DriverRecord& record) {
  const std::optional<BufferNeeds> needs = NeedsOf(function);
  // Buffers smaller than the function needs fail; larger ones are accepted.
  if (!needs || inputSize < needs->input || outputSize < needs->output) return false;
  // A null buffer is accepted only for functions that need no buffer at all.
  if ((needs->input > 0 || needs->output > 0) && buffer == nullptr) return false;
  switch (function) {
    case fn::kControlTransfer:
      return Transfer(device, buffer, inputSize, outputSize, bytesReturned, record);
    case fn::kStatusFlags:
      std::memset(buffer, 0, kStatusReplySize);
      StoreLe32(buffer, statusFlags_);
      bytesReturned = kStatusReplySize;
      return true;
    case fn::kPrepareFlashAccess:
      return holder_ == FlashHolder::kNobody;
    case fn::kShareFlashAccess:
      // Sharing fails while the procedure holds flash, and it consumes a failure planned for
      // prepare access.
      return holder_ != FlashHolder::kProcedure && !TakeFailure(fn::kPrepareFlashAccess);
    case fn::kFlashAccessHolders: {
      // Looks at planned failures without consuming them, so the holder count agrees with whether
      // sharing would succeed.
      const bool looksOnly =
          holder_ != FlashHolder::kProcedure && !failures_.contains(fn::kPrepareFlashAccess);
      StoreLe32(buffer, looksOnly ? 1 : 0);
      bytesReturned = kHoldersReplySize;
      return true;
    }
    case fn::kDeviceDescriptor:
      FillDescriptor(device, buffer);
      bytesReturned = kDescriptorSize;
      return true;
    case fn::kDriverVersion:
      StoreLe32(buffer, version_);
      bytesReturned = kDriverVersionSize;
      return true;
    case fn::kParameterQuery:
      // The parameter number stays; the value is all zeros.
      std::memset(buffer + 4, 0, kParameterQuerySize - 4);
      bytesReturned = kParameterQuerySize;
      return true;
    default:  // functions 0, 1 and 39
      std::memset(buffer, 0, needs->output);
      bytesReturned = needs->output;
      return true;
  }
}

bool VirtualDriver::Transfer(VirtualDevice& device, std::uint8_t* buffer, std::uint32_t inputSize,
                             std::uint32_t outputSize, std::uint32_t& bytesReturned,
                             DriverRecord& record) {
  const SetupPacket setup = SetupPacket::Decode(buffer);
  record.setup = setup;
  // Both sizes must equal the setup packet plus wLength exactly: with wLength 64, input and output
  // must each be kSetupPacketSize + 64.
  const std::uint32_t size = kSetupPacketSize + setup.length;
  if (inputSize != size || outputSize != size) return false;
  const ControlResult result =
      device.HandleControl(setup, std::span<std::uint8_t>(buffer + kSetupPacketSize, setup.length));
  switch (result.status) {
    case ControlStatus::kDone:
      // An IN transfer returns the setup packet plus the bytes answered; an OUT transfer returns
      // only the count the device took.
      bytesReturned = setup.IsIn() ? kSetupPacketSize + result.length : result.length;
      return true;
    case ControlStatus::kRestarting:
      // The accepted restart succeeds with no bytes while the device leaves the bus for its return
      // delay.
      bus_.LeaveForRestart(device);
      return true;
    case ControlStatus::kVanished:
      // A vanished device is unplugged, so it does not come back on its own.
      bus_.Unplug(device);
      return false;
    case ControlStatus::kStall:
      return false;
    case ControlStatus::kNoAnswer:  // the time limit ends the wait
      // Sleeps the shorter of the two limits on the clock, when one is set, before failing.
      if (clock_ != nullptr) clock_->SleepMs(std::min(kOwnTimeLimitMs, requestLimitMs_));
      return false;
  }
  return false;
}

}  // namespace vexo
