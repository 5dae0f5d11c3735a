/*
 * Holds firmware entries in a Win32 combo box, where each item's data is either zero or a pointer
 * to a path allocated on the heap and owned by this object. AddEntry creates items with zero data,
 * and SetEntryPath later attaches a path to an item. Clear, Detach and the destructor delete the
 * paths before the items go.
 */
#include "ui/win32/combo_firmware_list.h"

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

// A zero item data also comes out as null, so items that never got a path read as having none.
std::filesystem::path* PathOf(LRESULT data) {
  return data == CB_ERR ? nullptr : reinterpret_cast<std::filesystem::path*>(data);
}

}  // namespace

void ComboFirmwareList::Detach() {
  Clear();
  combo_ = nullptr;
}

void ComboFirmwareList::FreePaths() {
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    // Deleting null does nothing. Zeroing the data afterwards keeps any later pass from deleting
    // the same path twice.
    delete PathOf(SendMessageW(combo_, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    SendMessageW(combo_, CB_SETITEMDATA, static_cast<WPARAM>(i), 0);
  }
}

void ComboFirmwareList::Clear() {
  if (combo_ == nullptr) return;
  FreePaths();
  // CB_RESETCONTENT drops the items without freeing their data, which is why FreePaths has to run
  // first.
  SendMessageW(combo_, CB_RESETCONTENT, 0, 0);
}

std::optional<int> ComboFirmwareList::AddEntry(const std::string& text) {
  if (combo_ == nullptr) return std::nullopt;
  const std::wstring wide = WideFromUtf8(text);
  const LRESULT index = SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
  // In a sorted box the returned index is the new item's sorted position, and inserting it can
  // shift the indices of the items after it.
  if (index == CB_ERR || index == CB_ERRSPACE) return std::nullopt;
  // The item starts with no path until SetEntryPath gives it one.
  SendMessageW(combo_, CB_SETITEMDATA, static_cast<WPARAM>(index), 0);
  return static_cast<int>(index);
}

void ComboFirmwareList::SetEntryPath(int index, const std::filesystem::path& path) {
  if (combo_ == nullptr || index < 0 || index >= Count()) return;
  // The new copy is made before the old path is deleted, and then the item's data is replaced with
  // it.
  auto* copy = new std::filesystem::path(path);
  delete PathOf(SendMessageW(combo_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  SendMessageW(combo_, CB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(copy));
}

int ComboFirmwareList::Count() const {
  if (combo_ == nullptr) return 0;
  const LRESULT count = SendMessageW(combo_, CB_GETCOUNT, 0, 0);
  return count == CB_ERR ? 0 : static_cast<int>(count);
}

void ComboFirmwareList::Select(int index) {
  if (combo_ != nullptr) SendMessageW(combo_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ComboFirmwareList::SelectedIndex() const {
  if (combo_ == nullptr) return -1;
  const LRESULT index = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers CB_ERR when nothing is selected, and this maps that to -1.
  return index == CB_ERR ? -1 : static_cast<int>(index);
}

std::optional<std::filesystem::path> ComboFirmwareList::EntryPath(int index) const {
  if (combo_ == nullptr || index < 0 || index >= Count()) return std::nullopt;
  const std::filesystem::path* path = PathOf(SendMessageW(combo_, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  // An entry that was never given a path yields nullopt.
  if (path == nullptr) return std::nullopt;
  return *path;
}

}  // namespace vexo
