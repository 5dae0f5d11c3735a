/*
 * Enter takes the lowest free number on a named roll by creating the event "name-N" and keeps its
 * handle, name and number. It first leaves any roll it was on. CountOthers probes every number by
 * trying to open its event. Leave closes the kept handle.
 */
#include "platform/win32/win32_process_roll.h"

#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

std::wstring PlaceName(const std::string& name, int place) {
  return WideFromUtf8(name + "-" + std::to_string(place));
}

}  // namespace

bool Win32ProcessRoll::Enter(const std::string& name) {
  Leave();
  for (int place = 0; place < kPlaces; ++place) {
    HANDLE entry = CreateEventW(nullptr, TRUE, FALSE, PlaceName(name, place).c_str());
    if (entry == nullptr) continue;
    // ERROR_ALREADY_EXISTS means the event existed before this call; closing this extra handle
    // leaves the holder's handle alone keeping it alive.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {  // another's, or another's look at it
      CloseHandle(entry);
      continue;
    }
    entry_ = entry;
    name_ = name;
    place_ = place;
    return true;
  }
  return false;
}

bool Win32ProcessRoll::CountOthers(const std::string& name, int& count) {
  int running = 0;
  for (int place = 0; place < kPlaces; ++place) {
    if (entry_ != nullptr && place == place_ && name == name_) continue;
    HANDLE entry = OpenEventW(SYNCHRONIZE, FALSE, PlaceName(name, place).c_str());
    if (entry != nullptr) {
      ++running;
      CloseHandle(entry);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      ++running;  // there, but not ours to open: it counts, to be safe
    }
  }
  count = running;
  // Always succeeds; 0 when no other number is in use.
  return true;
}

void Win32ProcessRoll::Leave() {
  if (entry_ == nullptr) return;
  CloseHandle(entry_);
  entry_ = nullptr;
  name_.clear();
  place_ = -1;
}

}  // namespace vexo
