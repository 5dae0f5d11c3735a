/*
 * Tests message boxes as the user sees them. Each test queues a callback with WhenLoopRuns and
 * then calls the blocking ShowMessageBox or ShowMessage. Inside the box's loop, the callback finds
 * the active modal QMessageBox, records it as a SeenBox and presses a button or key. The answer
 * returned by the blocking call is then compared with the expected one.
 */
#include "message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>

#include "qt_main_window_view.h"
#include "ui_test_support.h"

namespace vexo::test {
namespace {

// A message box as the user saw it.
struct SeenBox {
  std::string caption;
  std::string text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<QMessageBox::StandardButton> buttons;
  QWidget* owner = nullptr;
  // Starts true, so a box without the close button is seen as false only when its flags say so.
  bool closeButton = true;
};

// Null when no modal widget is active or the active one is not a QMessageBox.
QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

SeenBox Look(QMessageBox& box) {
  SeenBox seen;
  seen.caption = box.windowTitle().toStdString();
  seen.text = box.text().toStdString();
  seen.icon = box.icon();
  // standardButton maps each shown button back to its standard kind, in the order box.buttons()
  // gives.
  for (QAbstractButton* button : box.buttons()) seen.buttons.push_back(box.standardButton(button));
  seen.owner = box.parentWidget();
  seen.closeButton = box.windowFlags().testFlag(Qt::WindowCloseButtonHint);
  return seen;
}

struct BoxCase {
  MessageIcon icon;
  MessageButtons buttons;
  QMessageBox::StandardButton press;
  MessageAnswer expected;
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsTextCaptionIconAndButtonsAndAnswersThePressedButton) {
  const BoxCase c = GetParam();
  SeenBox seen;
  WhenLoopRuns([&] {
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    seen = Look(*box);
    // Clicking from inside the box's loop ends that loop, so ShowMessageBox returns the answer.
    box->button(c.press)->click();
  });
  // The text carries a "\r\n" line break.
  const MessageAnswer answer =
      ShowMessageBox(nullptr, "Write failed at 0x0200.\r\nQuit Firmware Updater now ?",
                     "Firmware Updater", c.icon, c.buttons);
  EXPECT_EQ(answer, c.expected);
  EXPECT_EQ(seen.caption, "Firmware Updater");
  // The box shows the "\r\n" break as a single "\n".
  EXPECT_EQ(seen.text, "Write failed at 0x0200.\nQuit Firmware Updater now ?");
  // The warning icon maps to Warning and information maps to Information.
  EXPECT_EQ(seen.icon,
            c.icon == MessageIcon::kWarning ? QMessageBox::Warning : QMessageBox::Information);
  const std::vector<QMessageBox::StandardButton> expectedButtons =
      c.buttons == MessageButtons::kOk
          ? std::vector<QMessageBox::StandardButton>{QMessageBox::Ok}
          : std::vector<QMessageBox::StandardButton>{QMessageBox::Yes, QMessageBox::No};
  EXPECT_EQ(seen.buttons, expectedButtons);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageBoxTest,
    ::testing::Values(BoxCase{MessageIcon::kWarning, MessageButtons::kOk, QMessageBox::Ok,
                              MessageAnswer::kOk},
                      BoxCase{MessageIcon::kInformation, MessageButtons::kOk, QMessageBox::Ok,
                              MessageAnswer::kOk},
                      BoxCase{MessageIcon::kInformation, MessageButtons::kYesNo, QMessageBox::Yes,
                              MessageAnswer::kYes},
                      BoxCase{MessageIcon::kInformation, MessageButtons::kYesNo, QMessageBox::No,
                              MessageAnswer::kNo}),
    [](const ::testing::TestParamInfo<BoxCase>& testCase) {
      // Builds names such as "InformationYesNoPressingNo".
      const BoxCase& c = testCase.param;
      return std::string(c.icon == MessageIcon::kWarning ? "Warning" : "Information") +
             (c.buttons == MessageButtons::kOk ? "Ok" : "YesNo") + "Pressing" +
             (c.press == QMessageBox::Ok    ? "Ok"
              : c.press == QMessageBox::Yes ? "Yes"
                                            : "No");
    });

TEST(QuestionBoxTest, OnlyYesOrNoAnswersIt) {
  bool openAfterEscapeAndClose = false;
  bool closeButton = true;
  WhenLoopRuns([&] {
    QMessageBox* box = OpenBox();
    ASSERT_NE(box, nullptr);
    closeButton = Look(*box).closeButton;
    // Escape and a close request are both refused, so the box stays open; only the No button ends
    // it.
    QTest::keyClick(box, Qt::Key_Escape);
    box->close();
    QCoreApplication::processEvents();
    openAfterEscapeAndClose = OpenBox() == box && box->isVisible();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ShowMessageBox(nullptr, "Quit Firmware Updater now ?", "Firmware Updater",
                           MessageIcon::kInformation, MessageButtons::kYesNo),
            MessageAnswer::kNo);
  EXPECT_TRUE(openAfterEscapeAndClose);
  // The yes/no box shows no close button in its title bar.
  EXPECT_FALSE(closeButton);
}

TEST(QuestionBoxTest, EnterAnswersYes) {
  // Return on a yes/no box presses Yes.
  WhenLoopRuns([] { QTest::keyClick(OpenBox(), Qt::Key_Return); });
  EXPECT_EQ(ShowMessageBox(nullptr, "Quit Firmware Updater now ?", "Firmware Updater",
                           MessageIcon::kInformation, MessageButtons::kYesNo),
            MessageAnswer::kYes);
}

TEST(OkBoxTest, EscapeAnswersOk) {
  // Escape on an Ok box answers Ok.
  WhenLoopRuns([] { QTest::keyClick(OpenBox(), Qt::Key_Escape); });
  EXPECT_EQ(ShowMessageBox(nullptr, "Verify success.", "Firmware Updater",
                           MessageIcon::kInformation, MessageButtons::kOk),
            MessageAnswer::kOk);
}

// Boxes belong to the main window once it is on the screen; before that
// (an arrival handled during start-up) they have no owner.
TEST(MainWindowMessageTest, BoxIsOwnedByTheShownWindowOnly) {
  QtMainWindowView view;
  RecordingEvents events;
  std::vector<QWidget*> owners;
  auto answerAndRecord = [&] {
    QMessageBox* box = OpenBox();
    owners.push_back(box->parentWidget());
    box->button(QMessageBox::Ok)->click();
  };
  events.onInit = [&] {
    // Answers the "early" box, shown from initialisation before the window is on screen.
    WhenLoopRuns(answerAndRecord);
    view.ShowMessage("early", "Firmware Updater", MessageIcon::kWarning, MessageButtons::kOk);
    // Runs once the loop turns and the window is shown. The window is recorded after the "late"
    // box so its owner can be compared with it.
    WhenLoopRuns([&] {
      WhenLoopRuns(answerAndRecord);
      view.ShowMessage("late", "Firmware Updater", MessageIcon::kWarning, MessageButtons::kOk);
      owners.push_back(view.Window());
      view.EndDialog(0);
    });
  };
  view.RunModal(events);
  ASSERT_EQ(owners.size(), 3u);
  EXPECT_EQ(owners[0], nullptr);
  EXPECT_EQ(owners[1], owners[2]);
  EXPECT_NE(owners[1], nullptr);
}

}  // namespace
}  // namespace vexo::test
