#include "node_service.h"

#include <umockdev.h>

#include <future>

// Exported by umockdev's library, but not declared in its header: what
// umockdev_testbed_attach_ioctl itself does, with the main context to serve
// on. Declared weak, so that a library without them leaves them null and
// the testbed's own attach is used.
extern "C" {
void umockdev_ioctl_base_register_path(UMockdevIoctlBase* self, GMainContext* context,
                                       const gchar* devnode, const gchar* socketPath)
    __attribute__((weak));
void umockdev_ioctl_base_unregister_path(UMockdevIoctlBase* self, const gchar* devnode)
    __attribute__((weak));
}

namespace vexo::usbfs {

bool NodeService::OwnThreads() {
  return umockdev_ioctl_base_register_path != nullptr &&
         umockdev_ioctl_base_unregister_path != nullptr;
}

NodeService::NodeService(UMockdevTestbed* testbed, const std::string& rootDir,
                         const std::string& devnode, UMockdevIoctlBase* handler)
    : testbed_(testbed), devnode_(devnode), handler_(handler) {
  if (!OwnThreads()) {
    umockdev_testbed_attach_ioctl(testbed_, devnode_.c_str(), handler_, nullptr);
    return;
  }
  g_object_ref(handler_);
  context_ = g_main_context_new();
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    while (!stopping_) g_main_context_iteration(context_, TRUE);
    // What the withdrawal left to finish (the cancelled wait for openers,
    // ends of streams) runs before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  // The same socket path that the testbed's own attach uses, which the
  // preload library looks for when a program opens the node.
  gchar* socketPath = g_build_filename(rootDir.c_str(), "ioctl", devnode_.c_str(), nullptr);
  umockdev_ioctl_base_register_path(handler_, context_, devnode_.c_str(), socketPath);
  g_free(socketPath);
}

NodeService::~NodeService() {
  if (context_ == nullptr) {
    umockdev_testbed_detach_ioctl(testbed_, devnode_.c_str(), nullptr);
    return;
  }
  // On the node's own thread, between two of its dispatches, and waited
  // for: the wait for openers is cancelled where it runs (cancelled from
  // another thread, GLib leaves that wait's source behind).
  struct Call {
    NodeService* self;
    std::promise<void> done;
  } call{this, {}};
  std::future<void> done = call.done.get_future();
  g_main_context_invoke(
      context_,
      [](gpointer data) {
        auto* asked = static_cast<Call*>(data);
        umockdev_ioctl_base_unregister_path(asked->self->handler_, asked->self->devnode_.c_str());
        asked->done.set_value();
        return G_SOURCE_REMOVE;
      },
      &call);
  done.wait();
  stopping_ = true;
  g_main_context_wakeup(context_);
  thread_.join();
  g_main_context_unref(context_);
  g_object_unref(handler_);
}

}  // namespace vexo::usbfs
