#include "platform/win32/win32_driver_port.h"

#include <windows.h>

#include "device/driver_functions.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

HANDLE ToHandle(DriverHandle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

DriverHandle Win32DriverPort::OpenChannel(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  if (wideName.empty()) return kInvalidDriverHandle;
  // Synchronous: no FILE_FLAG_OVERLAPPED, so every request completes before
  // DeviceIoControl returns.
  HANDLE handle = CreateFileW(wideName.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return kInvalidDriverHandle;
  return reinterpret_cast<DriverHandle>(handle);
}

bool Win32DriverPort::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                                std::uint32_t inputSize, std::uint32_t outputSize,
                                std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  if (handle == kInvalidDriverHandle || handle == 0) return false;
  // The maker's driver knows one claim only: a look takes it as a procedure
  // does, and who holds it cannot be told.
  if (code == DriverCode(driver_function::kFlashAccessHolders)) return false;
  if (code == DriverCode(driver_function::kShareFlashAccess)) {
    code = DriverCode(driver_function::kPrepareFlashAccess);
  }
  DWORD returned = 0;
  const BOOL done = DeviceIoControl(ToHandle(handle), code, inputSize != 0 ? buffer : nullptr,
                                    inputSize, outputSize != 0 ? buffer : nullptr, outputSize,
                                    &returned, nullptr);
  if (!done) return false;
  bytesReturned = returned;
  return true;
}

void Win32DriverPort::CloseChannel(DriverHandle handle) {
  if (handle == kInvalidDriverHandle || handle == 0) return;
  CloseHandle(ToHandle(handle));
}

}  // namespace vexo
