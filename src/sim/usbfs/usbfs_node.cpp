/*
 * Answers the usbfs ioctls of one device node through the umockdev handler's handle-ioctl signal,
 * and the control endpoint does the device's work. Submit resolves the client's URB and data
 * buffer in place, runs the transfer at once in RunControl under the shared endpoint mutex, and
 * queues it. Reap later hands a ready URB back by writing its status and length into the client's
 * struct. Discard completes a pending URB as cancelled. mutex_ guards gone_ and the queue, because
 * MarkGone can come from other threads. onLeave_ runs only after the ioctl that triggers it has
 * been answered.
 */
#include "usbfs_node.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vexo::usbfs {
namespace {

// The setup packet fills the first 8 bytes of a control buffer, and the data stage follows it.
constexpr std::size_t kSetupSize = 8;

// The client's urb is a struct usbdevfs_urb of its own ABI; its fields are
// read and written in place at their offsets.
template <typename T>
T ReadField(const UMockdevIoctlData* data, std::size_t offset) {
  // memcpy makes no assumption about the alignment of the field in the client's copy.
  T value{};
  std::memcpy(&value, data->data + offset, sizeof value);
  return value;
}

template <typename T>
void WriteField(UMockdevIoctlData* data, std::size_t offset, T value) {
  std::memcpy(data->data + offset, &value, sizeof value);
}

// -1 is the ioctl's result, and `error` becomes the client's errno.
void Fail(UMockdevIoctlClient* client, int error) { umockdev_ioctl_client_complete(client, -1, error); }
void Succeed(UMockdevIoctlClient* client) { umockdev_ioctl_client_complete(client, 0, 0); }

}  // namespace

UsbfsNode::UsbfsNode(ControlEndpoint& endpoint, std::mutex& endpointMutex,
                     std::function<void(Leave)> onLeave, std::uint32_t address)
    : endpoint_(endpoint),
      endpointMutex_(endpointMutex),
      onLeave_(std::move(onLeave)),
      address_(address),
      handler_(umockdev_ioctl_base_new()) {
  // `this` is the signal's user data, and OnIoctl casts it back.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbfsNode::OnIoctl), this);
}

UsbfsNode::~UsbfsNode() {
  // Disconnects first, so no later signal on the handler reaches a node being destroyed. The
  // handler may still be referenced elsewhere.
  g_signal_handlers_disconnect_by_data(handler_, this);
  // Queued URBs still hold references to client data and clients.
  for (Urb& urb : urbs_) Free(urb);
  g_object_unref(handler_);
}

void UsbfsNode::MarkGone() {
  std::lock_guard lock(mutex_);
  gone_ = true;
  // As the kernel does on a disconnect: requests still pending complete
  // with -ESHUTDOWN and can still be reaped.
  for (Urb& urb : urbs_) {
    // URBs that already completed keep their own status and length.
    if (urb.ready) continue;
    urb.ready = true;
    urb.status = -ESHUTDOWN;
    urb.actualLength = 0;
  }
}

int UsbfsNode::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  static_cast<UsbfsNode*>(self)->Answer(client);
  // TRUE marks the request as handled by this handler.
  return TRUE;
}

void UsbfsNode::Answer(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  const bool reaping = request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY;
  {
    // A gone device refuses everything but the reaping of completed requests.
    std::lock_guard lock(mutex_);
    // Discards also get through, but after MarkGone every URB is ready, so a discard finds nothing
    // pending and fails with EINVAL.
    if (gone_ && !reaping && request != USBDEVFS_DISCARDURB) return Fail(client, ENODEV);
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      GError* error = nullptr;
      UMockdevIoctlData* caps =
          umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, 4, &error);
      if (caps == nullptr) {
        g_clear_error(&error);
        return Fail(client, EFAULT);
      }
      // An empty capability mask: none of the optional usbfs features are offered.
      WriteField<std::uint32_t>(caps, 0, 0);
      g_object_unref(caps);
      return Succeed(client);
    }
    case USBDEVFS_CONNECTINFO: {
      // What a libusb that works on the node itself asks first (a full-speed
      // device at its address).
      GError* error = nullptr;
      UMockdevIoctlData* info = umockdev_ioctl_data_resolve(
          umockdev_ioctl_client_get_arg(client), 0, sizeof(usbdevfs_connectinfo), &error);
      if (info == nullptr) {
        g_clear_error(&error);
        return Fail(client, EFAULT);
      }
      WriteField<std::uint32_t>(info, offsetof(usbdevfs_connectinfo, devnum), address_);
      WriteField<std::uint8_t>(info, offsetof(usbdevfs_connectinfo, slow), 0);
      g_object_unref(info);
      return Succeed(client);
    }
    case USBDEVFS_SUBMITURB:
      return Submit(client);
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY:
      return Reap(client);
    case USBDEVFS_DISCARDURB:
      return Discard(client);
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
      // Claims and releases are accepted with no bookkeeping, since there is only interface 0.
      return Succeed(client);
    default:
      // ENOTTY, as the kernel answers an unknown ioctl.
      return Fail(client, ENOTTY);
  }
}

void UsbfsNode::Submit(UMockdevIoctlClient* client) {
  GError* error = nullptr;
  // Every failure before the URB is queued releases what was resolved so far through Free.
  Urb urb;
  urb.urb = umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0,
                                        sizeof(usbdevfs_urb), &error);
  if (urb.urb == nullptr) {
    g_clear_error(&error);
    return Fail(client, EFAULT);
  }
  const auto type = ReadField<unsigned char>(urb.urb, offsetof(usbdevfs_urb, type));
  const auto length = ReadField<int>(urb.urb, offsetof(usbdevfs_urb, buffer_length));
  if (type != USBDEVFS_URB_TYPE_CONTROL || length < static_cast<int>(kSetupSize)) {
    Free(urb);
    return Fail(client, EINVAL);  // only endpoint 0 exists
  }
  // Resolves the buffer pointer inside the client's URB for `length` bytes, so data written here
  // reaches the client's memory.
  urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                           static_cast<std::size_t>(length), &error);
  if (urb.buffer == nullptr) {
    g_clear_error(&error);
    Free(urb);
    return Fail(client, EFAULT);
  }
  // The extra reference keeps the client alive while the URB is queued, and lets Reap and Discard
  // match by pointer.
  urb.client = UMOCKDEV_IOCTL_CLIENT(g_object_ref(client));
  // The transfer finishes before the submit is answered, unless the outcome leaves it pending.
  RunControl(urb);
  // A pending request that the device abandons by leaving is never reaped.
  const bool vanish = urb.leaveAfterReap && !urb.ready;
  // Cleared so that reaping the URB, once MarkGone has completed it with -ESHUTDOWN, does not
  // start a second leave.
  if (vanish) urb.leaveAfterReap = false;
  {
    std::lock_guard lock(mutex_);
    // Queued before MarkGone, so MarkGone completes this URB too.
    urbs_.push_back(urb);
  }
  if (vanish) MarkGone();
  Succeed(client);
  if (vanish) onLeave_(Leave::kVanish);
}

void UsbfsNode::RunControl(Urb& urb) {
  const SetupPacket setup = SetupPacket::Decode(urb.buffer->data);
  std::uint8_t* data = urb.buffer->data + kSetupSize;
  // Submit has checked that the buffer holds at least 8 bytes, so this cannot underflow.
  const std::size_t room = static_cast<std::size_t>(urb.buffer->data_len) - kSetupSize;
  // With wLength 255 and a buffer of 8 + 64 bytes, only 64 are asked.
  const std::size_t asked = std::min<std::size_t>(setup.length, room);
  ControlAnswer answer;
  {
    std::lock_guard lock(endpointMutex_);
    // An IN request passes no data; an OUT request passes the data stage, cut to `asked`.
    answer = endpoint_.HandleControl(
        setup, setup.IsIn() ? std::span<const std::uint8_t>() : std::span(data, asked));
  }
  switch (answer.outcome) {
    case ControlOutcome::kComplete:
    case ControlOutcome::kLeaveBus: {
      // For IN, a 64-byte request answered with 18 bytes sends 18. For OUT, outTaken limits the
      // count, or else all asked bytes count.
      std::size_t sent = setup.IsIn() ? std::min(asked, answer.data.size())
                                      : std::min<std::size_t>(asked, answer.outTaken.value_or(asked));
      if (setup.IsIn() && sent > 0) std::memcpy(data, answer.data.data(), sent);
      urb.ready = true;
      urb.actualLength = static_cast<int>(sent);
      // The transfer completes normally, and the device leaves only after the host has reaped it.
      urb.leaveAfterReap = answer.outcome == ControlOutcome::kLeaveBus;
      return;
    }
    case ControlOutcome::kStall:
      urb.ready = true;
      // -EPIPE is how usbfs reports a stall, and actualLength stays 0.
      urb.status = -EPIPE;
      return;
    case ControlOutcome::kNoAnswer:
      return;  // stays pending until the host discards it
    case ControlOutcome::kVanish:
      urb.leaveAfterReap = true;  // pending and never reaped: the device leaves now
      return;
  }
}

void UsbfsNode::Reap(UMockdevIoctlClient* client) {
  Urb done;
  {
    std::lock_guard lock(mutex_);
    // Only URBs of this client, oldest first, since Submit appends to the back.
    for (auto it = urbs_.begin(); it != urbs_.end(); ++it) {
      if (it->client == client && it->ready) {
        done = *it;
        urbs_.erase(it);
        break;
      }
    }
  }
  // Nothing ready was found, which covers REAPURB too: it fails at once instead of blocking.
  if (done.urb == nullptr) {
    std::lock_guard lock(mutex_);
    // Once the device is gone and nothing is left to reap, ENODEV tells the client the device is
    // gone.
    return Fail(client, gone_ ? ENODEV : EAGAIN);
  }
  GError* error = nullptr;
  // The argument points to a pointer slot in the client, which receives the reaped URB's address.
  UMockdevIoctlData* slot =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), &error);
  if (slot == nullptr) {
    g_clear_error(&error);
    Free(done);
    return Fail(client, EFAULT);
  }
  WriteField<int>(done.urb, offsetof(usbdevfs_urb, status), done.status);
  WriteField<int>(done.urb, offsetof(usbdevfs_urb, actual_length), done.actualLength);
  // The client's own address of its URB is stored, as usbfs returns it.
  umockdev_ioctl_data_set_ptr(slot, 0, done.urb);
  const bool leave = done.leaveAfterReap;
  // Marked gone before the answer, so any ioctl the client sends next already fails.
  if (leave) MarkGone();
  Succeed(client);
  g_object_unref(slot);
  Free(done);
  // Runs after the client holds its answer and every reference is released.
  if (leave) onLeave_(Leave::kRestart);
}

void UsbfsNode::Discard(UMockdevIoctlClient* client) {
  // The argument is the address of the urb in the client.
  const auto address = ReadField<unsigned long>(umockdev_ioctl_client_get_arg(client), 0);
  std::lock_guard lock(mutex_);
  for (Urb& urb : urbs_) {
    // Only pending URBs can be discarded; a completed one gives EINVAL.
    if (urb.client == client && urb.urb->client_addr == address && !urb.ready) {
      // -ENOENT marks the URB cancelled, and the client still reaps it.
      urb.ready = true;
      urb.status = -ENOENT;
      urb.actualLength = 0;
      return Succeed(client);
    }
  }
  Fail(client, EINVAL);
}

void UsbfsNode::Free(Urb& urb) {
  if (urb.buffer != nullptr) g_object_unref(urb.buffer);
  if (urb.urb != nullptr) g_object_unref(urb.urb);
  if (urb.client != nullptr) g_object_unref(urb.client);
  // Resets the fields, so a second Free releases nothing twice.
  urb = Urb{};
}

}  // namespace vexo::usbfs
