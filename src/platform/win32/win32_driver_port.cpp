#include "platform/win32/win32_driver_port.h"

#include <windows.h>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

namespace fn = driver_function;

HANDLE ToHandle(DriverHandle handle) { return reinterpret_cast<HANDLE>(handle); }

bool Send(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer, std::uint32_t inputSize,
          std::uint32_t outputSize, std::uint32_t& bytesReturned) {
  DWORD returned = 0;
  const BOOL done = DeviceIoControl(ToHandle(handle), code, inputSize != 0 ? buffer : nullptr,
                                    inputSize, outputSize != 0 ? buffer : nullptr, outputSize,
                                    &returned, nullptr);
  if (!done) return false;
  bytesReturned = returned;
  return true;
}

}  // namespace

DriverHandle Win32DriverPort::OpenChannel(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  if (wideName.empty()) return kInvalidDriverHandle;
  // Synchronous: no FILE_FLAG_OVERLAPPED, so every request completes before
  // DeviceIoControl returns.
  HANDLE handle = CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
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
  return Send(handle, code, buffer, inputSize, outputSize, bytesReturned);
}

bool Win32DriverPort::GrantFlashAccess(DriverHandle handle, Channel& channel, bool shared) {
  const bool wasHeld = channel.claim.IsHeld();
  channel.driverRefused = false;
  if (!channel.claim.Acquire(channel.name, shared)) return false;
  // Then the maker's driver's own claim, which it refuses while another
  // application holds the device.
  std::uint32_t returned = 0;
  if (Send(handle, DriverCode(fn::kPrepareFlashAccess), nullptr, 0, 0, returned)) return true;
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
