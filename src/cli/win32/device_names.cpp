/*
 * Derives stable device names from Windows text: a location must be exactly a port number then a
 * hub number, each read as a fixed prefix and one to five digits, and a USB instance id yields its
 * last part only when every character is plain.
 */
#include "cli/win32/device_names.h"

#include <cwctype>

namespace vexo::cli {
namespace {

// Reads `prefix` and then decimal digits (at least one, at most five) at
// `at`; moves `at` past them.
bool ReadNumbered(std::wstring_view text, std::size_t& at, std::wstring_view prefix,
                  unsigned& value) {
  if (text.substr(at, prefix.size()) != prefix) return false;
  at += prefix.size();
  const std::size_t start = at;
  value = 0;
  // Digits past the fifth stay unread, so "Port_#000123" then fails the next prefix check; the
  // limit also keeps the value below 100000.
  while (at < text.size() && at - start < 5 && text[at] >= L'0' && text[at] <= L'9') {
    value = value * 10 + static_cast<unsigned>(text[at] - L'0');
    ++at;
  }
  return at > start;
}

bool IsPlainSerialCharacter(wchar_t c) {
  return (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') ||
         c == L'-' || c == L'_' || c == L'.';
}

}  // namespace

std::string PortPathFromLocation(std::wstring_view location) {
  std::size_t at = 0;
  unsigned port = 0;
  unsigned hub = 0;
  if (!ReadNumbered(location, at, L"Port_#", port) || !ReadNumbered(location, at, L".Hub_#", hub) ||
      at != location.size()) {
    return {};
  }
  return std::to_string(hub) + "-" + std::to_string(port);
}

std::string SerialFromInstanceId(std::wstring_view instanceId) {
  constexpr std::wstring_view kUsbPrefix = L"USB\\";
  if (instanceId.size() < kUsbPrefix.size()) return {};
  for (std::size_t i = 0; i < kUsbPrefix.size(); ++i) {
    if (std::towupper(instanceId[i]) != kUsbPrefix[i]) return {};
  }
  const std::size_t last = instanceId.rfind(L'\\');
  // With no backslash after the prefix, rfind finds the prefix's own at index 3.
  if (last == kUsbPrefix.size() - 1) return {};  // no part after the hardware id
  const std::wstring_view serial = instanceId.substr(last + 1);
  if (serial.empty() || serial.size() > 126) return {};
  std::string text;
  for (const wchar_t c : serial) {
    if (!IsPlainSerialCharacter(c)) return {};
    // Every accepted character is ASCII, so narrowing to char keeps it unchanged.
    text += static_cast<char>(c);
  }
  return text;
}

}  // namespace vexo::cli
