// The Linux edition as the program puts it together (Qt windows, udev
// notices on the Qt loop, libudev enumeration, the libusb driver, the file
// marker store), run through the application object against a virtual
// device on the emulated usbfs bus. Real time; no durations are asserted.
#include <gmock/gmock.h>

#include <csignal>
#include <iterator>
#include <QTest>
#include <QWindow>

#include "edition_fixture.h"

namespace vexo::test {
namespace {

constexpr std::uint8_t kPageRequest = 0x55;  // a page read or write

TEST_F(EditionEndToEndTest, DeviceAttachedAtStartIsShownAndRestartedAtExit) {
  WithBoard([](VirtualDevice& b) { b.SetVersion('4', 2, 1, 3); });
  PlugDevice(endpoint);
  std::string title;
  std::vector<std::string> listed;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] {
         title = edition->MainWindow().GetTitle();
         QComboBox& list = edition->MainWindow().Window()->FirmwareCombo();
         for (int i = 0; i < list.count(); ++i) listed.push_back(list.itemText(i).toStdString());
         EXPECT_TRUE(Enabled(ControlId::kWriteButton));
         EXPECT_TRUE(Enabled(ControlId::kVerifyButton));
         EXPECT_EQ(Text<QPushButton>(ControlId::kWriteButton), "Write firmware");
         EXPECT_EQ(Marker(), 1u);
         Click(ControlId::kExitButton);
       }},
  });
  EXPECT_EQ(title, "VEXO Updater 1.0.0.0");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].rfind("demo-2.1.4", 0), 0u) << listed[0];
  // The device took the restart request and left: no prompt, marker 0.
  EXPECT_EQ(RestartRequests(), 1u);
  EXPECT_EQ(Marker(), 0u);
}

TEST_F(EditionEndToEndTest, PagedWriteGoesThroughLibusbAndEndsWithTheClosingQuestion) {
  PlugDevice(endpoint);
  std::string question;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] { Click(ControlId::kWriteButton); }},
      {"the closing question", [&] { return OpenMessage() != nullptr; },
       [&] {
         question = OpenMessage()->text().toStdString();
         icon = OpenMessage()->icon();
         OpenMessage()->button(QMessageBox::Yes)->click();  // quits
       }},
  });
  EXPECT_EQ(question, "Update successful.\nQuit Firmware Updater now ?");
  EXPECT_EQ(icon, QMessageBox::Information);
  // The window's records name the device as the tool does: its BUS:ADDR and
  // its port.
  std::ifstream historyFile(folder.Path() / "state" / "history.jsonl");
  const std::string history{std::istreambuf_iterator<char>(historyFile), {}};
  EXPECT_THAT(history, ::testing::ContainsRegex("\"deviceLocation\":\"001:[0-9]{3}\""));
  EXPECT_THAT(history, ::testing::HasSubstr("\"devicePort\":\"1-1\""));
  // The whole image is in flash from the write start page on.
  const std::vector<std::uint8_t> flash =
      WithBoard([](VirtualDevice& b) { return b.ReadFlash(16, 0x1E000 / 512); });
  const std::vector<std::uint8_t> image = ImageFile(9 + 0x1E000, 0, "vexv2.144");
  EXPECT_TRUE(std::equal(flash.begin(), flash.end(), image.begin() + 9));
  EXPECT_EQ(RestartRequests(), 1u);
}

TEST_F(EditionEndToEndTest, BlockWriteWaitsBehindThePlugPromptForTheRestartedDevice) {
  WriteImage("block-1.3.0.bin", ImageFile(9 + 0x4000, 0, "vexv1.304"));
  blockBoard.SetVersion('4', 1, 3, 0);  // the version the question names
  // Back after the write's pause, while the plug prompt is up.
  PlugDevice(blockEndpoint, 2500ms);
  std::string promptCaption;
  std::string promptText;
  std::string question;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] { Click(ControlId::kWriteButton); }},
      {"the plug prompt", [&] { return OpenPrompt() != nullptr && OpenPrompt()->isVisible(); },
       [&] {
         promptCaption = OpenPrompt()->windowTitle().toStdString();
         promptText = OpenPrompt()->TextControl().text().toStdString();
       }},
      {"the closing question", [&] { return OpenMessage() != nullptr; },
       [&] {
         question = OpenMessage()->text().toStdString();
         OpenMessage()->button(QMessageBox::No)->click();
       }},
      {"the window again", [&] { return OpenMessage() == nullptr && OpenPrompt() == nullptr; },
       [&] { Click(ControlId::kExitButton); }},
  });
  EXPECT_EQ(promptCaption, "Write successful");
  EXPECT_EQ(promptText, "Plug the device now.");
  EXPECT_EQ(question, "Update to 1.3.0(k4) successful.\nQuit Firmware Updater now ?");
}

TEST_F(EditionEndToEndTest, ArrivalAndRemovalReachTheWindowThroughUdev) {
  WithBoard([](VirtualDevice& b) { b.SetVersion('4', 3, 0, 1); });
  std::vector<std::string> statuses;
  RunProgram({
      {"the window without a device", [&] { return Status() == "Device not detected."; },
       [&] {
         EXPECT_FALSE(Enabled(ControlId::kWriteButton));
         // The small image fits the layout assumed while no device is known.
         EXPECT_EQ(
             edition->MainWindow().Window()->FirmwareCombo().currentText().toStdString().rfind(
                 "small-1.2.3", 0),
             0u);
         PlugDevice(endpoint);
       }},
      {"the arrival", [&] { return Status() != "Device not detected."; },
       [&] {
         statuses.push_back(Status());
         testbed.Unplug(deviceId);
       }},
      {"the removal", [&] { return Status() == "Device not detected."; },
       [&] {
         statuses.push_back(Status());
         EXPECT_FALSE(Enabled(ControlId::kWriteButton));
         Click(ControlId::kExitButton);
       }},
  });
  EXPECT_EQ(statuses, (std::vector<std::string>{"Current firmware version is 3.0.1(k4)",
                                                "Device not detected."}));
  EXPECT_EQ(RestartRequests(), 0u);
}

TEST_F(EditionEndToEndTest, DeviceRefusingTheRestartKeepsTheExitPromptUntilUnplugged) {
  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kRestart, Fault::kStall}); });
  PlugDevice(endpoint);
  std::string caption;
  std::string text;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] { Click(ControlId::kExitButton); }},
      {"the exit prompt", [&] { return OpenPrompt() != nullptr && OpenPrompt()->isVisible(); },
       [&] {
         caption = OpenPrompt()->windowTitle().toStdString();
         text = OpenPrompt()->TextControl().text().toStdString();
         testbed.Unplug(deviceId);
       }},
  });
  EXPECT_EQ(caption, "Exit Firmware Update");
  EXPECT_EQ(text, "Unplug the updated device now.");
  // The refused request at exit; the exit prompt holds no device to ask again.
  EXPECT_EQ(RestartRequests(), 1u);
  EXPECT_EQ(Marker(), 0u);
}

// A kill, Ctrl-C in the terminal that started the program, a closed
// terminal or a logout ends it as its close button does: through the exit
// sequence, which restarts the device and sets the marker back to 0.
class TerminationSignalTest : public EditionEndToEndTest,
                              public ::testing::WithParamInterface<int> {};

TEST_P(TerminationSignalTest, EndsTheProgramThroughItsExitSequence) {
  std::signal(GetParam(), SIG_DFL);  // not ignored by whoever started the tests
  PlugDevice(endpoint);
  std::optional<std::uint32_t> markerWhileRunning;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] {
         markerWhileRunning = Marker();
         raise(GetParam());
       }},
  });
  EXPECT_EQ(markerWhileRunning, 1u);
  EXPECT_EQ(RestartRequests(), 1u);
  EXPECT_EQ(Marker(), 0u);
}

// A termination signal while the block write waits behind its unplug prompt
// (the device refuses the restart): the write goes on to its end, is told
// and recorded as the success it is, and the close the signal asked for
// comes once no prompt and no question is in front, through the exit.
TEST_P(TerminationSignalTest, DuringTheBlockWritesUnplugWaitEndsTheProgramAfterTheWrite) {
  std::signal(GetParam(), SIG_DFL);
  WriteImage("block-1.3.0.bin", ImageFile(9 + 0x4000, 0, "vexv1.304"));
  blockBoard.SetVersion('4', 1, 3, 0);
  blockBoard.AddFault({BootRequest::kRestart, Fault::kStall});
  PlugDevice(blockEndpoint);
  const auto promptShown = [&] { return OpenPrompt() != nullptr && OpenPrompt()->isVisible(); };
  std::string question;
  std::string exitPrompt;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] { Click(ControlId::kWriteButton); }},
      {"the unplug prompt", promptShown,
       [&] {
         raise(GetParam());
         testbed.Unplug(deviceId);
       }},
      {"the plug prompt",
       [&] { return promptShown() && OpenPrompt()->TextControl().text() == "Plug the device now."; },
       [&] { testbed.Replug(deviceId); }},
      {"the closing question", [&] { return OpenMessage() != nullptr; },
       [&] {
         question = OpenMessage()->text().toStdString();
         OpenMessage()->button(QMessageBox::No)->click();
       }},
      {"the exit prompt", promptShown,
       [&] {
         exitPrompt = OpenPrompt()->windowTitle().toStdString();
         testbed.Unplug(deviceId);
       }},
  });
  EXPECT_EQ(question, "Update to 1.3.0(k4) successful.\nQuit Firmware Updater now ?");
  EXPECT_EQ(exitPrompt, "Exit Firmware Update");
  EXPECT_EQ(Marker(), 0u);
  std::ifstream historyFile(folder.Path() / "state" / "history.jsonl");
  const std::string history{std::istreambuf_iterator<char>(historyFile), {}};
  EXPECT_THAT(history, ::testing::HasSubstr("\"procedure\":\"write\""));
  EXPECT_THAT(history, ::testing::Not(::testing::HasSubstr("\"result\":\"failed\"")));
}

// The user's hand on the main window while the exit prompt waits: clicks
// that reach the window through the window system, as the mouse's would,
// find it blocked by the prompt. A write that started here would run nested
// in the prompt's loop; a second exit would open a second prompt.
TEST_F(EditionEndToEndTest, TheExitPromptBlocksTheMainWindowUntilTheDeviceIsUnplugged) {
  WithBoard([](VirtualDevice& b) { b.AddFault({BootRequest::kRestart, Fault::kStall}); });
  PlugDevice(endpoint);
  const auto pageRequests = [this] {
    return WithBoard([](VirtualDevice& b) {
      std::size_t count = 0;
      for (const SetupPacket& setup : b.ControlLog()) count += setup.request == kPageRequest;
      return count;
    });
  };
  const auto promptsInView = [] {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::count_if(windows.begin(), windows.end(), [](QWidget* w) {
      return dynamic_cast<PromptDialog*>(w) != nullptr && w->isVisible();
    });
  };
  const struct {
    const char* what;
    ControlId button;
  } clicks[] = {
      {"a click on the write button", ControlId::kWriteButton},
      {"a click on the Exit button", ControlId::kExitButton},
  };
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] { Click(ControlId::kExitButton); }},
      {"the exit prompt", [&] { return OpenPrompt() != nullptr && OpenPrompt()->isVisible(); },
       [&] {
         PromptDialog* prompt = OpenPrompt();
         MainDialog* mainDialog = edition->MainWindow().Window();
         const std::size_t pagesBefore = pageRequests();
         for (const auto& click : clicks) {
           SCOPED_TRACE(click.what);
           QWidget* button = mainDialog->Control(click.button);
           QTest::mouseClick(mainDialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                             button->mapTo(mainDialog, button->rect().center()));
           QCoreApplication::processEvents();
           EXPECT_EQ(OpenPrompt(), prompt);
           EXPECT_EQ(promptsInView(), 1);
           EXPECT_EQ(pageRequests(), pagesBefore);
           EXPECT_EQ(Status().rfind("Current firmware", 0), 0u) << Status();
         }
         testbed.Unplug(deviceId);
       }},
  });
  EXPECT_EQ(RestartRequests(), 1u);
  EXPECT_EQ(Marker(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::ValuesIn(TerminationSignals::kSignals),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
}  // namespace vexo::test
