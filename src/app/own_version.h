#pragma once

#include <string>

namespace vexo {

// The program's own version as four numbers joined by points ("1.0.0.0"),
// fixed when the program is built.
std::string GetOwnVersionText();

}  // namespace vexo
