#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vexo {

// The firmware list of the main window: a sorted drop-down list whose
// entries carry the full path of their image file.
//
// Contract:
// - Entries are kept sorted by text, ascending, without regard to letter case;
//   indexes are positions in that order.
// - AddEntry inserts an entry and answers its index, or nothing on failure.
//   The text is UTF-8 (see MainWindowView) on one line: the catalogue shows a
//   file name's line breaks and other control characters by visible symbols.
//   Inserting into a list of n entries takes O(log n) comparisons.
// - SetEntryPath attaches a path to the entry at an index; the list owns it
//   and releases it with the entry.
// - Select sets the current selection without any change notification; -1
//   clears it. SelectedIndex answers -1 when nothing is selected.
// - EntryPath answers the path attached to an entry, or nothing.
// - Clear removes every entry and its path, and the selection.
// - No operation throws.
class FirmwareList {
 public:
  virtual ~FirmwareList() = default;

  virtual void Clear() = 0;
  virtual std::optional<int> AddEntry(const std::string& text) = 0;
  virtual void SetEntryPath(int index, const std::filesystem::path& path) = 0;
  virtual int Count() const = 0;
  virtual void Select(int index) = 0;
  virtual int SelectedIndex() const = 0;
  virtual std::optional<std::filesystem::path> EntryPath(int index) const = 0;
};

}  // namespace vexo
