#pragma once

#include <string>

namespace vexo {

// "." and 12 random hexadecimal digits: a name part that nobody can guess
// ahead, for new files created beside others with O_EXCL.
std::string RandomSuffix();

}  // namespace vexo
