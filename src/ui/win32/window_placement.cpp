/*
 * Centres a dialog over its owner's window rectangle when the owner is visible and not minimised,
 * otherwise over the desktop's work area, moving it without resizing, changing its z-order or
 * activating it.
 */
#include "ui/win32/window_placement.h"

namespace vexo {

void CentreDialog(HWND dialog) {
  RECT area{};
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT rect{};
  GetWindowRect(dialog, &rect);
  const LONG left = area.left + (area.right - area.left - (rect.right - rect.left)) / 2;
  const LONG top = area.top + (area.bottom - area.top - (rect.bottom - rect.top)) / 2;
  SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace vexo
