#pragma once

#include <string>

namespace vexo {

// The program's own version as four numbers joined by points ("1.0.0.0"),
// fixed when the program is built.
std::string GetOwnVersionText();

// The commit that the program was built from ("abc1234"; "unknown" for
// sources without one).
std::string GetOwnCommitText();

// What PROGRAM --version prints: "PROGRAM 1.0.0.0 (abc1234)", then the
// copyright, the licence and the no-warranty line, each line ending in \n.
std::string GetVersionStatement(const std::string& program);

}  // namespace vexo
