/*
 * Finds the running program's own file name, growing the buffer until the whole name fits, and
 * reads that file's fixed version numbers from its version resource. Both Win32ExecutablePath::Get
 * and GetFileVersionText go through ModuleFileName and give an empty result when any system call
 * fails.
 */
#include "platform/win32/win32_executable_path.h"

#include <windows.h>

#include <vector>

#include "image/text_format.h"

namespace vexo {
namespace {

// Long paths ("\\?\" names) reach 32767 characters.
constexpr DWORD kLongestPath = 32768;

std::optional<std::wstring> ModuleFileName() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length == 0) return std::nullopt;
    // A result that fills the buffer was cut short.
    if (length < size) return std::wstring(buffer.data(), length);
    // The buffer doubles from MAX_PATH (260, 520, 1040, …) but is capped at kLongestPath; if the
    // capped size is still filled, the loop ends with no name instead of going on forever.
    if (size >= kLongestPath) return std::nullopt;
    buffer.resize(size * 2 > kLongestPath ? kLongestPath : size * 2);
  }
}

}  // namespace

std::optional<std::filesystem::path> Win32ExecutablePath::Get() const {
  std::optional<std::wstring> name = ModuleFileName();
  if (!name) return std::nullopt;
  return std::filesystem::path(*name);
}

std::string GetFileVersionText() {
  const std::optional<std::wstring> name = ModuleFileName();
  if (!name) return {};
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(name->c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(name->c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  return FormatText("%u.%u.%u.%u", static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                    static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                    static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                    static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
}

}  // namespace vexo
