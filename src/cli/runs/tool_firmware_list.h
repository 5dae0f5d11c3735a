#pragma once

#include <vector>

#include "image/firmware_list.h"

namespace vexo::cli {

// The firmware list of the tool: the catalogue's entries kept in memory,
// sorted as the window's list sorts them. A pinned file (the IMAGE of a
// write or verify) stays the selected entry whatever the catalogue selects,
// so every reload of the selection loads that file.
class ToolFirmwareList final : public FirmwareList {
 public:
  struct Entry {
    std::string text;
    std::optional<std::filesystem::path> path;
  };

  void Pin(const std::filesystem::path& path) { pinned_ = path; }

  void Clear() override;
  std::optional<int> AddEntry(const std::string& text) override;
  void SetEntryPath(int index, const std::filesystem::path& path) override;
  int Count() const override { return static_cast<int>(entries_.size()); }
  void Select(int index) override { selected_ = index; }
  int SelectedIndex() const override;
  std::optional<std::filesystem::path> EntryPath(int index) const override;

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  int selected_ = -1;
  std::optional<std::filesystem::path> pinned_;
};

}  // namespace vexo::cli
