/*
 * Keeps one 32-bit counter in a named 4-byte section shared between processes. Open attaches to
 * the section, creating it when no process has, and maps it. Increment and Decrement change it
 * atomically and return the new value. Before a successful Open or after Close, both return false.
 */
#include "platform/win32/win32_shared_counter.h"

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

constexpr DWORD kCounterSize = 4;

}  // namespace

Win32SharedCounter::~Win32SharedCounter() { Close(); }

bool Win32SharedCounter::Open(const std::string& name) {
  Close();
  const std::wstring wideName = WideFromUtf8(name);
  // An existing section first; else create it, which yields the existing one
  // when another process created it in the meantime. A new section is zero.
  section_ = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wideName.c_str());
  // When the existing section cannot be mapped, that handle is dropped and the create path is
  // tried.
  if (section_ != nullptr && MapCounter()) return true;
  Close();
  section_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kCounterSize,
                                wideName.c_str());
  if (section_ != nullptr && MapCounter()) return true;
  Close();
  return false;
}

bool Win32SharedCounter::MapCounter() {
  view_ = static_cast<volatile LONG*>(MapViewOfFile(section_, FILE_MAP_ALL_ACCESS, 0, 0, kCounterSize));
  return view_ != nullptr;
}

bool Win32SharedCounter::Increment(std::int32_t& newValue) {
  if (view_ == nullptr) return false;
  newValue = InterlockedIncrement(view_);
  return true;
}

bool Win32SharedCounter::Decrement(std::int32_t& newValue) {
  if (view_ == nullptr) return false;
  newValue = InterlockedDecrement(view_);
  return true;
}

// The view is unmapped before the section is closed, and both are reset, so a second Close does
// nothing.
void Win32SharedCounter::Close() {
  if (view_ != nullptr) {
    UnmapViewOfFile(const_cast<LONG*>(view_));
    view_ = nullptr;
  }
  if (section_ != nullptr) {
    CloseHandle(section_);
    section_ = nullptr;
  }
}

}  // namespace vexo
