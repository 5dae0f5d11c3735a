#pragma once

#include <string>

namespace vexo {

// The processes of one logon that are on a named roll, each for as long as
// it runs: what tells that a process is there is held by the system for the
// process (a locked file, an open handle), so a process that is killed
// leaves nothing behind that still counts.
//
// Contract:
// - Enter puts this process on the roll of that name, making the roll when
//   it does not exist, and answers whether it could; the entry stays until
//   Leave or until the process ends, however it ends.
// - CountOthers answers, through `count`, how many other processes are on
//   the roll of that name now; false (count unchanged) when the roll cannot
//   be read. It may tidy away what ended processes left.
// - Leave takes this object's entry away; it does nothing without one.
// - One object is one entry, used by one thread at a time. Never throws,
//   logs or touches the user interface.
class ProcessRoll {
 public:
  virtual ~ProcessRoll() = default;
  virtual bool Enter(const std::string& name) = 0;
  virtual bool CountOthers(const std::string& name, int& count) = 0;
  virtual void Leave() = 0;
};

}  // namespace vexo
