// Matchers of text against regular expressions that mean the same on every
// platform: gtest's own regular expressions are POSIX ones on Linux but a
// small subset on Windows, without brackets, braces or groups.
#pragma once

#include <gmock/gmock.h>

#include <regex>
#include <string>

namespace vexo::test {

// The whole text matches `pattern` (ECMAScript syntax).
MATCHER_P(MatchesPattern, pattern, "matches the regular expression \"" + std::string(pattern) + "\"") {
  return std::regex_match(std::string(arg), std::regex(std::string(pattern)));
}

// Some part of the text matches `pattern` (ECMAScript syntax).
MATCHER_P(ContainsPattern, pattern, "contains the regular expression \"" + std::string(pattern) + "\"") {
  return std::regex_search(std::string(arg), std::regex(std::string(pattern)));
}

}  // namespace vexo::test
