#include "combo_firmware_list.h"

#include <QComboBox>
#include <QSignalBlocker>

#include "image/text_format.h"

namespace vexo {
namespace {

constexpr int kPathRole = Qt::UserRole;

}  // namespace

void ComboFirmwareList::Clear() {
  if (combo_) combo_->clear();
}

std::optional<int> ComboFirmwareList::AddEntry(const std::string& text) {
  if (!combo_) return std::nullopt;
  // After every entry that sorts with it or before it: a binary search,
  // converting one entry's text per step.
  int at = 0;
  int count = combo_->count();
  while (count > 0) {
    const int half = count / 2;
    if (CompareNoCase(combo_->itemText(at + half).toStdString(), text) <= 0) {
      at += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  // A combo box selects the first entry added to it; a list does not.
  const int selected = combo_->currentIndex();
  const QSignalBlocker quiet(combo_.data());
  combo_->insertItem(at, QString::fromStdString(text));
  if (selected < 0) combo_->setCurrentIndex(-1);
  return at;
}

void ComboFirmwareList::SetEntryPath(int index, const std::filesystem::path& path) {
  if (!combo_ || index < 0 || index >= combo_->count()) return;
  // The path's own bytes: file names need not be valid UTF-8.
  combo_->setItemData(index, QByteArray::fromStdString(path.native()), kPathRole);
}

int ComboFirmwareList::Count() const { return combo_ ? combo_->count() : 0; }

void ComboFirmwareList::Select(int index) {
  if (!combo_) return;
  const QSignalBlocker quiet(combo_.data());
  combo_->setCurrentIndex(index >= 0 && index < combo_->count() ? index : -1);
}

int ComboFirmwareList::SelectedIndex() const { return combo_ ? combo_->currentIndex() : -1; }

std::optional<std::filesystem::path> ComboFirmwareList::EntryPath(int index) const {
  if (!combo_ || index < 0 || index >= combo_->count()) return std::nullopt;
  const QVariant data = combo_->itemData(index, kPathRole);
  if (!data.isValid()) return std::nullopt;
  return std::filesystem::path(data.toByteArray().toStdString());
}

}  // namespace vexo
