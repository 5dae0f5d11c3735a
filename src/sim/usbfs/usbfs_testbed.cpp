#include "usbfs_testbed.h"

#include <umockdev.h>

#include <unistd.h>

#include <set>

namespace vexo::usbfs {
namespace {

constexpr std::uint32_t kLastAddress = 127;

std::string WithSys(const std::string& path) { return "/sys" + path; }

std::string Basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

UsbfsTestbed::UsbfsTestbed()
    : testbed_(umockdev_testbed_new()), actions_(std::make_unique<DelayedActions>()) {}

UsbfsTestbed::~UsbfsTestbed() {
  {
    std::scoped_lock lock(mutex_, leaveMutex_);
    closing_ = true;  // a restart answered from now on schedules nothing
  }
  actions_.reset();
  std::lock_guard lock(mutex_);
  nodes_.clear();
  g_object_unref(testbed_);
}

std::string UsbfsTestbed::RootDir() const {
  std::lock_guard lock(mutex_);
  return RootDirLocked();
}

std::string UsbfsTestbed::RootDirLocked() const {
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  std::string path = root;
  g_free(root);
  return path;
}

UsbfsDeviceId UsbfsTestbed::Plug(ControlEndpoint& endpoint, const UsbfsDeviceOptions& options) {
  std::lock_guard lock(mutex_);
  const std::uint32_t port = FreePort();
  UsbfsDeviceId id = nextId_++;
  Device& device = devices_[id];
  device.endpoint = &endpoint;
  device.options = options;
  device.placement.port = port;
  Arrive(id, device);
  return id;
}

void UsbfsTestbed::Unplug(UsbfsDeviceId id) {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  if (found == devices_.end()) return;
  ++found->second.returnTicket;  // cancels a return it was waiting for
  if (found->second.present) Depart(found->second);
}

void UsbfsTestbed::Replug(UsbfsDeviceId id) {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  if (found == devices_.end()) return;
  ++found->second.returnTicket;
  if (!found->second.present) Arrive(id, found->second);
}

void UsbfsTestbed::AddSoundCard(UsbfsDeviceId id, int cardNumber) {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  if (found == devices_.end()) return;
  found->second.soundCards.push_back(cardNumber);
  if (found->second.present) AddFromString(DescribeSoundCard(found->second.placement, cardNumber));
}

bool UsbfsTestbed::IsPresent(UsbfsDeviceId id) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  return found != devices_.end() && found->second.present;
}

bool UsbfsTestbed::WaitForPresence(UsbfsDeviceId id, bool present,
                                   std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    auto found = devices_.find(id);
    return found != devices_.end() && found->second.present == present;
  });
}

std::string UsbfsTestbed::Devnode(UsbfsDeviceId id) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  return found == devices_.end() ? std::string() : DevnodeOf(found->second.placement);
}

std::string UsbfsTestbed::Syspath(UsbfsDeviceId id) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  return found == devices_.end() ? std::string() : WithSys(SysfsPathOf(found->second.placement));
}

std::uint32_t UsbfsTestbed::Address(UsbfsDeviceId id) const {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  return found == devices_.end() ? 0 : found->second.placement.address;
}

void UsbfsTestbed::Arrive(UsbfsDeviceId id, Device& device) {
  {
    // Before any request can reach it: the boot code starts as the device
    // is powered.
    std::lock_guard endpointLock(endpointMutex_);
    device.endpoint->PowerUp();
  }
  device.placement.address = NextAddress();
  lastAddress_ = device.placement.address;
  const std::string devnode = DevnodeOf(device.placement);
  // The node answers before udev announces the device, so that nobody
  // opens it while it is still a plain file.
  DropNode(devnode);
  auto node = std::make_unique<UsbfsNode>(
      *device.endpoint, endpointMutex_, [this, id](UsbfsNode::Leave how) { OnLeave(id, how); },
      device.placement.address);
  auto service = std::make_unique<NodeService>(testbed_, RootDirLocked(), devnode, node->Handler());
  nodes_.emplace(devnode, ServedNode{std::move(node), std::move(service)});
  AddFromString(DescribeDevice(device.options.identity, device.placement));
  AddFromString(DescribeInterface(device.placement));
  for (int card : device.soundCards) AddFromString(DescribeSoundCard(device.placement, card));
  device.present = true;
  changed_.notify_all();
}

void UsbfsTestbed::DropNode(const std::string& devnode) { nodes_.erase(devnode); }

void UsbfsTestbed::Depart(Device& device) {
  const std::string devnode = DevnodeOf(device.placement);
  if (auto node = nodes_.find(devnode); node != nodes_.end()) node->second.node->MarkGone();
  if (device.departedNode != devnode) DropNode(device.departedNode);
  device.departedNode = devnode;
  const std::string syspath = WithSys(SysfsPathOf(device.placement));
  const std::string interfacePath = WithSys(InterfacePathOf(device.placement));
  // Children go first, as the kernel reports them; each is removed on its
  // own, since removing a parent leaves the children's bus and class links.
  const std::string root = RootDirLocked();
  std::vector<std::pair<std::string, std::string>> gone;  // (sysfs path, link that lists it)
  for (int card : device.soundCards) {
    const std::string name = "card" + std::to_string(card);
    gone.emplace_back(interfacePath + "/sound/" + name, root + "/sys/class/sound/" + name);
  }
  gone.emplace_back(interfacePath, root + "/sys/bus/usb/devices/" + Basename(interfacePath));
  gone.emplace_back(syspath, root + "/sys/bus/usb/devices/" + Basename(syspath));
  // Out of every listing before the notices go out, as udev's own notices
  // come after the kernel has removed the device; the notices still need
  // the device's folder for its properties.
  for (const auto& [path, link] : gone) unlink(link.c_str());
  for (const auto& [path, link] : gone) umockdev_testbed_uevent(testbed_, path.c_str(), "remove");
  for (const auto& [path, link] : gone) umockdev_testbed_remove_device(testbed_, path.c_str());
  device.present = false;
  changed_.notify_all();
}

void UsbfsTestbed::OnLeave(UsbfsDeviceId id, UsbfsNode::Leave how) {
  // Runs on the node's thread: the sysfs changes happen on the action
  // thread, so the node goes on answering at once. Never under mutex_: a
  // thread that holds it may be waiting for this node to stop serving.
  std::lock_guard lock(leaveMutex_);
  if (closing_) return;
  actions_->Post(std::chrono::milliseconds(0), [this, id, how] { Leave(id, how); });
}

void UsbfsTestbed::Leave(UsbfsDeviceId id, UsbfsNode::Leave how) {
  std::lock_guard lock(mutex_);
  auto found = devices_.find(id);
  if (found == devices_.end() || !found->second.present || closing_) return;
  Device& device = found->second;
  Depart(device);
  if (how != UsbfsNode::Leave::kRestart) return;
  const std::uint64_t ticket = ++device.returnTicket;
  actions_->Post(device.options.returnDelay, [this, id, ticket] {
    std::lock_guard returnLock(mutex_);
    auto back = devices_.find(id);
    if (back == devices_.end() || back->second.returnTicket != ticket || closing_) return;
    if (!back->second.present) Arrive(id, back->second);
  });
}

std::uint32_t UsbfsTestbed::NextAddress() const {
  std::set<std::uint32_t> used;
  for (const auto& [id, device] : devices_) {
    if (device.present) used.insert(device.placement.address);
  }
  // Like the kernel: the address after the last one given, wrapping, skipping those in use.
  std::uint32_t address = lastAddress_;
  for (std::uint32_t tries = 0; tries < kLastAddress; ++tries) {
    address = address >= kLastAddress ? 2 : address + 1;
    if (!used.contains(address)) return address;
  }
  return address;
}

std::uint32_t UsbfsTestbed::FreePort() const {
  std::set<std::uint32_t> used;
  for (const auto& [id, device] : devices_) used.insert(device.placement.port);
  std::uint32_t port = 1;
  while (used.contains(port)) ++port;
  return port;
}

void UsbfsTestbed::AddFromString(const std::string& description) {
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
    g_clear_error(&error);
  }
}

}  // namespace vexo::usbfs
