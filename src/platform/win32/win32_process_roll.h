#pragma once

#include <windows.h>

#include <string>

#include "device/process_roll.h"

namespace vexo {

// A roll as numbered named events of the logon ("Local\...-0", "-1", …): a
// process on the roll keeps the handle of one it made, and a named object
// lives exactly as long as some handle to it is open, so the system takes
// the entry away with the process, however it ends. A number that another
// process holds already is passed over; CountOthers counts the numbers
// whose object exists, other than this object's own.
class Win32ProcessRoll final : public ProcessRoll {
 public:
  static constexpr int kPlaces = 64;  // processes on one roll at most

  Win32ProcessRoll() = default;
  ~Win32ProcessRoll() override { Leave(); }
  Win32ProcessRoll(const Win32ProcessRoll&) = delete;
  Win32ProcessRoll& operator=(const Win32ProcessRoll&) = delete;

  bool Enter(const std::string& name) override;
  bool CountOthers(const std::string& name, int& count) override;
  void Leave() override;

 private:
  HANDLE entry_ = nullptr;
  std::string name_;
  int place_ = -1;
};

}  // namespace vexo
