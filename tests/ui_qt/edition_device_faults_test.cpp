// The whole Linux edition against devices that misbehave: unplugged in the
// middle of each procedure, refusing the restart, falling mute. Each run
// ends with the message the user is owed, and a device that returns works.
#include <QTest>
#include <filesystem>
#include <ostream>
#include <tuple>

#include "edition_fixture.h"
#include "image/text_format.h"

namespace vexo::test {
namespace {

constexpr std::uint16_t kPagedFirst = 16;  // the paged image's first device page

enum class Procedure { kPagedWrite, kBlockWrite, kVerify, kDownload };

// Where the device leaves: a tenth, half and nine tenths of the 240 paged
// pages, and of the four blocks (written in the pairs 0-1 and 2-3).
struct Position {
  const char* name;
  std::uint16_t page;   // image page of the paged device
  std::uint16_t block;  // image block of the block device
};

const Position kPositions[] = {{"AtATenth", 24, 0}, {"AtHalf", 120, 2}, {"AtNineTenths", 216, 3}};

struct ProcedureCase {
  const char* name;
  Procedure procedure;
  BootRequest request;         // the request during which the device leaves
  const char* messageFormat;   // with the place: a byte offset or a block number
  const char* statusOnReturn;
};

const ProcedureCase kProcedures[] = {
    {"PagedWrite", Procedure::kPagedWrite, BootRequest::kWritePage,
     "Write failed at address 0x%04X.", "Current firmware version is 1.0.0(k4)"},
    {"BlockWrite", Procedure::kBlockWrite, BootRequest::kWritePage, "Write failed at block %d.",
     "Current firmware version is 1.3.0(k4)"},
    {"Verify", Procedure::kVerify, BootRequest::kReadPage, "Verify failed at address 0x%04X.",
     "Current firmware version is 2.1.4(k4)"},
    {"Download", Procedure::kDownload, BootRequest::kReadPage, "Download failed.",
     "Current firmware version is 2.1.4(k4)"},
};

void PrintTo(const Position& at, std::ostream* out) { *out << at.name; }
void PrintTo(const ProcedureCase& c, std::ostream* out) { *out << c.name; }

using UnplugCase = std::tuple<ProcedureCase, Position>;

class EditionDeviceFaultsTest : public EditionEndToEndTest {
 protected:
  // The paged image as the demo's are: it names its version (2.1.4, k4).
  std::vector<std::uint8_t> TaggedPagedImage() {
    std::vector<std::uint8_t> bytes = ImageFile(9 + 0x1E000, 0, "vexv2.144");
    const std::uint8_t tag[] = {'V', 'X', 'F', 'W', '4', 2, 14};
    std::copy(std::begin(tag), std::end(tag), bytes.begin() + 9);
    return bytes;
  }
  // Holds the service chord while the verify button is clicked: the
  // download runs instead of the verify.
  void ClickWithServiceChord() {
    QWidget* window = edition->MainWindow().Window();
    const Qt::Key chord[] = {Qt::Key_D, Qt::Key_U, Qt::Key_M, Qt::Key_P};
    for (Qt::Key key : chord) QTest::keyPress(window, key);
    Click(ControlId::kVerifyButton);
    for (Qt::Key key : chord) QTest::keyRelease(window, key);
  }
  bool BackupWritten() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      if (entry.path().filename().string().starts_with("fw_backup_")) return true;
    }
    return false;
  }
};

class DeviceUnplugged : public EditionDeviceFaultsTest,
                        public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(DeviceUnplugged, EndsWithTheMessageAndTheReturningDeviceWorks) {
  const ProcedureCase& c = std::get<0>(GetParam());
  const Position& at = std::get<1>(GetParam());
  const bool block = c.procedure == Procedure::kBlockWrite;
  const auto index = static_cast<std::uint16_t>(block ? 8 + at.block : kPagedFirst + at.page);
  const std::string expectedMessage =
      block ? FormatText(c.messageFormat, at.block)
            : FormatText(c.messageFormat, (at.page * 512u) & 0xFFFFu);
  const std::vector<std::uint8_t> paged = TaggedPagedImage();
  WriteImage("demo-2.1.4.bin", paged);
  WriteImage("block-1.3.0.bin", ImageFile(9 + 0x4000, 0, "vexv1.304"));
  blockBoard.SetVersion('4', 1, 3, 0);
  if (c.procedure == Procedure::kVerify || c.procedure == Procedure::kDownload) {
    board.WriteFlash(kPagedFirst, std::span(paged).subspan(9));  // the image is installed
  }
  (block ? blockBoard : board).AddFault({c.request, Fault::kVanish, index, 0, 1});
  if (block) {
    PlugDevice(blockEndpoint, 2500ms);  // back while the plug prompt is up
  } else {
    PlugDevice(endpoint);
  }

  std::string message;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::string statusOnReturn;
  std::string question;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] {
         if (c.procedure == Procedure::kDownload) {
           ClickWithServiceChord();
         } else {
           Click(c.procedure == Procedure::kVerify ? ControlId::kVerifyButton
                                                   : ControlId::kWriteButton);
         }
       }},
      {"the failure message", [&] { return OpenMessage() != nullptr; },
       [&] {
         message = OpenMessage()->text().toStdString();
         icon = OpenMessage()->icon();
         OpenMessage()->button(QMessageBox::Ok)->click();
       }},
      {"the removal", [&] { return Status() == "Device not detected."; },
       [&] { testbed.Replug(deviceId); }},
      {"the return", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] {
         statusOnReturn = Status();
         Click(ControlId::kWriteButton);
       }},
      {"the closing question", [&] { return OpenMessage() != nullptr; },
       [&] {
         question = OpenMessage()->text().toStdString();
         OpenMessage()->button(QMessageBox::Yes)->click();  // quits
       }},
  });
  EXPECT_EQ(message, expectedMessage);
  EXPECT_EQ(icon, c.procedure == Procedure::kDownload ? QMessageBox::Information
                                                      : QMessageBox::Warning);
  EXPECT_FALSE(BackupWritten());
  EXPECT_EQ(statusOnReturn, c.statusOnReturn);
  EXPECT_EQ(question, block ? "Update to 1.3.0(k4) successful.\nQuit Firmware Updater now ?"
                            : "Update successful.\nQuit Firmware Updater now ?");
  EXPECT_EQ(Marker(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Matrix, DeviceUnplugged,
                         ::testing::Combine(::testing::ValuesIn(kProcedures),
                                            ::testing::ValuesIn(kPositions)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param).name) +
                                  std::get<1>(test.param).name;
                         });

// A block device that refuses every restart request: the write's unplug
// prompt stays until the user unplugs it, the plug prompt until it is back,
// and at exit the exit prompt until it is unplugged again. The marker is 1
// while the updater runs and 0 from the exit on.
TEST_F(EditionDeviceFaultsTest, DeviceRefusingEveryRestartIsReplugged) {
  WriteImage("block-1.3.0.bin", ImageFile(9 + 0x4000, 0, "vexv1.304"));
  blockBoard.SetVersion('4', 1, 3, 0);
  blockBoard.AddFault({BootRequest::kRestart, Fault::kStall});
  PlugDevice(blockEndpoint);
  std::vector<std::string> prompts;
  std::vector<std::optional<std::uint32_t>> markers;
  std::string question;
  const auto promptShown = [&] { return OpenPrompt() != nullptr && OpenPrompt()->isVisible(); };
  const auto notePrompt = [&] {
    prompts.push_back(OpenPrompt()->windowTitle().toStdString() + ": " +
                      OpenPrompt()->TextControl().text().toStdString());
    markers.push_back(Marker());
  };
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] { Click(ControlId::kWriteButton); }},
      {"the unplug prompt", promptShown,
       [&] {
         notePrompt();
         testbed.Unplug(deviceId);
       }},
      {"the plug prompt",
       [&] { return promptShown() && OpenPrompt()->TextControl().text() == "Plug the device now."; },
       [&] {
         notePrompt();
         testbed.Replug(deviceId);  // powering up installs the blocks
       }},
      {"the closing question", [&] { return OpenMessage() != nullptr; },
       [&] {
         question = OpenMessage()->text().toStdString();
         OpenMessage()->button(QMessageBox::Yes)->click();  // quits
       }},
      {"the exit prompt", promptShown,
       [&] {
         notePrompt();
         testbed.Unplug(deviceId);
       }},
  });
  EXPECT_EQ(prompts, (std::vector<std::string>{
                         "Write successful: Write successful.\nUnplug the device now.",
                         "Write successful: Plug the device now.",
                         "Exit Firmware Update: Unplug the updated device now."}));
  EXPECT_EQ(markers, (std::vector<std::optional<std::uint32_t>>{1u, 1u, 0u}));
  EXPECT_EQ(question, "Update to 1.3.0(k4) successful.\nQuit Firmware Updater now ?");
  EXPECT_EQ(Marker(), 0u);
}

// A device that stops answering in the middle of a write: the request fails
// at the driver's time limit, the user is told where, and the program still
// ends; the mute device, refusing the restart by silence, is unplugged at
// the exit prompt.
TEST_F(EditionDeviceFaultsTest, DeviceThatStopsAnsweringFailsTheWriteWithoutHanging) {
  transferTimeoutMs = 300;
  PlugDevice(endpoint);
  std::string message;
  RunProgram({
      {"the firmware version", [&] { return Status().rfind("Current firmware", 0) == 0; },
       [&] {
         // The write's read at its start, then 2 requests per page: mute
         // from the write of page 24 on.
         WithBoard([](VirtualDevice& b) { b.StopAnsweringAfter(1 + 2 * 24); });
         Click(ControlId::kWriteButton);
       }},
      {"the failure message", [&] { return OpenMessage() != nullptr; },
       [&] {
         message = OpenMessage()->text().toStdString();
         OpenMessage()->button(QMessageBox::Ok)->click();
         Click(ControlId::kExitButton);
       }},
      {"the exit prompt", [&] { return OpenPrompt() != nullptr && OpenPrompt()->isVisible(); },
       [&] { testbed.Unplug(deviceId); }},
  });
  EXPECT_EQ(message, "Write failed at address 0x3000.");
  EXPECT_EQ(Marker(), 0u);
}

}  // namespace
}  // namespace vexo::test
