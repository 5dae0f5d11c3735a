#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control_endpoint.h"
#include "delayed_actions.h"
#include "node_service.h"
#include "usb_node_description.h"
#include "usbfs_node.h"

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace vexo::usbfs {

struct UsbfsDeviceOptions {
  UsbIdentity identity;
  // After a restart request the device leaves the bus at once and returns
  // this long after, with a new address.
  std::chrono::milliseconds returnDelay{200};
};

using UsbfsDeviceId = int;

// An emulated USB bus for libusb and libudev: a umockdev testbed with
// devices whose endpoint 0 is answered by a ControlEndpoint. Programs see
// it when they run with umockdev's preload library: this process, when it
// was started under the preload (umockdev-wrapper), or a child given
// LD_PRELOAD and UMOCKDEV_DIR = RootDir().
//
// Create it before any libusb context or udev monitor of the process.
// Devices leave and arrive with udev "remove" and "add" notices, as the
// kernel's do; a device that returns gets the next free address. Safe to use
// from any thread.
class UsbfsTestbed {
 public:
  UsbfsTestbed();
  ~UsbfsTestbed();
  UsbfsTestbed(const UsbfsTestbed&) = delete;
  UsbfsTestbed& operator=(const UsbfsTestbed&) = delete;

  std::string RootDir() const;

  // Puts a device on the lowest free port. The endpoint must outlive the
  // testbed.
  UsbfsDeviceId Plug(ControlEndpoint& endpoint, const UsbfsDeviceOptions& options);
  // Takes the device off the bus; its open files fail from then on. A
  // return after a restart that it was waiting for is cancelled.
  void Unplug(UsbfsDeviceId device);
  // Puts an absent device back on its port, at a new address, now.
  void Replug(UsbfsDeviceId device);
  // A sound card on the device's interface, there whenever the device is.
  void AddSoundCard(UsbfsDeviceId device, int cardNumber);

  bool IsPresent(UsbfsDeviceId device) const;
  // Waits until the device is present (or absent); false if it is not by then.
  bool WaitForPresence(UsbfsDeviceId device, bool present, std::chrono::milliseconds limit) const;
  // The device's usbfs node and sysfs path (with /sys) at its current or last address.
  std::string Devnode(UsbfsDeviceId device) const;
  std::string Syspath(UsbfsDeviceId device) const;
  std::uint32_t Address(UsbfsDeviceId device) const;

  // Held while an endpoint answers a request; a thread that inspects or
  // changes an endpoint holds it too.
  std::mutex& EndpointMutex() { return endpointMutex_; }

 private:
  struct Device {
    ControlEndpoint* endpoint = nullptr;
    UsbfsDeviceOptions options;
    UsbPlacement placement;
    bool present = false;
    std::vector<int> soundCards;
    std::uint64_t returnTicket = 0;  // a pending return happens only while it is unchanged
    std::string departedNode;        // the node of its last stay, kept while it is away
  };

  void Arrive(UsbfsDeviceId id, Device& device);
  void Depart(Device& device);
  void DropNode(const std::string& devnode);
  void OnLeave(UsbfsDeviceId id, UsbfsNode::Leave how);
  void Leave(UsbfsDeviceId id, UsbfsNode::Leave how);
  std::uint32_t NextAddress() const;
  std::uint32_t FreePort() const;
  void AddFromString(const std::string& description);
  std::string RootDirLocked() const;

  UMockdevTestbed* testbed_ = nullptr;
  std::mutex endpointMutex_;
  mutable std::mutex mutex_;  // guards everything below and every call into the testbed
  mutable std::condition_variable changed_;
  std::map<UsbfsDeviceId, Device> devices_;
  std::mutex leaveMutex_;  // a node that tells of its leaving takes only this one
  bool closing_ = false;   // set under both locks
  // A node stays attached after its device left, so that its open files
  // keep failing, until the device leaves again from its next stay: only the
  // node of a device's last stay is kept (or until a new node takes its
  // path). A program still holding a node from an earlier stay has long had
  // its removal to close it by then.
  struct ServedNode {
    std::unique_ptr<UsbfsNode> node;
    std::unique_ptr<NodeService> service;  // stops first, before its node goes
  };
  std::map<std::string, ServedNode> nodes_;
  std::uint32_t lastAddress_ = 1;
  UsbfsDeviceId nextId_ = 1;
  std::unique_ptr<DelayedActions> actions_;  // stopped first at destruction
};

}  // namespace vexo::usbfs
