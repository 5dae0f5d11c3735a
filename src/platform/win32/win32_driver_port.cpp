#include "platform/win32/win32_driver_port.h"

#include <windows.h>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

namespace fn = driver_function;

HANDLE ToHandle(DriverHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// One request, over when this returns: one that the device has not answered
// within `limitMs` is cancelled then.
bool Send(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer, std::uint32_t inputSize,
          std::uint32_t outputSize, std::uint32_t& bytesReturned, std::uint32_t limitMs) {
  OVERLAPPED request{};
  request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request.hEvent == nullptr) return false;
  DWORD returned = 0;
  BOOL done = DeviceIoControl(ToHandle(handle), code, inputSize != 0 ? buffer : nullptr, inputSize,
                              outputSize != 0 ? buffer : nullptr, outputSize, &returned, &request);
  if (!done && GetLastError() == ERROR_IO_PENDING) {
    const DWORD limit = limitMs == kNoRequestTimeLimit ? INFINITE : limitMs;
    if (WaitForSingleObject(request.hEvent, limit) != WAIT_OBJECT_0) {
      CancelIoEx(ToHandle(handle), &request);
    }
    // Over, answered or cancelled, before the buffer is the caller's again.
    done = GetOverlappedResult(ToHandle(handle), &request, &returned, TRUE);
  }
  CloseHandle(request.hEvent);
  if (!done) return false;
  bytesReturned = returned;
  return true;
}

}  // namespace

DriverHandle Win32DriverPort::OpenChannel(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  if (wideName.empty()) return kInvalidDriverHandle;
  // Overlapped, so that a request can be given up at its limit; IoControl
  // still returns only once the request is over.
  HANDLE handle = CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kInvalidDriverHandle;
  const auto opened = reinterpret_cast<DriverHandle>(handle);
  auto channel = std::make_unique<Channel>();
  channel->name = name;
  channels_[opened] = std::move(channel);
  return opened;
}

bool Win32DriverPort::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                                std::uint32_t inputSize, std::uint32_t outputSize,
                                std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  if (handle == kInvalidDriverHandle || handle == 0) return false;
  const auto found = channels_.find(handle);
  if (code == DriverCode(fn::kPrepareFlashAccess) || code == DriverCode(fn::kShareFlashAccess)) {
    return found != channels_.end() &&
           GrantFlashAccess(handle, *found->second, code == DriverCode(fn::kShareFlashAccess));
  }
  if (code == DriverCode(fn::kFlashAccessHolders)) {
    return found != channels_.end() &&
           TellFlashHolders(*found->second, buffer, outputSize, bytesReturned);
  }
  return Send(handle, code, buffer, inputSize, outputSize, bytesReturned, requestLimitMs_);
}

bool Win32DriverPort::GrantFlashAccess(DriverHandle handle, Channel& channel, bool shared) {
  const bool wasHeld = channel.claim.IsHeld();
  channel.driverRefused = false;
  if (!channel.claim.Acquire(channel.name, shared)) return false;
  // Then the maker's driver's own claim, which it refuses while another
  // application holds the device.
  std::uint32_t returned = 0;
  if (Send(handle, DriverCode(fn::kPrepareFlashAccess), nullptr, 0, 0, returned, requestLimitMs_)) {
    return true;
  }
  channel.driverRefused = true;
  // A claim granted earlier stays until the channel closes; a new one that
  // is refused is not kept.
  if (!wasHeld) channel.claim.Release();
  return false;
}

bool Win32DriverPort::TellFlashHolders(Channel& channel, std::uint8_t* buffer,
                                       std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  // Who holds the maker's driver's claim cannot be told.
  if (channel.driverRefused || buffer == nullptr || outputSize < kHoldersReplySize) return false;
  StoreLe32(buffer, Win32FlashAccessLock::NoneHoldsAlone(channel.name) ? 1 : 0);
  bytesReturned = kHoldersReplySize;
  return true;
}

void Win32DriverPort::CloseChannel(DriverHandle handle) {
  if (handle == kInvalidDriverHandle || handle == 0) return;
  // The maker's driver's claim goes with the handle, before this program's
  // own: an update that gets the device then meets no look's.
  CloseHandle(ToHandle(handle));
  channels_.erase(handle);
}

}  // namespace vexo
