/*
 * Checks PathText on filesystem paths built from wide names, with one named case per kind of
 * character: ASCII, two- and three-byte sequences, a surrogate pair, unpaired surrogates and the
 * empty name.
 */
#include "image/path_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vexo {
namespace {

struct PathTextCase {
  const char* name;
  std::wstring wide;
  std::string utf8;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const PathTextCase& c, std::ostream* out) { *out << c.name; }

class PathTextTest : public ::testing::TestWithParam<PathTextCase> {};

TEST_P(PathTextTest, ConvertsWideNamesToUtf8WithoutThrowing) {
  EXPECT_EQ(PathText(std::filesystem::path(GetParam().wide)), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PathTextTest,
    ::testing::Values(PathTextCase{"Ascii", L"C:\\fw\\A.bin", "C:\\fw\\A.bin"},
                      PathTextCase{"Latin", L"Pr\u00fcfung.bin", "Pr\xC3\xBC" "fung.bin"},
                      PathTextCase{"ThreeBytes", L"\u56fa\u4ef6", "\xE5\x9B\xBA\xE4\xBB\xB6"},
                      PathTextCase{"SurrogatePair", L"\xD83C\xDFB5.bin", "\xF0\x9F\x8E\xB5.bin"},
                      PathTextCase{"LoneHigh", L"a\xD800" L"b", "a\xEF\xBF\xBD" "b"},
                      PathTextCase{"LoneLow", L"a\xDC00", "a\xEF\xBF\xBD"},
                      PathTextCase{"HighAtEnd", L"x\xDBFF", "x\xEF\xBF\xBD"},
                      PathTextCase{"Empty", L"", ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vexo
