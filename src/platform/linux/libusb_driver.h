#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "device/driver_port.h"
#include "platform/linux/flash_access_lock.h"
#include "platform/linux/steady_clock.h"
#include "platform/linux/udev_ptr.h"

struct libusb_context;
struct libusb_device_handle;

namespace vexo {

// The interface level this layer answers to the driver version query:
// 2.9.12.0, the level the updater requires.
inline constexpr std::uint32_t kLibusbDriverVersion = 0x02090C00;

struct LibusbDriverOptions {
  std::filesystem::path asoundRoot = "/proc/asound";  // ALSA's proc files
  unsigned transferTimeoutMs = 5000;                  // a mute device fails, never freezes
  Clock* clock = nullptr;  // paces the wait for libusb's list; null: real time
};

// The system's ALSA proc folder and the usual time limit.
LibusbDriverOptions DefaultLibusbDriverOptions();

// Stands in for the maker's driver on Linux: answers the driver's function
// table for a device of the family through libusb. A channel name is the
// device's usbfs node followed by the namespace suffix
// ("/dev/bus/usb/001/002\FW_UPDATE").
//
// Functions: 2 one control transfer (setup packet in bytes 0 to 7, data
// after it; IN returns 8 + received, OUT 8 + length); 14 no status flags;
// 37 flash access, refused while another process (of any user) holds the
// device for an update or a look or while an audio stream of the device is
// open; 0x800 a look's flash access, shared with other looks' (refused while
// an update holds it or audio plays); 0x801 who holds it (1: looks only or
// nobody, 0: an update or audio); 38 the device
// descriptor after bLength and bDescriptorType; 41 kLibusbDriverVersion;
// 0, 1, 39, 52 zero-filled replies. Any other function fails.
// A node that udev lists but libusb does not yet is waited for a second
// (libusb learns of new devices on a thread of its own); a node that is
// listed but refused, or a libusb that could not start, fails at once.
// Where libusb cannot watch the devices itself (no netlink), it is started
// without device discovery and works on the node the updater opened.
// Used on one thread; never logs.
class LibusbDriver final : public DriverPort {
 public:
  explicit LibusbDriver(LibusbDriverOptions options = DefaultLibusbDriverOptions());
  ~LibusbDriver() override;
  LibusbDriver(const LibusbDriver&) = delete;
  LibusbDriver& operator=(const LibusbDriver&) = delete;

  DriverHandle OpenChannel(const std::string& name) override;
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override;
  void CloseChannel(DriverHandle handle) override;
  // An open is denied when libusb or the node itself refuses this user.
  bool LastOpenDenied() const override { return lastOpenDenied_; }
  // The device node: the suffix only keeps the maker's driver's form.
  std::string ChannelText(const std::string& name) const override;
  // Shortens the transfers' time limit (and the wait for libusb's list).
  void SetRequestTimeLimit(std::uint32_t ms) override { requestLimitMs_ = ms; }

 private:
  struct Channel {
    libusb_device_handle* usb = nullptr;
    int wrappedFd = -1;  // the device node opened by us, when libusb did not list it yet
    std::string devnode;
    FlashAccessLock flashLock;
  };

  // How a look for the node in libusb's list ended.
  enum class ListOpen { kOpened, kNotListed, kDenied, kFailed };
  ListOpen OpenUsbDevice(const std::string& devnode, libusb_device_handle*& opened);
  libusb_device_handle* FindAndOpen(const std::string& devnode);
  libusb_device_handle* WrapUsbDevice(const std::string& devnode, int& fd);

  // How long a device that udev already lists may take to reach libusb's
  // list, by the clock's own time, and how often the list is looked at.
  static constexpr std::uint64_t kListWaitMs = 1000;
  static constexpr std::uint32_t kListRetryMs = 20;
  bool SendControlTransfer(Channel& channel, std::uint8_t* buffer, std::uint32_t inputSize,
                           std::uint32_t outputSize, std::uint32_t& bytesReturned);
  bool ReadDeviceDescriptor(Channel& channel, std::uint8_t* buffer, std::uint32_t outputSize,
                            std::uint32_t& bytesReturned);
  bool GrantFlashAccess(Channel& channel, bool shared);
  bool TellFlashHolders(Channel& channel, std::uint8_t* buffer, std::uint32_t outputSize,
                        std::uint32_t& bytesReturned);
  bool AudioPlays(const Channel& channel);

  LibusbDriverOptions options_;
  SteadyClock realTime_;
  Clock& clock_;
  bool lastOpenDenied_ = false;
  std::uint32_t requestLimitMs_ = kNoRequestTimeLimit;
  libusb_context* context_ = nullptr;
  bool discovers_ = true;  // false: libusb lists no device; every node is wrapped
  UdevPtr udev_;
  std::map<DriverHandle, std::unique_ptr<Channel>> channels_;
  DriverHandle nextHandle_ = 1;
};

}  // namespace vexo
