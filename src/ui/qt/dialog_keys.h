#pragma once

class QKeyEvent;

namespace vexo {

// Escape, Enter and Return: the keys with which a Qt dialog would end itself
// or press its default button. The updater's dialogs swallow them.
bool IsDialogEndingKey(const QKeyEvent& event);

}  // namespace vexo
