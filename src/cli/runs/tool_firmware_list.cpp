/*
 * Keeps the catalogue's entries sorted by text, ignoring case, as they are added, with paths
 * attached later by index; a pinned path overrides the selection by answering at index Count().
 */
#include "cli/runs/tool_firmware_list.h"

#include <algorithm>

#include "image/text_format.h"

namespace vexo::cli {

void ToolFirmwareList::Clear() {
  entries_.clear();
  selected_ = -1;
}

std::optional<int> ToolFirmwareList::AddEntry(const std::string& text) {
  // upper_bound puts a new entry after any that compare equal ignoring case, so such entries keep
  // their adding order; the index returned is where this one landed.
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), text,
      [](const std::string& t, const Entry& entry) { return CompareNoCase(t, entry.text) < 0; });
  const auto inserted = entries_.insert(at, Entry{text, std::nullopt});
  return static_cast<int>(inserted - entries_.begin());
}

void ToolFirmwareList::SetEntryPath(int index, const std::filesystem::path& path) {
  if (index >= 0 && index < Count()) entries_[static_cast<std::size_t>(index)].path = path;
}

// The pinned file answers as one entry past the catalogue's.
int ToolFirmwareList::SelectedIndex() const { return pinned_ ? Count() : selected_; }

std::optional<std::filesystem::path> ToolFirmwareList::EntryPath(int index) const {
  if (pinned_ && index == Count()) return pinned_;
  if (index < 0 || index >= Count()) return std::nullopt;
  return entries_[static_cast<std::size_t>(index)].path;
}

}  // namespace vexo::cli
