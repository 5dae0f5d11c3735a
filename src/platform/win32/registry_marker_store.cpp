/*
 * Writes one REG_DWORD value under an existing HKEY_LOCAL_MACHINE key and answers true only when
 * both the open and the write succeed.
 */
#include "platform/win32/registry_marker_store.h"

#include <windows.h>

#include <array>

#include "platform/win32/win32_text.h"

namespace vexo {

bool RegistryMarkerStore::SetValue(const std::string& keyPath, const std::string& valueName,
                                   std::uint32_t value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideFromUtf8(keyPath).c_str(), 0, KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  // Least significant byte first, the layout REG_DWORD holds: 0x01020304 becomes 04 03 02 01.
  const std::array<BYTE, 4> bytes{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                  static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  const LSTATUS status = RegSetValueExW(key, WideFromUtf8(valueName).c_str(), 0, REG_DWORD,
                                        bytes.data(), static_cast<DWORD>(bytes.size()));
  // The key is closed whether or not the write succeeded.
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

}  // namespace vexo
