// The demo program's real windows, driven by window messages from here as a
// user would drive them, over its emulated device. Real time: each wait has
// only a generous safety limit, and no duration is asserted.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, on which it builds.
#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "history/history_line.h"
#include "platform/win32/win32_executable_path.h"
#include "support/temp_dir.h"
#include "ui/win32/demo_resource_ids.h"
#include "ui/win32/resource_ids.h"
#include "window_driver.h"

namespace vexo {
namespace {

namespace fs = std::filesystem;
using test::WindowDriver;

constexpr const wchar_t* kServiceKey = L"System\\CurrentControlSet\\SERVICES\\KORVENAU_VEXO";
constexpr const wchar_t* kTitle = L"VEXO Updater 1.0.0.0";
constexpr const wchar_t* kCaption = L"Firmware Updater";
constexpr const wchar_t* kExitPromptCaption = L"Exit Firmware Update";
constexpr const wchar_t* kPanelTitle = L"Emulated device";

fs::path BuildFolder() { return Win32ExecutablePath().Get().value_or(fs::path()).parent_path().parent_path().parent_path(); }

// One run of the demo program from a folder of its own.
class DemoProcess {
 public:
  // `arguments`: the demo's command line after its own name.
  DemoProcess(const fs::path& folder, const wchar_t* arguments) {
    const fs::path program = folder / L"vexo-updater-demo.exe";
    std::wstring command = L"\"" + program.wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              folder.wstring().c_str(), &startup, &process_) != 0;
  }
  ~DemoProcess() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  DemoProcess(const DemoProcess&) = delete;
  DemoProcess& operator=(const DemoProcess&) = delete;

  bool Started() const { return started_; }
  WindowDriver Windows() const { return WindowDriver(process_.dwProcessId); }
  // The exit code once the process has ended by itself.
  std::optional<DWORD> WaitForEnd() const {
    if (!test::WaitUntil([&] { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; })) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
};

class DemoEndToEndTest : public ::testing::Test {
 protected:
  DemoEndToEndTest() {
    // The demo's update history goes to this folder, never the user's.
    SetEnvironmentVariableW(L"LOCALAPPDATA", (folder_.Path() / L"appdata").wstring().c_str());
    fs::copy_file(BuildFolder() / L"src" / L"ui" / L"win32" / L"vexo-updater-demo.exe",
                  folder_.Path() / L"vexo-updater-demo.exe");
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServiceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (key != nullptr) RegCloseKey(key);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kServiceKey, L"FWUPDATER");
  }

  static std::optional<DWORD> Marker() {
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kServiceKey, L"FWUPDATER", RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return value;
  }

  static void Screenshot(const wchar_t* name) {
    const fs::path folder = BuildFolder() / L"screenshots";
    fs::create_directories(folder);
    Sleep(300);  // let the window finish painting
    test::SaveScreenshot(folder / name);
  }

  // The message box of the updater that shows `text`; answered with `button`.
  static void ExpectMessage(const WindowDriver& windows, const std::wstring& text, int button,
                            const wchar_t* screenshot = nullptr) {
    HWND box = windows.WaitForDialogTitled(kCaption);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_EQ(WindowDriver::MessageText(box), text);
    if (screenshot != nullptr) Screenshot(screenshot);
    WindowDriver::Answer(box, button);
  }

  static HWND MainWindow(const WindowDriver& windows) { return windows.WaitForDialogTitled(kTitle); }

  // The re-plug prompt once it shows `text`.
  static HWND WaitForPrompt(const WindowDriver& windows, const std::wstring& caption,
                            const std::wstring& text) {
    HWND prompt = nullptr;
    test::WaitUntil([&] {
      prompt = windows.FindDialog([&](const std::wstring& title) { return title == caption; });
      return prompt != nullptr && WindowDriver::ControlText(prompt, IDC_PROMPT_TEXT) == text;
    });
    return prompt;
  }

  // The user unplugs the emulated device or plugs it in, with the demo's
  // panel; answers whether the panel then says `state`.
  static bool UsePanel(const WindowDriver& windows, const std::wstring& state) {
    HWND panel = windows.WaitForDialogTitled(kPanelTitle);
    if (panel == nullptr) return false;
    WindowDriver::Click(panel, IDC_DEMO_PLUG);
    return WindowDriver::WaitForControlText(panel, IDC_DEMO_DEVICE_STATE, state);
  }

  // The user unplugs the device behind the exit prompt. Its removal ends
  // the program, panel and all, as soon as the next bus tick reports it:
  // the panel's "unplugged" may be gone before a loaded machine lets this
  // process read it, so the program's end is what tells that it went.
  static std::optional<DWORD> UnplugToEnd(const DemoProcess& demo) {
    HWND panel = demo.Windows().WaitForDialogTitled(kPanelTitle);
    if (panel == nullptr) return std::nullopt;
    WindowDriver::Click(panel, IDC_DEMO_PLUG);
    return demo.WaitForEnd();
  }

  test::TempDir folder_;
};

TEST_F(DemoEndToEndTest, StartsWithTheListAndTheVersionAndItsCloseRunsTheExitSequence) {
  DemoProcess demo(folder_.Path(), L"paged");
  ASSERT_TRUE(demo.Started());
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);

  EXPECT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS, L"Current firmware version is 1.0.0(k4)"));
  HWND list = GetDlgItem(window, IDC_FIRMWARE_LIST);
  EXPECT_EQ(SendMessageW(list, CB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(WindowDriver::Text(list), L"vexo-demo-1.2.0 (version 1.2.0(k4))");
  EXPECT_EQ(WindowDriver::ControlText(window, IDC_WRITE), L"Write firmware");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_DOWNLOAD)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, IDC_FACTORY_RESET)));
  EXPECT_EQ(Marker(), 1U);
  Screenshot(L"main-window.bmp");
  SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
  Screenshot(L"firmware-list.bmp");
  SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);

  // The title bar's close button: the exit sequence restarts the device,
  // which accepts, so no prompt is shown and the program ends.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(demo.WaitForEnd(), 0U);
  EXPECT_EQ(Marker(), 0U);
}

TEST_F(DemoEndToEndTest, APagedWriteAsksToQuitAndNoShowsTheNewVersionThenVerifySucceeds) {
  DemoProcess demo(folder_.Path(), L"paged");
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS, L"Current firmware version is 1.0.0(k4)"));

  WindowDriver::Pick(window, IDC_FIRMWARE_LIST, 1);
  WindowDriver::Click(window, IDC_WRITE);
  ExpectMessage(windows, L"Update successful.\r\nQuit Firmware Updater now ?", IDNO, L"message-box.bmp");
  EXPECT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS, L"Current firmware version is 1.2.0(k4)"));

  WindowDriver::Click(window, IDC_VERIFY);
  ExpectMessage(windows, L"Verify success.", IDOK);
  EXPECT_TRUE(demo.Running());

  WindowDriver::Click(window, IDC_EXIT);
  EXPECT_EQ(demo.WaitForEnd(), 0U);
}

// The user's update history: %LOCALAPPDATA%\VEXO Updater\history.jsonl.
TEST_F(DemoEndToEndTest, AWriteAndTheExitsRestartAreRecordedInTheUsersHistory) {
  DemoProcess demo(folder_.Path(), L"paged");
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS, L"Current firmware version is 1.0.0(k4)"));

  WindowDriver::Pick(window, IDC_FIRMWARE_LIST, 1);
  WindowDriver::Click(window, IDC_WRITE);
  ExpectMessage(windows, L"Update successful.\r\nQuit Firmware Updater now ?", IDYES);
  EXPECT_EQ(demo.WaitForEnd(), 0U);

  std::ifstream file(folder_.Path() / L"appdata" / L"VEXO Updater" / L"history.jsonl", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const HistoryContents contents = ParseHistory(bytes);
  EXPECT_EQ(contents.skipped, 0U) << bytes;
  ASSERT_EQ(contents.records.size(), 2U) << bytes;
  const UpdateRecord& write = contents.records[0];
  EXPECT_EQ(write.procedure, "write");
  EXPECT_EQ(write.frontend, "vexo-updater-demo");
  EXPECT_EQ(write.frontendVersion, "1.0.0.0");
  EXPECT_TRUE(write.success);
  EXPECT_EQ(write.versionOld, "1.0.0(k4)");
  EXPECT_EQ(write.versionNew, "1.2.0(k4)");
  EXPECT_EQ(write.fileName, "vexo-demo-1.2.0.bin");
  EXPECT_EQ(write.fileSha256.size(), 64U);
  EXPECT_EQ(write.message, "Update successful.\r\nQuit Firmware Updater now ?");
  EXPECT_EQ(write.devicePort, "");  // an emulated device has no place in the system
  EXPECT_EQ(contents.records[1].procedure, "restart");
  EXPECT_TRUE(contents.records[1].success);
}

TEST_F(DemoEndToEndTest, ABlockWriteGoesThroughTheRestartThePromptAndTheReturn) {
  DemoProcess demo(folder_.Path(), L"block");
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WindowDriver::WaitForControlText(window, IDC_WRITE, L"Write firmware"));
  EXPECT_EQ(WindowDriver::Text(GetDlgItem(window, IDC_FIRMWARE_LIST)), L"vexo-demo-block-1.1.0 (version 1.1.0(k4))");

  // The device restarts, leaves, and stays away until after the plug prompt
  // shows; its return ends the prompt.
  WindowDriver::Click(window, IDC_WRITE);
  HWND prompt = windows.WaitForDialog([](const std::wstring& title) { return title == L"Write successful"; });
  ASSERT_NE(prompt, nullptr) << "no re-plug prompt";
  EXPECT_EQ(WindowDriver::ControlText(prompt, IDC_PROMPT_TEXT), L"Plug the device now.");
  Screenshot(L"replug-prompt.bmp");

  ExpectMessage(windows, L"Update to 1.1.0(k4) successful.\r\nQuit Firmware Updater now ?", IDYES);
  EXPECT_EQ(demo.WaitForEnd(), 0U);
  EXPECT_EQ(Marker(), 0U);
}

TEST_F(DemoEndToEndTest, ASecondCopyIsRefusedAndTheFirstGoesOn) {
  DemoProcess first(folder_.Path(), L"paged");
  ASSERT_NE(MainWindow(first.Windows()), nullptr);

  DemoProcess second(folder_.Path(), L"paged");
  const WindowDriver windows = second.Windows();
  HWND refusal = windows.WaitForDialogTitled(kTitle);
  ASSERT_NE(refusal, nullptr);
  EXPECT_EQ(WindowDriver::MessageText(refusal),
            L"Device exclusive access is already requested by another application.\r\n"
            L"Firmware Updater will exit now.");
  WindowDriver::Answer(refusal, IDOK);
  EXPECT_EQ(second.WaitForEnd(), 0U);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(Marker(), 1U);

  WindowDriver::Click(MainWindow(first.Windows()), IDC_EXIT);
  EXPECT_EQ(first.WaitForEnd(), 0U);
}

// A device that refuses the restart keeps the exit prompt up until it is
// unplugged. Meanwhile the prompt keeps the main window disabled: the user's
// clicks on its write and Exit buttons start no write and open no second
// prompt.
TEST_F(DemoEndToEndTest, TheExitPromptDisablesTheMainWindowUntilTheDeviceIsUnplugged) {
  DemoProcess demo(folder_.Path(), L"paged --restart refuse");
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS,
                                               L"Current firmware version is 1.0.0(k4)"));

  WindowDriver::Click(window, IDC_EXIT);
  HWND prompt = WaitForPrompt(windows, kExitPromptCaption, L"Unplug the updated device now.");
  ASSERT_NE(prompt, nullptr) << "no exit prompt";
  EXPECT_FALSE(IsWindowEnabled(window));
  Screenshot(L"exit-prompt.bmp");

  for (const int button : {IDC_WRITE, IDC_EXIT}) {
    const std::optional<POINT> at = WindowDriver::PointOutside(GetDlgItem(window, button), prompt);
    ASSERT_TRUE(at.has_value()) << "the prompt hides button " << button;
    EXPECT_TRUE(WindowDriver::MouseClick(*at));
  }
  // A click into the panel's blank corner comes after those two in the one
  // input queue: once it has brought the panel to the front, they have been
  // handled.
  HWND panel = windows.WaitForDialogTitled(kPanelTitle);
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(GetForegroundWindow(), panel);
  RECT client{};
  GetClientRect(panel, &client);
  POINT corner{client.right - 4, client.bottom - 4};
  ClientToScreen(panel, &corner);
  EXPECT_TRUE(WindowDriver::MouseClick(corner));
  ASSERT_TRUE(test::WaitUntil([&] { return GetForegroundWindow() == panel; }));

  ASSERT_EQ(windows.FindDialog([](const std::wstring& title) { return title == kCaption; }),
            nullptr)
      << "a write ran";
  EXPECT_EQ(SendMessageW(GetDlgItem(window, IDC_PROGRESS), PBM_GETPOS, 0, 0), 0);
  ASSERT_EQ(windows.CountDialogsTitled(kExitPromptCaption), 1);
  EXPECT_TRUE(demo.Running());

  EXPECT_EQ(UnplugToEnd(demo), 0U);
  EXPECT_EQ(Marker(), 0U);
}

// The hand path of the block write: the device refuses the restart, the user
// unplugs it behind the unplug prompt and plugs it back in behind the plug
// prompt; powering up, it installs the blocks written, and the closing
// verify finds them.
TEST_F(DemoEndToEndTest, ABlockDeviceThatRefusesTheRestartIsRepluggedByHandAndTheWriteSucceeds) {
  DemoProcess demo(folder_.Path(), L"block --restart refuse");
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WindowDriver::WaitForControlText(window, IDC_WRITE, L"Write firmware"));

  WindowDriver::Click(window, IDC_WRITE);
  HWND unplug =
      WaitForPrompt(windows, L"Write successful", L"Write successful.\r\nUnplug the device now.");
  ASSERT_NE(unplug, nullptr) << "no unplug prompt";
  EXPECT_FALSE(IsWindowEnabled(window));
  Screenshot(L"unplug-prompt.bmp");
  ASSERT_TRUE(UsePanel(windows, L"Block device, refuses restarts: unplugged."));

  ASSERT_NE(WaitForPrompt(windows, L"Write successful", L"Plug the device now."), nullptr)
      << "no plug prompt";
  ASSERT_TRUE(UsePanel(windows, L"Block device, refuses restarts: plugged in."));
  ExpectMessage(windows, L"Update to 1.1.0(k4) successful.\r\nQuit Firmware Updater now ?", IDNO);
  EXPECT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS,
                                               L"Current firmware version is 1.1.0(k4)"));

  // It refuses at exit too: the exit prompt waits for the hand once more.
  WindowDriver::Click(window, IDC_EXIT);
  ASSERT_NE(WaitForPrompt(windows, kExitPromptCaption, L"Unplug the updated device now."), nullptr);
  EXPECT_EQ(UnplugToEnd(demo), 0U);
  EXPECT_EQ(Marker(), 0U);
}

// The demo writes its images only where none is: a file of a demo image's
// name that the user put there stays as it was, and is what the list shows.
TEST_F(DemoEndToEndTest, ImagesAreWrittenOnlyWhereMissing) {
  std::vector<char> own = {'v', 'e', 'x', 'v', '1', '.', '2', '5', '4'};
  own.resize(9 + 0x1E000, '\x5A');
  const fs::path ownFile = folder_.Path() / L"vexo-demo-1.2.0.bin";
  std::ofstream(ownFile, std::ios::binary)
      .write(own.data(), static_cast<std::streamsize>(own.size()));

  DemoProcess demo(folder_.Path(), L"paged");
  const WindowDriver windows = demo.Windows();
  HWND window = MainWindow(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WindowDriver::WaitForControlText(window, IDC_STATUS,
                                               L"Current firmware version is 1.0.0(k4)"));
  EXPECT_EQ(WindowDriver::Text(GetDlgItem(window, IDC_FIRMWARE_LIST)),
            L"vexo-demo-1.2.0 (version 1.2.5(k4))");
  std::ifstream file(ownFile, std::ios::binary);
  EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(file), {}), own);
  EXPECT_TRUE(fs::is_regular_file(folder_.Path() / L"vexo-demo-1.1.0.bin"));
  EXPECT_TRUE(fs::is_regular_file(folder_.Path() / L"vexo-demo-block-1.1.0.bin"));

  WindowDriver::Click(window, IDC_EXIT);
  EXPECT_EQ(demo.WaitForEnd(), 0U);
}

TEST_F(DemoEndToEndTest, WrongArgumentsAreRefusedWithTheUsageBeforeAnythingIsWritten) {
  DemoProcess demo(folder_.Path(), L"paged --restart sometimes");
  HWND box = demo.Windows().WaitForDialogTitled(L"vexo-updater-demo");
  ASSERT_NE(box, nullptr);
  const std::wstring text = WindowDriver::MessageText(box);
  EXPECT_EQ(text.rfind(L"bad option: --restart sometimes", 0), 0U) << text.c_str();
  EXPECT_NE(text.find(L"usage: vexo-updater-demo [paged|block] [--restart accept|refuse]"),
            std::wstring::npos);
  WindowDriver::Answer(box, IDOK);
  EXPECT_EQ(demo.WaitForEnd(), 2U);
  EXPECT_FALSE(fs::exists(folder_.Path() / L"vexo-demo-1.1.0.bin"));
}

}  // namespace
}  // namespace vexo
