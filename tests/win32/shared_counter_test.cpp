#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/win32/win32_executable_path.h"
#include "platform/win32/win32_process_roll.h"
#include "platform/win32/win32_shared_counter.h"

namespace vexo {
namespace {

// A counter participant in a process of its own, attached until Release.
class Participant {
 public:
  Participant() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE inputRead = nullptr;
    HANDLE outputWrite = nullptr;
    if (!CreatePipe(&inputRead, &input_, &inherit, 0) ||
        !CreatePipe(&output_, &outputWrite, &inherit, 0)) {
      return;
    }
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
    startup.hStdOutput = outputWrite;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const std::filesystem::path probe =
        Win32ExecutablePath().Get().value_or(std::filesystem::path()).parent_path() /
        VEXO_COUNTER_PROBE_NAME;
    std::wstring command = L"\"" + probe.wstring() + L"\"";
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
  }
  ~Participant() {
    Release();
    if (output_ != nullptr) CloseHandle(output_);
  }
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  // The instance number the process printed; 0 when it printed none.
  int Number() {
    if (!started_) return 0;
    std::string text;
    char c = 0;
    DWORD read = 0;
    while (ReadFile(output_, &c, 1, &read, nullptr) && read == 1 && c != '\n') text += c;
    return text.empty() ? 0 : std::stoi(text);
  }

  // Ends the process's input; it detaches and exits. Waits for that.
  void Release() {
    if (input_ != nullptr) {
      CloseHandle(input_);
      input_ = nullptr;
    }
    if (started_) {
      WaitForSingleObject(process_.hProcess, INFINITE);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      started_ = false;
    }
  }

 private:
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

TEST(Win32SharedCounterTest, CountsProcessesAndForgetsThoseThatEnded) {
  Participant first;
  EXPECT_EQ(first.Number(), 1);
  {
    Participant second;
    EXPECT_EQ(second.Number(), 2);
    first.Release();
    second.Release();
  }
  Participant third;
  EXPECT_EQ(third.Number(), 1);
}

TEST(Win32SharedCounterTest, TwoHoldersInOneProcessShareTheCount) {
  Win32SharedCounter a;
  Win32SharedCounter b;
  const std::string name = "Local\\vexo-test-counter-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  std::int32_t value = 0;
  ASSERT_TRUE(a.Increment(value));
  EXPECT_EQ(value, 1);
  ASSERT_TRUE(b.Increment(value));
  EXPECT_EQ(value, 2);
  ASSERT_TRUE(a.Decrement(value));
  EXPECT_EQ(value, 1);
  a.Close();
  b.Close();
  EXPECT_FALSE(b.Increment(value));

  // The last holder has gone: the section went with it.
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(a.Increment(value));
  EXPECT_EQ(value, 1);
}

// Each entry is a named object of its own, which lives as long as its
// handle: the system closes it with the process, however it ends.
TEST(Win32ProcessRollTest, CountsTheOthersWhileTheirObjectsLive) {
  const std::string name = "Local\\vexo-test-roll-" + std::to_string(GetCurrentProcessId());
  Win32ProcessRoll a, b, looker;
  int count = -1;
  ASSERT_TRUE(looker.CountOthers(name, count));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(a.Enter(name));
  ASSERT_TRUE(b.Enter(name));
  ASSERT_TRUE(a.CountOthers(name, count));
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(looker.CountOthers(name, count));
  EXPECT_EQ(count, 2);
  a.Leave();
  ASSERT_TRUE(looker.CountOthers(name, count));
  EXPECT_EQ(count, 1);
  ASSERT_TRUE(a.Enter(name));  // the place a left is free again
  b.Leave();
  a.Leave();
  ASSERT_TRUE(looker.CountOthers(name, count));
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace vexo
