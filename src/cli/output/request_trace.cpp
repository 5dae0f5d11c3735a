/*
 * Wraps a DriverPort, passing every call on and, when enabled, writing one line per open, request
 * and close to standard error after the call returns. Requests are timed by the clock around the
 * platform call alone, and a control transfer's setup packet is copied first so RequestLine can
 * describe it.
 */
#include "cli/output/request_trace.h"

#include <algorithm>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "image/text_format.h"

namespace vexo::cli {

std::string RequestLine(std::uint32_t code, const std::uint8_t* setup, std::uint32_t inputSize,
                        std::uint32_t outputSize, bool ok, std::uint32_t bytesReturned,
                        std::uint64_t ms) {
  std::string line = FormatText("request 0x%06X", code);
  if (setup != nullptr) {
    // Bit 7 of the first setup byte is the USB direction bit; byte 1 is the request, and value,
    // index and length are little-endian at bytes 2, 4 and 6.
    const bool in = (setup[0] & 0x80) != 0;
    line +=
        FormatText(" (control %s 0x%02X, value 0x%04X, index 0x%04X) length %u", in ? "in" : "out",
                   setup[1], LoadLe16(&setup[2]), LoadLe16(&setup[4]), LoadLe16(&setup[6]));
  } else {
    line += FormatText(" length %u in, %u out", inputSize, outputSize);
  }
  return line + FormatText(": %s, %u bytes back, %llu ms", ok ? "ok" : "failed", bytesReturned,
                           static_cast<unsigned long long>(ms));
}

DriverHandle RequestTrace::OpenChannel(const std::string& name) {
  const DriverHandle handle = platform_.OpenChannel(name);
  if (enabled_) {
    // LastOpenDenied is consulted only after a failed open, to tell a permission refusal from
    // other failures.
    console_.Err("open " + platform_.ChannelText(name) + ": " +
                 (handle != kInvalidDriverHandle ? "ok"
                  : platform_.LastOpenDenied()   ? "failed, no permission"
                                                 : "failed"));
  }
  return handle;
}

bool RequestTrace::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                             std::uint32_t inputSize, std::uint32_t outputSize,
                             std::uint32_t& bytesReturned) {
  if (!enabled_) {
    return platform_.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
  }
  // The setup packet is read before the request: the reply overwrites it.
  std::uint8_t setup[kSetupPacketSize] = {};
  // Only the control-transfer code with at least a full setup packet of input is decoded; other
  // requests get the plain in and out lengths.
  const bool control = code == DriverCode(driver_function::kControlTransfer) && buffer != nullptr &&
                       inputSize >= kSetupPacketSize;
  if (control) std::copy(buffer, buffer + kSetupPacketSize, setup);
  const std::uint64_t start = clock_.NowMs();
  const bool ok = platform_.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
  console_.Err(RequestLine(code, control ? setup : nullptr, inputSize, outputSize, ok,
                           bytesReturned, clock_.NowMs() - start));
  return ok;
}

void RequestTrace::CloseChannel(DriverHandle handle) {
  platform_.CloseChannel(handle);
  if (enabled_) console_.Err("close");
}

}  // namespace vexo::cli
