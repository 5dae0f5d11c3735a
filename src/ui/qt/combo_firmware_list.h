#pragma once

#include <QComboBox>
#include <QPointer>

#include "image/firmware_list.h"

namespace vexo {

// The firmware list on the main window's drop-down list. Entries are kept in
// the order of their texts without regard to letter case, as a sorted list
// keeps them (an entry is placed by a binary search, so filling the list
// with n entries takes O(n log n) comparisons); each carries the bytes of its
// file's path. Setting the
// selection from here notifies nobody. Without a list attached every
// operation does nothing.
class ComboFirmwareList final : public FirmwareList {
 public:
  void Attach(QComboBox* combo) { combo_ = combo; }

  void Clear() override;
  std::optional<int> AddEntry(const std::string& text) override;
  void SetEntryPath(int index, const std::filesystem::path& path) override;
  int Count() const override;
  void Select(int index) override;
  int SelectedIndex() const override;
  std::optional<std::filesystem::path> EntryPath(int index) const override;

 private:
  QPointer<QComboBox> combo_;
};

}  // namespace vexo
