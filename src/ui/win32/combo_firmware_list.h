#pragma once

#include <windows.h>

#include "image/firmware_list.h"

namespace vexo {

// The firmware list on the window's sorted drop-down list (a combo box with
// CBS_SORT): each item's data is a heap copy of its file's path, owned by
// the list and freed with the item. Works on whatever combo box is attached;
// without one every operation does nothing (and AddEntry fails).
class ComboFirmwareList final : public FirmwareList {
 public:
  ComboFirmwareList() = default;
  ~ComboFirmwareList() override { Clear(); }
  ComboFirmwareList(const ComboFirmwareList&) = delete;
  ComboFirmwareList& operator=(const ComboFirmwareList&) = delete;

  // Attaches the list to a combo box; Detach frees the paths and lets go.
  void Attach(HWND combo) { combo_ = combo; }
  void Detach();

  void Clear() override;
  std::optional<int> AddEntry(const std::string& text) override;
  void SetEntryPath(int index, const std::filesystem::path& path) override;
  int Count() const override;
  void Select(int index) override;
  int SelectedIndex() const override;
  std::optional<std::filesystem::path> EntryPath(int index) const override;

 private:
  void FreePaths();

  HWND combo_ = nullptr;
};

}  // namespace vexo
