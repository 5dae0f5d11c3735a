/*
 * Drives the dialogs of another process for the UI tests. WindowDriver finds visible standard
 * dialogs of one process id by their title, and waits for them and for the text of their controls.
 * It sends clicks and list choices as posted messages, and can move and click the real mouse.
 * Every wait goes through WaitUntil, which polls every kPollMs and gives up after kPatienceMs.
 * SaveScreenshot writes the primary screen to a 24-bit BMP file.
 */
#include "window_driver.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace vexo::test {
namespace {

// Long enough for the slowest step (a block write, a fresh Wine process) on
// a loaded machine; only a safety net against a hang.
constexpr DWORD kPatienceMs = 120000;
constexpr DWORD kPollMs = 50;

// Carried to Visit through the LPARAM of EnumWindows; match is held as a pointer so the caller's
// function is not copied, and found stays null until a dialog matches.
struct Search {
  DWORD processId;
  const std::function<bool(const std::wstring&)>* match;
  HWND found;
};

// Skips windows of other processes, hidden windows and windows not of the system dialog class;
// returning FALSE on the first match stops the enumeration.
BOOL CALLBACK Visit(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  // A class name longer than the 32-character buffer is truncated and so never equals the dialog
  // class.
  if (std::wstring(className) != L"#32770") return TRUE;
  if (!(*search->match)(WindowDriver::Text(window))) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

// done is checked before the deadline, so a condition that is already true costs no sleep; false
// comes only after the deadline has passed with done still false.
bool WaitUntil(const std::function<bool()>& done) {
  const ULONGLONG end = GetTickCount64() + kPatienceMs;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    Sleep(kPollMs);
  }
  return true;
}

HWND WindowDriver::FindDialog(const std::function<bool(const std::wstring&)>& match) const {
  Search search{processId_, &match, nullptr};
  EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND WindowDriver::WaitForDialog(const std::function<bool(const std::wstring&)>& match) const {
  HWND found = nullptr;
  // The assignment inside the condition keeps the handle found; after a timeout it stays null.
  WaitUntil([&] { return (found = FindDialog(match)) != nullptr; });
  return found;
}

HWND WindowDriver::WaitForDialogTitled(const std::wstring& title) const {
  return WaitForDialog([&](const std::wstring& t) { return t == title; });
}

int WindowDriver::CountDialogsTitled(const std::wstring& title) const {
  int count = 0;
  // Counts every dialog with this title and always returns false, so Visit never stops and every
  // dialog of the process is visited.
  const std::function<bool(const std::wstring&)> match = [&](const std::wstring& t) {
    count += t == title;
    return false;  // go on to the next window
  };
  FindDialog(match);
  return count;
}

std::wstring WindowDriver::Text(HWND window) {
  if (window == nullptr) return {};
  wchar_t text[1024] = {};
  // Gives up after five seconds, or at once if the window hangs; the zeroed buffer then stays
  // empty, and longer text is cut to 1023 characters.
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

bool WindowDriver::WaitForControlText(HWND dialog, int id, const std::wstring& text) {
  return WaitUntil([&] { return ControlText(dialog, id) == text; });
}

// Posting returns before the dialog handles the click, so a caller must wait on its effect.
void WindowDriver::Click(HWND dialog, int id) {
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void WindowDriver::Pick(HWND dialog, int listId, int index) {
  HWND list = GetDlgItem(dialog, listId);
  // Setting the selection by message sends no notification to the parent, so the selection change
  // a user's pick would cause is posted here.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(listId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

void WindowDriver::Answer(HWND box, int buttonId) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, buttonId)));
}

bool WindowDriver::MouseClick(POINT at) {
  // Absolute positions are given in 0 to 65535 across the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  INPUT inputs[3] = {};
  const DWORD flags[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
  for (int i = 0; i < 3; ++i) {
    inputs[i].type = INPUT_MOUSE;
    // MulDiv scales and rounds: x = 959 on a 1920-pixel-wide screen gives 959 * 65535 / 1919,
    // which is about 32750.
    inputs[i].mi.dx = MulDiv(at.x, 65535, width - 1);
    inputs[i].mi.dy = MulDiv(at.y, 65535, height - 1);
    // Adding the move to the press and release keeps them at the same point.
    inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  }
  return SendInput(3, inputs, sizeof(INPUT)) == 3;
}

// Works in screen coordinates and returns the first grid point, row by row from the top left, that
// lies outside cover's rectangle, or nullopt when cover hides every point.
std::optional<POINT> WindowDriver::PointOutside(HWND window, HWND cover) {
  RECT area{};
  RECT hidden{};
  GetWindowRect(window, &area);
  GetWindowRect(cover, &hidden);
  // Inside the border, on a grid fine enough for the smallest control.
  constexpr LONG kInset = 3;
  constexpr LONG kStep = 2;
  for (LONG y = area.top + kInset; y < area.bottom - kInset; y += kStep) {
    for (LONG x = area.left + kInset; x < area.right - kInset; x += kStep) {
      if (!PtInRect(&hidden, POINT{x, y})) return POINT{x, y};
    }
  }
  return std::nullopt;
}

bool SaveScreenshot(const std::filesystem::path& file) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up rows, as BMP files keep them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;  // no alpha for a viewer to misread
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    // Makes sure the blit has reached bits before they are written out.
    GdiFlush();
    // BMP rows are padded to a multiple of four bytes: a width of 1366 gives 4098 bytes, rounded
    // up to 4100.
    const auto rowSize = static_cast<std::uint32_t>((width * 3 + 3) / 4 * 4);
    const auto imageSize = rowSize * static_cast<std::uint32_t>(height);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42;  // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageSize;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    out.write(static_cast<const char*>(bits), imageSize);
    // True only if every write to the stream succeeded.
    saved = static_cast<bool>(out);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace vexo::test
