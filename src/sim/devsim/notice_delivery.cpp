// devsim delivers each plug and unplug notice to every client that listens,
// or drops it for that client alone.
//
// umockdev sends a notice to each client through the client's event socket
// in the testbed's folder: a datagram socket of its own for each client,
// connected, sent to without waiting, closed. A client that has no socket
// any more (it went away) is refused and passed over; but when the send
// itself fails, umockdev aborts this process: a client that closes its
// socket between the connect and the send, or whose queue is full because
// it does not read (a stopped program's fills after a few notices). And a
// client whose socket file went away after umockdev listed the folder fails
// the connect with an error that umockdev does not pass over either.
//
// This program's own connect and sendmsg come first in the symbol lookup of
// every library it loads, umockdev's too. For a notice they make a failed
// delivery a dropped one; everything else goes through untouched.

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// The head of a notice in libudev's monitor format: its name and magic.
constexpr unsigned char kNoticeHead[] = {'l', 'i', 'b',  'u',  'd',  'e',
                                         'v', 0,   0xFE, 0xED, 0xCA, 0xFE};

template <typename Function>
Function* Next(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

bool IsNotice(const msghdr* message) {
  if (message == nullptr || message->msg_iovlen == 0 || message->msg_iov == nullptr) return false;
  const iovec& first = message->msg_iov[0];
  return first.iov_len >= sizeof kNoticeHead &&
         std::memcmp(first.iov_base, kNoticeHead, sizeof kNoticeHead) == 0;
}

std::size_t Length(const msghdr* message) {
  std::size_t length = 0;
  for (std::size_t n = 0; n < message->msg_iovlen; ++n) length += message->msg_iov[n].iov_len;
  return length;
}

// A client's event socket: a datagram socket named event<fd> in a folder.
bool IsEventSocket(int fd, const sockaddr* address, socklen_t length) {
  if (address == nullptr || address->sa_family != AF_UNIX) return false;
  int type = 0;
  socklen_t typeLength = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type == SOCK_STREAM) {
    return false;
  }
  const auto* unixAddress = reinterpret_cast<const sockaddr_un*>(address);
  const std::size_t pathRoom =
      length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
  const std::string_view path(unixAddress->sun_path, strnlen(unixAddress->sun_path, pathRoom));
  const std::size_t slash = path.rfind('/');
  return slash != std::string_view::npos && path.substr(slash + 1).starts_with("event");
}

}  // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
  static auto* const next = Next<int(int, const sockaddr*, socklen_t)>("connect");
  const int result = next(fd, address, length);
  // The client went away since the folder was listed: the socket stays
  // unconnected, and the notice sent on it is dropped below.
  if (result != 0 && errno == ENOENT && IsEventSocket(fd, address, length)) return 0;
  return result;
}

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  static auto* const next = Next<ssize_t(int, const msghdr*, int)>("sendmsg");
  const ssize_t sent = next(fd, message, flags);
  if (sent < 0 && IsNotice(message)) return static_cast<ssize_t>(Length(message));
  return sent;
}
