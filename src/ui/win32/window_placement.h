#pragma once

#include <windows.h>

namespace vexo {

// Places a dialog as dialogs are placed: centred over its owner when it has a
// visible one, else in the desktop's work area.
void CentreDialog(HWND dialog);

}  // namespace vexo
