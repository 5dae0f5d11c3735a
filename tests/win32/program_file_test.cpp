/*
 * Checks the Windows platform pieces against this test program itself: its own path and version
 * resource, key queries limited to letters, and a clock that moves forward across sleeps.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_executable_path.h"

namespace vexo {
namespace {

TEST(Win32ProgramFileTest, ThePathIsThisProgramsFile) {
  const std::optional<std::filesystem::path> path = Win32ExecutablePath().Get();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute());
  // Ties this test to the test executable's build name.
  EXPECT_EQ(path->filename(), std::filesystem::path(L"vexo_win32_tests.exe"));
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

TEST(Win32ProgramFileTest, TheVersionComesFromTheVersionResource) {
  // Read from the version resource linked into this test program.
  EXPECT_EQ(GetFileVersionText(), "1.0.0.0");
}

TEST(Win32KeyStateTest, OnlyLettersAreAsked) {
  Win32KeyState keys;
  // Digits, space, the null character and punctuation all return false.
  for (const char c : {'a', '0', ' ', '\0', '['}) EXPECT_FALSE(keys.IsKeyDown(c)) << int{c};
}

TEST(Win32ClockTest, TimeNeverGoesBackAndAWaitLetsItPass) {
  Win32Clock clock;
  const std::uint64_t before = clock.NowMs();
  clock.SleepMs(0);
  clock.SleepMs(2);
  const std::uint64_t after = clock.NowMs();
  // SleepMs(0) adds nothing to wait for, so the two milliseconds must show on the clock.
  EXPECT_GE(after, before + 2);
}

}  // namespace
}  // namespace vexo
