#include "platform/win32/win32_driver_port.h"

#include <windows.h>

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

HANDLE ToHandle(DriverHandle handle) { return reinterpret_cast<HANDLE>(handle); }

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
  return reinterpret_cast<DriverHandle>(handle);
}

bool Win32DriverPort::IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                                std::uint32_t inputSize, std::uint32_t outputSize,
                                std::uint32_t& bytesReturned) {
  bytesReturned = 0;
  if (handle == kInvalidDriverHandle || handle == 0) return false;
  OVERLAPPED request{};
  request.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (request.hEvent == nullptr) return false;
  DWORD returned = 0;
  BOOL done = DeviceIoControl(ToHandle(handle), code, inputSize != 0 ? buffer : nullptr, inputSize,
                              outputSize != 0 ? buffer : nullptr, outputSize, &returned, &request);
  if (!done && GetLastError() == ERROR_IO_PENDING) {
    const DWORD limit = requestLimitMs_ == kNoRequestTimeLimit ? INFINITE : requestLimitMs_;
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

void Win32DriverPort::CloseChannel(DriverHandle handle) {
  if (handle == kInvalidDriverHandle || handle == 0) return;
  CloseHandle(ToHandle(handle));
}

}  // namespace vexo
