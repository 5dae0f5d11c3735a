#include "platform/win32/win32_flash_access_lock.h"

#include <cstdint>

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

// The names of one device's events: the channel's name, which Windows
// compares without case, folded and hashed, since an object's name may hold
// no backslash and has a length limit.
std::wstring EventName(const std::string& channel, const char* which) {
  std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (const char c : channel) {
    const char folded = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    hash = (hash ^ static_cast<std::uint8_t>(folded)) * 1099511628211ULL;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) hex[static_cast<std::size_t>(i)] = kDigits[hash & 0xF];
  return WideFromUtf8(std::string("Local\\com-ambrelo-vexo-device-") + hex + "-" + which);
}

// Whether the event exists; one that is there but not ours to open counts,
// to be safe.
bool Exists(const std::wstring& name) {
  HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
  if (event != nullptr) {
    CloseHandle(event);
    return true;
  }
  return GetLastError() != ERROR_FILE_NOT_FOUND;
}

}  // namespace

bool Win32FlashAccessLock::Acquire(const std::string& channel, bool shared) {
  if (IsHeld() && (shared || alone_ != nullptr)) return true;
  Release();  // a look's claim, asked alone now
  if (shared) {
    HANDLE looks = CreateEventW(nullptr, TRUE, FALSE, EventName(channel, "looks").c_str());
    if (looks == nullptr) return false;
    if (Exists(EventName(channel, "alone"))) {
      CloseHandle(looks);
      return false;
    }
    looks_ = looks;
    return true;
  }
  HANDLE alone = CreateEventW(nullptr, TRUE, FALSE, EventName(channel, "alone").c_str());
  if (alone == nullptr) return false;
  if (GetLastError() == ERROR_ALREADY_EXISTS || Exists(EventName(channel, "looks"))) {
    CloseHandle(alone);
    return false;
  }
  alone_ = alone;
  return true;
}

bool Win32FlashAccessLock::NoneHoldsAlone(const std::string& channel) {
  return !Exists(EventName(channel, "alone"));
}

void Win32FlashAccessLock::Release() {
  if (alone_ != nullptr) CloseHandle(alone_);
  if (looks_ != nullptr) CloseHandle(looks_);
  alone_ = nullptr;
  looks_ = nullptr;
}

}  // namespace vexo
