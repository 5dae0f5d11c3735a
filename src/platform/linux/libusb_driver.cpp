#include "platform/linux/libusb_driver.h"

#include <fcntl.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "platform/linux/audio_stream_probe.h"
#include "platform/linux/usb_node_list.h"

namespace vexo {
namespace {

namespace fn = driver_function;

std::optional<std::uint32_t> ParseDecimal(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct BusAddress {
  std::uint32_t bus = 0;
  std::uint32_t address = 0;
};

// The bus number and address named by a usbfs node /dev/bus/usb/BBB/DDD.
std::optional<BusAddress> ParseUsbfsNode(std::string_view devnode) {
  constexpr std::string_view kPrefix = "/dev/bus/usb/";
  if (!devnode.starts_with(kPrefix)) return std::nullopt;
  devnode.remove_prefix(kPrefix.size());
  std::size_t slash = devnode.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto bus = ParseDecimal(devnode.substr(0, slash));
  auto address = ParseDecimal(devnode.substr(slash + 1));
  if (!bus || !address) return std::nullopt;
  return BusAddress{*bus, *address};
}

// The standard device descriptor after bLength and bDescriptorType, in
// USB order, little-endian.
void EncodeDescriptorData(const libusb_device_descriptor& d, std::uint8_t* out) {
  StoreLe16(out + 0, d.bcdUSB);
  out[2] = d.bDeviceClass;
  out[3] = d.bDeviceSubClass;
  out[4] = d.bDeviceProtocol;
  out[5] = d.bMaxPacketSize0;
  StoreLe16(out + 6, d.idVendor);
  StoreLe16(out + 8, d.idProduct);
  StoreLe16(out + 10, d.bcdDevice);
  out[12] = d.iManufacturer;
  out[13] = d.iProduct;
  out[14] = d.iSerialNumber;
  out[15] = d.bNumConfigurations;
}

}  // namespace

LibusbDriverOptions DefaultLibusbDriverOptions() { return LibusbDriverOptions{}; }

LibusbDriver::LibusbDriver(LibusbDriverOptions options)
    : options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : realTime_),
      udev_(udev_new()) {
  if (libusb_init(&context_) == LIBUSB_SUCCESS) return;
  // libusb could not start its own watch of the devices (a sandbox or a
  // container without netlink): without it, it still works on a node that
  // the updater found itself and opened (WrapUsbDevice).
  context_ = nullptr;
  if (libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY) == LIBUSB_SUCCESS &&
      libusb_init(&context_) == LIBUSB_SUCCESS) {
    discovers_ = false;
  } else {
    context_ = nullptr;
  }
}

LibusbDriver::~LibusbDriver() {
  for (auto& [handle, channel] : channels_) {
    libusb_close(channel->usb);
    if (channel->wrappedFd >= 0) close(channel->wrappedFd);
  }
  channels_.clear();
  if (context_ != nullptr) libusb_exit(context_);
}

LibusbDriver::ListOpen LibusbDriver::OpenUsbDevice(const std::string& devnode,
                                                   libusb_device_handle*& opened) {
  opened = nullptr;
  auto wanted = ParseUsbfsNode(devnode);
  if (context_ == nullptr || !wanted) return ListOpen::kFailed;
  libusb_device** list = nullptr;
  ssize_t count = libusb_get_device_list(context_, &list);
  if (count < 0) return ListOpen::kFailed;
  ListOpen result = ListOpen::kNotListed;
  for (ssize_t i = 0; i < count; ++i) {
    if (libusb_get_bus_number(list[i]) == wanted->bus &&
        libusb_get_device_address(list[i]) == wanted->address) {
      const int opening = libusb_open(list[i], &opened);
      result = opening == LIBUSB_SUCCESS       ? ListOpen::kOpened
               : opening == LIBUSB_ERROR_ACCESS ? ListOpen::kDenied
                                                : ListOpen::kFailed;
      if (result != ListOpen::kOpened) opened = nullptr;
      break;
    }
  }
  libusb_free_device_list(list, 1);
  return result;
}

// libusb learns of a new device on its own event thread, so a device whose
// udev notice has just arrived may not be in its list for some milliseconds.
// Waiting a bounded while for it keeps a returning device from being
// rejected; a node that never shows up fails after the limit. The limit is
// kept on the clock's time, not counted in pauses, so that it is never
// shorter than its length whatever the pauses last, and the last look comes
// after it. Only that case waits: a node that is gone, a device refused to
// this user or a failed open ends the look at once.
libusb_device_handle* LibusbDriver::FindAndOpen(const std::string& devnode) {
  if (access(devnode.c_str(), F_OK) != 0) return nullptr;  // gone: no wait
  // Whole milliseconds: more than kListWaitMs of them apart is more than
  // kListWaitMs of real time.
  const std::uint64_t start = clock_.NowMs();
  libusb_device_handle* opened = nullptr;
  for (;;) {
    const bool lastLook =
        clock_.NowMs() - start > std::min<std::uint64_t>(kListWaitMs, requestLimitMs_);
    const ListOpen result = OpenUsbDevice(devnode, opened);
    if (result == ListOpen::kDenied) lastOpenDenied_ = true;
    if (result != ListOpen::kNotListed || lastLook) return opened;
    clock_.SleepMs(kListRetryMs);
  }
}

// When libusb's list never shows the node (a libusb without hot-plug
// support, or one started without device discovery), libusb can still work
// on the node itself.
libusb_device_handle* LibusbDriver::WrapUsbDevice(const std::string& devnode, int& fd) {
  if (context_ == nullptr || !ParseUsbfsNode(devnode)) return nullptr;
  fd = open(devnode.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) lastOpenDenied_ = true;
    return nullptr;
  }
  libusb_device_handle* opened = nullptr;
  if (libusb_wrap_sys_device(context_, static_cast<intptr_t>(fd), &opened) != LIBUSB_SUCCESS) {
    close(fd);
    fd = -1;
    return nullptr;
  }
  return opened;
}

DriverHandle LibusbDriver::OpenChannel(const std::string& name) {
  lastOpenDenied_ = false;
  std::string_view suffix = kFirmwareUpdateSuffix;
  if (name.size() <= suffix.size() || !std::string_view(name).ends_with(suffix)) {
    return kInvalidDriverHandle;
  }
  auto channel = std::make_unique<Channel>();
  channel->devnode = name.substr(0, name.size() - suffix.size());
  if (discovers_) channel->usb = FindAndOpen(channel->devnode);
  if (channel->usb == nullptr && !lastOpenDenied_) {
    channel->usb = WrapUsbDevice(channel->devnode, channel->wrappedFd);
  }
  if (channel->usb == nullptr) return kInvalidDriverHandle;
  DriverHandle handle = nextHandle_++;
  channels_.emplace(handle, std::move(channel));
  return handle;
}

std::string LibusbDriver::ChannelText(const std::string& name) const {
  const std::string_view suffix = kFirmwareUpdateSuffix;
  if (name.size() > suffix.size() && std::string_view(name).ends_with(suffix)) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name;
}

void LibusbDriver::CloseChannel(DriverHandle handle) {
  auto found = channels_.find(handle);
  if (found == channels_.end()) return;
  libusb_close(found->second->usb);
  if (found->second->wrappedFd >= 0) close(found->second->wrappedFd);
  channels_.erase(found);  // releases the flash claim with the channel
}

bool LibusbDriver::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                             std::uint32_t inputSize, std::uint32_t outputSize,
                             std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  auto found = channels_.find(handle);
  if (found == channels_.end()) return false;
  if (buffer == nullptr && (inputSize != 0 || outputSize != 0)) return false;
  Channel& channel = *found->second;
  switch (code) {
    case DriverCode(fn::kQuery0):
    case DriverCode(fn::kQuery1):
    case DriverCode(fn::kQuery39):
    case DriverCode(fn::kParameterQuery):
      // Queries of the audio driver that the updater does not read.
      if (outputSize != 0) std::memset(buffer, 0, outputSize);
      bytesReturned = outputSize;
      return true;
    case DriverCode(fn::kControlTransfer):
      return SendControlTransfer(channel, buffer, inputSize, outputSize, bytesReturned);
    case DriverCode(fn::kStatusFlags):
      // No stream runs through this layer, so there is never a status flag.
      if (outputSize < kStatusReplySize) return false;
      std::memset(buffer, 0, kStatusReplySize);
      bytesReturned = kStatusReplySize;
      return true;
    case DriverCode(fn::kPrepareFlashAccess):
      return GrantFlashAccess(channel, false);
    case DriverCode(fn::kShareFlashAccess):
      return GrantFlashAccess(channel, true);
    case DriverCode(fn::kFlashAccessHolders):
      return TellFlashHolders(channel, buffer, outputSize, bytesReturned);
    case DriverCode(fn::kDeviceDescriptor):
      return ReadDeviceDescriptor(channel, buffer, outputSize, bytesReturned);
    case DriverCode(fn::kDriverVersion):
      if (outputSize < kDriverVersionSize) return false;
      StoreLe32(buffer, kLibusbDriverVersion);
      bytesReturned = kDriverVersionSize;
      return true;
    default:
      return false;
  }
}

bool LibusbDriver::SendControlTransfer(Channel& channel, std::uint8_t* buffer,
                                       std::uint32_t inputSize, std::uint32_t outputSize,
                                       std::uint32_t& bytesReturned) {
  if (inputSize < kSetupPacketSize) return false;
  const std::uint8_t requestType = buffer[0];
  const std::uint8_t request = buffer[1];
  const std::uint16_t value = LoadLe16(buffer + 2);
  const std::uint16_t index = LoadLe16(buffer + 4);
  const std::uint16_t length = LoadLe16(buffer + 6);
  const bool isIn = (requestType & LIBUSB_ENDPOINT_IN) != 0;
  // The data stage must fit the caller's buffer: its input for OUT, its
  // output for IN.
  if ((isIn ? outputSize : inputSize) < kSetupPacketSize + length) return false;
  // libusb takes 0 for no limit at all: the shortest limit it has is 1 ms.
  const unsigned timeoutMs =
      std::max(1u, std::min<unsigned>(options_.transferTimeoutMs, requestLimitMs_));
  int result = libusb_control_transfer(channel.usb, requestType, request, value, index,
                                       buffer + kSetupPacketSize, length, timeoutMs);
  if (result < 0) return false;
  // Never more than the output buffer holds (an OUT caller may pass less).
  bytesReturned = std::min(outputSize, kSetupPacketSize + (isIn ? static_cast<std::uint32_t>(result)
                                                                : std::uint32_t{length}));
  return true;
}

bool LibusbDriver::ReadDeviceDescriptor(Channel& channel, std::uint8_t* buffer,
                                        std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  if (outputSize < kDescriptorSize) return false;
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(libusb_get_device(channel.usb), &descriptor) != LIBUSB_SUCCESS) {
    return false;
  }
  EncodeDescriptorData(descriptor, buffer);
  bytesReturned = kDescriptorSize;
  return true;
}

bool LibusbDriver::AudioPlays(const Channel& channel) {
  std::vector<int> cards;
  if (auto node = FindUsbNodeByDevnode(udev_.get(), channel.devnode)) {
    cards = ListSoundCardsUnder(udev_.get(), node->syspath);
  }
  return IsAudioStreamOpen(options_.asoundRoot, cards);
}

bool LibusbDriver::GrantFlashAccess(Channel& channel, bool shared) {
  const bool wasHeld = channel.flashLock.IsHeld();
  if (!channel.flashLock.Acquire(channel.devnode, shared)) {
    return false;
  }
  if (!AudioPlays(channel)) return true;
  // A claim granted earlier stays until the channel closes; a new one that
  // is refused is not kept.
  if (!wasHeld) channel.flashLock.Release();
  return false;
}

bool LibusbDriver::TellFlashHolders(Channel& channel, std::uint8_t* buffer,
                                    std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  if (outputSize < kHoldersReplySize) return false;
  const bool looksOnly =
      FlashAccessLock::NoneHoldsAlone(channel.devnode) && !AudioPlays(channel);
  StoreLe32(buffer, looksOnly ? 1 : 0);
  bytesReturned = kHoldersReplySize;
  return true;
}

}  // namespace vexo
