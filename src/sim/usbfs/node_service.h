#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _GMainContext GMainContext;

namespace vexo::usbfs {

// Serves the ioctls of one usbfs node. umockdev answers every node of a
// testbed on its one worker thread, and a request that reads the program's
// buffers waits there for the program's answers, so devices that a program
// drives side by side would take turns. Where umockdev's library lets a
// node be served on a main context of its own, this one gets a thread of
// its own, as devices on a real bus answer side by side; elsewhere it is
// attached to the testbed as usual.
class NodeService {
 public:
  // Starts serving `devnode` (as /dev/bus/usb/BBB/DDD) with `handler`.
  NodeService(UMockdevTestbed* testbed, const std::string& rootDir, const std::string& devnode,
              UMockdevIoctlBase* handler);
  // Stops answering: the node's path is free for another node. Waits for
  // the node's thread, so never from it, and never while holding a lock
  // that the handler takes.
  ~NodeService();
  NodeService(const NodeService&) = delete;
  NodeService& operator=(const NodeService&) = delete;

  // Whether nodes get threads of their own with this umockdev.
  static bool OwnThreads();

 private:
  UMockdevTestbed* testbed_;
  std::string devnode_;
  UMockdevIoctlBase* handler_;
  GMainContext* context_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace vexo::usbfs
