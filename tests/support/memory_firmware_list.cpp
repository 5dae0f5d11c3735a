/*
 * Keeps the firmware list in memory, ordered by text without regard to case. AddEntry inserts each
 * text in place and answers its new index, which later SetEntryPath and EntryPath calls use.
 */
#include "support/memory_firmware_list.h"

#include <algorithm>

#include "image/text_format.h"

namespace vexo::test {

void MemoryFirmwareList::Clear() {
  entries_.clear();
  selected_ = -1;
}

std::optional<int> MemoryFirmwareList::AddEntry(const std::string& text) {
  if (failAdditions_) return std::nullopt;
  // upper_bound puts a text after any equal ones already present, so duplicates keep their
  // insertion order; with A and c listed, adding B answers 1.
  const auto at = std::upper_bound(
      entries_.begin(), entries_.end(), text,
      [](const std::string& t, const Entry& e) { return CompareNoCase(t, e.text) < 0; });
  const auto inserted = entries_.insert(at, Entry{text, std::nullopt});
  return static_cast<int>(inserted - entries_.begin());
}

void MemoryFirmwareList::SetEntryPath(int index, const std::filesystem::path& path) {
  if (index >= 0 && index < Count()) entries_[static_cast<std::size_t>(index)].path = path;
}

std::optional<std::filesystem::path> MemoryFirmwareList::EntryPath(int index) const {
  // An out-of-range index answers nothing, just as an entry without a path does.
  if (index < 0 || index >= Count()) return std::nullopt;
  return entries_[static_cast<std::size_t>(index)].path;
}

std::vector<std::string> MemoryFirmwareList::Texts() const {
  std::vector<std::string> texts;
  for (const Entry& e : entries_) texts.push_back(e.text);
  return texts;
}

}  // namespace vexo::test
