/*
 * Plays one emulated device over a usbredir connection, from the side that owns the device.
 * RedirPort owns the socket and a usbredirparser whose Callbacks pass reads, writes and the peer's
 * requests back to the port. Standard control requests are answered from built descriptors. Other
 * requests go to the VirtualDevice, whose result decides whether the request is answered, stalled,
 * left pending, turned into a restart or a vanishing. Presence follows wantPresent_, present_, the
 * leave and return deadlines and the wait for the peer's disconnect acknowledgement, driven by
 * OnReadable, Flush and OnTimers.
 */
#include "redir_port.h"

#include <unistd.h>
#include <usbredirparser.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "usb_node_description.h"

namespace vexo::redirsim {
namespace {

const Clock::time_point kStart = Clock::now();

// A restart's answer goes out before the device leaves the bus.
constexpr std::chrono::milliseconds kLeaveAfterAnswer{20};

void Log(const std::string& name, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Log(const std::string& name, const char* format, ...) {
  const double seconds = std::chrono::duration<double>(Clock::now() - kStart).count();
  std::fprintf(stderr, "redirsim %8.3f %s: ", seconds, name.c_str());
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

// A USB string descriptor: its length, type 3, then each character followed by a zero byte. "AB"
// gives {6, 3, 'A', 0, 'B', 0}.
std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
  std::vector<std::uint8_t> bytes{0, 3};
  for (const char c : text) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
  bytes[0] = static_cast<std::uint8_t>(bytes.size());
  return bytes;
}

// Descriptors writes this index into iSerialNumber, and AnswerStandard answers it with the serial
// string.
constexpr std::uint8_t kSerialIndex = 3;

}  // namespace

// Static functions handed to usbredirparser. Each one gets its RedirPort back from priv, which
// Attach sets to the port.
struct RedirPort::Callbacks {
  static RedirPort& Port(void* priv) { return *static_cast<RedirPort*>(priv); }

  static void LogMessage(void* priv, int level, const char* message) {
    // Only warnings and errors are logged.
    if (level <= usbredirparser_warning) Log(Port(priv).name_, "usbredir: %s", message);
  }
  static int Read(void* priv, std::uint8_t* data, int count) { return Port(priv).ReadSome(data, count); }
  static int Write(void* priv, std::uint8_t* data, int count) {
    return Port(priv).WriteSome(data, count);
  }
  static void Hello(void* priv, usb_redir_hello_header*) {
    RedirPort& port = Port(priv);
    // Until the peer's hello, the device cannot be announced. A Plug before that only sets
    // wantPresent_, and the connect happens here.
    port.helloSeen_ = true;
    if (port.wantPresent_) port.Connect();
  }
  // While awaitingAck_ is set, NextDeadline and OnTimers hold back the return deadline.
  static void DisconnectAck(void* priv) { Port(priv).awaitingAck_ = false; }
  static void Reset(void* priv) { Port(priv).configuration_ = 0; }
  static void SetConfiguration(void* priv, std::uint64_t id, usb_redir_set_configuration_header* h) {
    RedirPort& port = Port(priv);
    usb_redir_configuration_status_header status{};
    // Only configurations 0 and 1 are accepted. On a stall, the status reports the configuration
    // still in force.
    status.status = h->configuration <= 1 ? usb_redir_success : usb_redir_stall;
    if (status.status == usb_redir_success) port.configuration_ = h->configuration;
    status.configuration = port.configuration_;
    usbredirparser_send_configuration_status(port.parser_, id, &status);
  }
  static void GetConfiguration(void* priv, std::uint64_t id) {
    RedirPort& port = Port(priv);
    usb_redir_configuration_status_header status{};
    status.status = usb_redir_success;
    status.configuration = port.configuration_;
    usbredirparser_send_configuration_status(port.parser_, id, &status);
  }
  // One interface with one setting.
  static void SetAltSetting(void* priv, std::uint64_t id, usb_redir_set_alt_setting_header* h) {
    usb_redir_alt_setting_status_header status{};
    status.status = h->interface == 0 && h->alt == 0 ? usb_redir_success : usb_redir_stall;
    status.interface = h->interface;
    usbredirparser_send_alt_setting_status(Port(priv).parser_, id, &status);
  }
  static void GetAltSetting(void* priv, std::uint64_t id, usb_redir_get_alt_setting_header* h) {
    usb_redir_alt_setting_status_header status{};
    status.status = h->interface == 0 ? usb_redir_success : usb_redir_stall;
    status.interface = h->interface;
    usbredirparser_send_alt_setting_status(Port(priv).parser_, id, &status);
  }
  // The host gave up on a request: one the device left unanswered ends now.
  static void Cancel(void* priv, std::uint64_t id) {
    RedirPort& port = Port(priv);
    // Only ids the device left unanswered are cancelled here. An id that was answered, or that
    // Disconnect forgot, is passed over.
    if (port.unanswered_.erase(id) == 0) return;
    usb_redir_control_packet_header header{};
    header.status = usb_redir_cancelled;
    usbredirparser_send_control_packet(port.parser_, id, &header, nullptr, 0);
    Log(port.name_, "request %llu cancelled by the host", static_cast<unsigned long long>(id));
  }
  static void Control(void* priv, std::uint64_t id, usb_redir_control_packet_header* header,
                      std::uint8_t* data, int length) {
    RedirPort& port = Port(priv);
    port.AnswerControl(id, *header, data, length);
    // The packet data handed to this callback is freed here once the request is answered.
    if (data != nullptr) usbredirparser_free_packet_data(port.parser_, data);
  }
  // The device has no endpoint but endpoint 0.
  static void Bulk(void* priv, std::uint64_t id, usb_redir_bulk_packet_header* header,
                   std::uint8_t* data, int) {
    RedirPort& port = Port(priv);
    usb_redir_bulk_packet_header answer = *header;
    // Every bulk transfer stalls with no data, and the answer keeps the request's endpoint.
    answer.status = usb_redir_stall;
    answer.length = 0;
    answer.length_high = 0;
    usbredirparser_send_bulk_packet(port.parser_, id, &answer, nullptr, 0);
    if (data != nullptr) usbredirparser_free_packet_data(port.parser_, data);
  }
};

RedirPort::RedirPort(VirtualDevice& device, std::string serial,
                     std::chrono::milliseconds returnDelay, std::string name)
    : device_(device), serial_(std::move(serial)), returnDelay_(returnDelay), name_(std::move(name)) {}

RedirPort::~RedirPort() {
  if (parser_ != nullptr) usbredirparser_destroy(parser_);
  if (fd_ >= 0) close(fd_);
}

// Takes the socket, which the destructor closes, and starts the handshake. The callbacks reach the
// port through priv, so the port must not move while the parser lives.
void RedirPort::Attach(int fd) {
  fd_ = fd;
  parser_ = usbredirparser_create();
  parser_->priv = this;
  parser_->log_func = Callbacks::LogMessage;
  parser_->read_func = Callbacks::Read;
  parser_->write_func = Callbacks::Write;
  parser_->hello_func = Callbacks::Hello;
  parser_->reset_func = Callbacks::Reset;
  parser_->set_configuration_func = Callbacks::SetConfiguration;
  parser_->get_configuration_func = Callbacks::GetConfiguration;
  parser_->set_alt_setting_func = Callbacks::SetAltSetting;
  parser_->get_alt_setting_func = Callbacks::GetAltSetting;
  parser_->cancel_data_packet_func = Callbacks::Cancel;
  parser_->control_packet_func = Callbacks::Control;
  parser_->bulk_packet_func = Callbacks::Bulk;
  parser_->device_disconnect_ack_func = Callbacks::DisconnectAck;
  std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
  // With device_disconnect_ack on both sides, Disconnect waits for the peer's acknowledgement.
  for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                  usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length,
                  usb_redir_cap_device_disconnect_ack}) {
    usbredirparser_caps_set_cap(caps, cap);
  }
  char version[] = "vexo redirsim";
  usbredirparser_init(parser_, version, caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
  Log(name_, "connected");
}

bool RedirPort::WantsWrite() const {
  return parser_ != nullptr && usbredirparser_has_data_to_write(parser_) != 0;
}

// Answers false once the parser reports an error, including when the peer closes the connection
// (ReadSome answers -1).
bool RedirPort::OnReadable() { return usbredirparser_do_read(parser_) == 0; }

bool RedirPort::Flush() {
  // Keeps writing while the parser has data queued. Only usbredirparser_write_io_error counts as
  // failure; any other nonzero result just ends the loop.
  while (WantsWrite()) {
    const int result = usbredirparser_do_write(parser_);
    if (result == usbredirparser_write_io_error) return false;
    if (result != 0) break;
  }
  return true;
}

int RedirPort::ReadSome(std::uint8_t* data, int count) {
  const ssize_t n = read(fd_, data, static_cast<std::size_t>(count));
  if (n == 0) return -1;  // the peer closed the connection
  // EAGAIN and EINTR answer 0 bytes rather than an error, so a non-blocking socket with nothing
  // waiting does not end the connection.
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  return static_cast<int>(n);
}

int RedirPort::WriteSome(const std::uint8_t* data, int count) {
  const ssize_t n = write(fd_, data, static_cast<std::size_t>(count));
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  return static_cast<int>(n);
}

std::optional<Clock::time_point> RedirPort::NextDeadline() const {
  // A pending departure comes first. The return counts only after the peer has acknowledged the
  // disconnect, so no deadline is reported while that acknowledgement is awaited.
  if (leaveAt_) return leaveAt_;
  if (returnAt_ && !awaitingAck_) return returnAt_;
  return std::nullopt;
}

void RedirPort::OnTimers(Clock::time_point now) {
  // A restart's departure: the device leaves the bus and is due back returnDelay_ later. With the
  // 500 ms default, a restart answered at t leaves at t+20 ms and returns no earlier than t+520
  // ms.
  if (leaveAt_ && now >= *leaveAt_) {
    leaveAt_.reset();
    Disconnect();
    returnAt_ = now + returnDelay_;
    Log(name_, "restarts: away for %lld ms", static_cast<long long>(returnDelay_.count()));
  }
  if (returnAt_ && !awaitingAck_ && now >= *returnAt_) {
    returnAt_.reset();
    if (wantPresent_ && !present_) Connect();
  }
}

void RedirPort::Unplug() {
  // Clears every deadline and the countdown for unplugging mid-request, so no restart brings the
  // device back. Only Plug does.
  wantPresent_ = false;
  leaveAt_.reset();
  returnAt_.reset();
  unplugAfter_.reset();
  if (present_) Disconnect();
  Log(name_, "unplugged");
}

void RedirPort::Plug() {
  // A device that is present, or away only for a restart, already counts as plugged in, so a
  // second Plug changes nothing.
  if (wantPresent_ && (present_ || leaveAt_ || returnAt_)) return;  // plugged in already
  wantPresent_ = true;
  device_.PowerUp();
  Log(name_, "plugged in");
  if (!helloSeen_) return;  // it connects once the peer is there
  if (awaitingAck_) {
    // A deadline of now lets OnTimers connect as soon as DisconnectAck clears awaitingAck_.
    returnAt_ = Clock::now();  // connects once the peer has seen it leave
  } else {
    Connect();
  }
}

void RedirPort::StallNextWrite() {
  device_.AddFault({BootRequest::kWritePage, Fault::kStall, std::nullopt, 0, 1});
}

void RedirPort::Connect() {
  usb_redir_interface_info_header interfaces{};
  interfaces.interface_count = 1;
  // 0xFF marks the one interface as vendor-specific.
  interfaces.interface_class[0] = 0xFF;
  usbredirparser_send_interface_info(parser_, &interfaces);
  // Endpoint 0 only, both directions (0x00 at 0, 0x80 at 16).
  usb_redir_ep_info_header endpoints{};
  for (auto& type : endpoints.type) type = usb_redir_type_invalid;
  endpoints.type[0] = endpoints.type[16] = usb_redir_type_control;
  endpoints.max_packet_size[0] = endpoints.max_packet_size[16] = 64;
  usbredirparser_send_ep_info(parser_, &endpoints);
  usb_redir_device_connect_header connect{};
  connect.speed = usb_redir_speed_high;
  connect.vendor_id = device_.Vendor();
  connect.product_id = device_.Product();
  connect.device_version_bcd = device_.Release();
  usbredirparser_send_device_connect(parser_, &connect);
  present_ = true;
  // Each new connection starts unconfigured.
  configuration_ = 0;
  Log(name_, "on the bus, %04x:%04x release %04x", connect.vendor_id, connect.product_id,
      connect.device_version_bcd);
}

void RedirPort::Disconnect() {
  usbredirparser_send_device_disconnect(parser_);
  present_ = false;
  // Without the capability on the peer's side, nothing is awaited and the device may return at
  // once.
  awaitingAck_ = usbredirparser_peer_has_cap(parser_, usb_redir_cap_device_disconnect_ack) != 0;
  // Pending requests die with the departed device, so a later Cancel for them is passed over.
  unanswered_.clear();
  Log(name_, "off the bus");
}

// The device's descriptors as devsim's emulated node holds them, with no
// strings but the serial number.
std::vector<std::uint8_t> RedirPort::Descriptors() const {
  usbfs::UsbIdentity identity;
  identity.vendorId = device_.Vendor();
  identity.productId = device_.Product();
  identity.release = device_.Release();
  std::vector<std::uint8_t> bytes = usbfs::BuildDescriptors(identity);
  // Offsets 14 to 16 of the device descriptor hold the string indexes. Only the serial string is
  // offered, and only when one is set.
  bytes[14] = 0;  // iManufacturer
  bytes[15] = 0;  // iProduct
  bytes[16] = serial_.empty() ? 0 : kSerialIndex;
  return bytes;
}

bool RedirPort::AnswerStandard(std::uint8_t requestType, std::uint8_t request,
                               std::uint16_t value, std::vector<std::uint8_t>& reply) const {
  // GET_DESCRIPTOR's value has the descriptor type in its high byte and the index in its low byte:
  // 0x0303 asks for string 3, the serial.
  const int type = value >> 8;
  const int index = value & 0xFF;
  if (requestType == 0x80 && request == 6) {  // GET_DESCRIPTOR
    const std::vector<std::uint8_t> all = Descriptors();
    // Type 1 is the device descriptor, the first 18 bytes; type 2, index 0, is the configuration,
    // the rest. Any other type or index leaves reply empty, so the request stalls.
    if (type == 1) reply.assign(all.begin(), all.begin() + 18);
    if (type == 2 && index == 0) reply.assign(all.begin() + 18, all.end());
    if (type == 3 && index == 0) reply = {4, 3, 0x09, 0x04};  // US English
    if (type == 3 && index == kSerialIndex && !serial_.empty()) reply = StringDescriptor(serial_);
    return !reply.empty();
  }
  if ((requestType & 0x80) != 0 && request == 0) {  // GET_STATUS
    reply = {0, 0};
    return true;
  }
  // CLEAR_FEATURE and SET_FEATURE are accepted and do nothing. Every other standard request
  // stalls.
  return (requestType & 0x80) == 0 && (request == 1 || request == 3);  // CLEAR/SET_FEATURE
}

void RedirPort::AnswerControl(std::uint64_t id, const usb_redir_control_packet_header& request,
                              std::uint8_t* data, int length) {
  const bool in = (request.requesttype & 0x80) != 0;
  usb_redir_control_packet_header answer = request;
  if (verbose_) {
    Log(name_, "request %02x %02x value %04x index %04x length %u", request.requesttype,
        request.request, request.value, request.index, request.length);
  }
  // Type bits 5 and 6 both clear mark a standard request. Class and vendor requests go to the
  // device.
  if ((request.requesttype & 0x60) == 0) {  // standard
    std::vector<std::uint8_t> reply;
    const bool ok = AnswerStandard(request.requesttype, request.request, request.value, reply);
    // The reply is cut to the requested length: a host asking 9 bytes of a longer configuration
    // descriptor gets 9.
    if (reply.size() > request.length) reply.resize(request.length);
    answer.status = ok ? usb_redir_success : usb_redir_stall;
    // An OUT request reports its own length as taken. A stalled IN request sends no data.
    answer.length = in ? static_cast<std::uint16_t>(reply.size()) : request.length;
    usbredirparser_send_control_packet(parser_, id, &answer, in && ok ? reply.data() : nullptr,
                                       in && ok ? static_cast<int>(reply.size()) : 0);
    return;
  }
  // unplugAfter_ counts down over non-standard requests. With 2, the third such request finds it
  // at 0 and unplugs the device instead of being answered.
  if (unplugAfter_ && (*unplugAfter_)-- == 0) {  // pulled out with this request under way
    Log(name_, "unplugged in the middle of a request");
    Unplug();
    return;
  }
  SetupPacket setup;
  setup.requestType = request.requesttype;
  setup.request = request.request;
  setup.value = request.value;
  setup.index = request.index;
  setup.length = request.length;
  // The buffer is always the requested length. OUT data is copied in, at most that much, and for
  // IN requests the device writes its reply into it.
  std::vector<std::uint8_t> buffer(request.length);
  if (!in && data != nullptr) {
    std::memcpy(buffer.data(), data, std::min<std::size_t>(static_cast<std::size_t>(length), buffer.size()));
  }
  const ControlResult result = device_.HandleControl(setup, buffer);
  switch (result.status) {
    case ControlStatus::kDone:
      answer.status = usb_redir_success;
      answer.length = in ? result.length : request.length;
      usbredirparser_send_control_packet(parser_, id, &answer, in ? buffer.data() : nullptr,
                                         in ? result.length : 0);
      break;
    case ControlStatus::kStall:  // after an OUT data stage too: the status stage stalls
      answer.status = usb_redir_stall;
      answer.length = 0;
      usbredirparser_send_control_packet(parser_, id, &answer, nullptr, 0);
      break;
    case ControlStatus::kNoAnswer:
      // Nothing is sent. The id is kept so that Cancel can end the request, and Disconnect forgets
      // it.
      unanswered_.insert(id);
      break;
    case ControlStatus::kVanished:
      // The device left by itself, so it stays away until Plug is called.
      Disconnect();
      returnAt_.reset();
      wantPresent_ = false;
      break;
    case ControlStatus::kRestarting:
      answer.status = usb_redir_success;
      answer.length = 0;
      usbredirparser_send_control_packet(parser_, id, &answer, nullptr, 0);
      // The answer goes out first. OnTimers takes the device off the bus once kLeaveAfterAnswer
      // has passed, then brings it back after returnDelay_.
      leaveAt_ = Clock::now() + kLeaveAfterAnswer;
      break;
  }
}

}  // namespace vexo::redirsim
