// The Windows release archive as its user meets it: the demo program started
// from its folder demo\ in the folder the archive was unpacked into, with
// nothing else there; its images stay in demo\, away from the real programs.
//   vexo_win32_unpacked_demo_probe FOLDER VERSION
// scripts/try-release runs it on that folder (CTest does not: it needs one).
// Real time: each wait has only a generous safety limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/win32/resource_ids.h"
#include "window_driver.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;
using test::WindowDriver;

fs::path g_folder;
std::wstring g_version;

std::wstring ComboEntry(HWND list, int index) {
  const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == CB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

TEST(UnpackedDemoTest, ShowsTheArchivesVersionAndListsTheDemoImagesItWroteBesideItself) {
  const fs::path demoFolder = g_folder / L"demo";
  const fs::path program = demoFolder / L"vexo-updater-demo.exe";
  for (const wchar_t* name : {L"vexo-updater.exe", L"vexo-fwtool.exe", L"README.txt"}) {
    EXPECT_TRUE(fs::is_regular_file(g_folder / name)) << fs::path(name).string();
  }
  ASSERT_TRUE(fs::is_regular_file(program)) << program.string();
  std::wstring command = L"\"" + program.wstring() + L"\" paged";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             demoFolder.wstring().c_str(), &startup, &process));

  const WindowDriver windows(process.dwProcessId);
  const std::wstring title = L"VEXO Updater " + g_version;
  std::wstring seen;
  HWND window = windows.WaitForDialog([&](const std::wstring& t) {
    if (t.starts_with(L"VEXO Updater")) seen = t;
    return t == title;
  });
  EXPECT_NE(window, nullptr) << "no window titled \"" << fs::path(title).string()
                             << "\"; seen: \"" << fs::path(seen).string() << "\"";
  if (window != nullptr) {
    EXPECT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS, L"Current firmware version is 1.0.0(k4)"));
    HWND list = GetDlgItem(window, IDC_FIRMWARE_LIST);
    const std::vector<std::wstring> entries = {ComboEntry(list, 0), ComboEntry(list, 1)};
    EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"vexo-demo-1.1.0 (version 1.1.0(k4))",
                                                  L"vexo-demo-1.2.0 (version 1.2.0(k4))"}));
    for (const wchar_t* name : {L"vexo-demo-1.1.0.bin", L"vexo-demo-1.2.0.bin", L"vexo-demo-block-1.1.0.bin"}) {
      EXPECT_TRUE(fs::is_regular_file(demoFolder / name)) << fs::path(name).string();
      EXPECT_FALSE(fs::exists(g_folder / name)) << fs::path(name).string();
    }
    // The title bar's close button: the device accepts the exit's restart.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  }

  const bool ended = window != nullptr && test::WaitUntil([&] {
    return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
  });
  if (!ended) TerminateProcess(process.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  if (window != nullptr) {
    EXPECT_TRUE(ended);
    EXPECT_EQ(code, 0U);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
}

}  // namespace
}  // namespace vexo

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: vexo_win32_unpacked_demo_probe FOLDER VERSION\n");
    return 2;
  }
  vexo::g_folder = std::filesystem::path(argv[1]);
  const std::string version = argv[2];
  vexo::g_version.assign(version.begin(), version.end());
  return RUN_ALL_TESTS();
}
