#pragma once

#include <vector>

#include "image/firmware_list.h"

namespace vexo::test {

// The firmware list kept in memory, sorted as the window's list sorts.
class MemoryFirmwareList final : public FirmwareList {
 public:
  struct Entry {
    std::string text;
    std::optional<std::filesystem::path> path;
  };

  void Clear() override;
  std::optional<int> AddEntry(const std::string& text) override;
  void SetEntryPath(int index, const std::filesystem::path& path) override;
  int Count() const override { return static_cast<int>(entries_.size()); }
  void Select(int index) override { selected_ = index; }
  int SelectedIndex() const override { return selected_; }
  std::optional<std::filesystem::path> EntryPath(int index) const override;

  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<std::string> Texts() const;

  // Makes the next additions fail, as a full list control would.
  void FailAdditions(bool fail) { failAdditions_ = fail; }

 private:
  std::vector<Entry> entries_;
  int selected_ = -1;
  bool failAdditions_ = false;
};

}  // namespace vexo::test
