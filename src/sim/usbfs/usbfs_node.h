#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "control_endpoint.h"

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace vexo::usbfs {

// The usbfs node of one appearance of a device on the bus: answers the
// ioctls that libusb sends to /dev/bus/usb/BBB/DDD (capabilities, control
// URBs submitted, reaped and discarded) with the device's endpoint 0. When
// the device leaves, the node is marked gone and every later ioctl of its
// open files fails with ENODEV, as the kernel does; a device that returns
// gets a new node.
//
// The ioctls arrive on the thread that serves the node (see NodeService);
// MarkGone may be called on any thread.
class UsbfsNode {
 public:
  // How the device left the bus: it restarts (and comes back), or it
  // vanished with a request pending.
  enum class Leave { kRestart, kVanish };

  // The node is marked gone as the device leaves, then onLeave runs on the
  // node's thread: after the restart request has been reaped, or right
  // after a request the device abandons was submitted. `address` is the
  // device's address on its bus, as USBDEVFS_CONNECTINFO tells it.
  UsbfsNode(ControlEndpoint& endpoint, std::mutex& endpointMutex,
            std::function<void(Leave)> onLeave, std::uint32_t address = 2);
  ~UsbfsNode();
  UsbfsNode(const UsbfsNode&) = delete;
  UsbfsNode& operator=(const UsbfsNode&) = delete;

  UMockdevIoctlBase* Handler() const { return handler_; }
  void MarkGone();

 private:
  struct Urb {
    UMockdevIoctlClient* client = nullptr;  // owned reference
    UMockdevIoctlData* urb = nullptr;       // owned reference
    UMockdevIoctlData* buffer = nullptr;    // owned reference
    bool ready = false;
    int status = 0;
    int actualLength = 0;
    bool leaveAfterReap = false;
  };

  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  void Answer(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client);
  void Reap(UMockdevIoctlClient* client);
  void Discard(UMockdevIoctlClient* client);
  void RunControl(Urb& urb);
  static void Free(Urb& urb);

  ControlEndpoint& endpoint_;
  std::mutex& endpointMutex_;
  std::function<void(Leave)> onLeave_;
  std::uint32_t address_;
  UMockdevIoctlBase* handler_ = nullptr;
  std::mutex mutex_;  // guards gone_ and urbs_
  bool gone_ = false;
  std::deque<Urb> urbs_;
};

}  // namespace vexo::usbfs
