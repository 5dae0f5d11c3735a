/*
 * Drives QtPromptWindow through its PromptEvents callbacks. Each test sets hooks that run inside
 * the window's own init or timer handling and end the run from there, so RunModal returns without
 * user input. The recorder keeps the tick order, close requests and destruction reports, which the
 * tests check after the run against the window's state. The tests cover modal runs, modeless
 * create, show, hide and destroy, calls made when no window exists, and the factory's choice of
 * parent.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "dialog_units.h"
#include "qt_main_window_view.h"
#include "qt_prompt_window.h"
#include "ui_test_support.h"

namespace vexo::test {
namespace {

// Records timer ids in arrival order and counts close requests and destruction reports; the
// optional hooks let a test act from inside the window's callbacks.
class RecordingPromptEvents final : public PromptEvents {
 public:
  std::function<void()> onInit;
  std::function<void(unsigned)> onTimer;
  std::vector<unsigned> ticks;
  int closeRequests = 0;
  int destroyed = 0;

  void OnInitDialog() override {
    if (onInit) onInit();
  }
  void OnTimer(unsigned timerId) override {
    ticks.push_back(timerId);
    if (onTimer) onTimer(timerId);
  }
  void OnCloseRequest() override { ++closeRequests; }
  void OnDestroyWindow() override { ++destroyed; }
};

class PromptWindowTest : public ::testing::Test {
 protected:
  PromptDialog& Dialog() { return *window.Dialog(); }

  RecordingPromptEvents events;
  // Declared after events, so events is built first and destroyed last, and it outlives the window
  // that calls into it.
  QtPromptWindow window{events, nullptr, nullptr, nullptr};
};

TEST_F(PromptWindowTest, BuiltFromItsTemplate) {
  events.onInit = [&] {
    PromptDialog& dialog = Dialog();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle().toStdString(), kPromptTemplateCaption);
    const QLabel& text = dialog.TextControl();
    EXPECT_EQ(text.text().toStdString(), kPromptTemplateText);
    EXPECT_EQ(text.frameShadow(), QFrame::Sunken);
    EXPECT_TRUE(text.alignment() & Qt::AlignLeft);
    const DialogUnits units = DialogUnits::ForFont(dialog.font());
    // Sizes are in dialog units of the dialog's own font, so the check holds whatever font the
    // platform picks.
    EXPECT_EQ(dialog.size(), QSize(units.X(186), units.Y(38)));
    EXPECT_EQ(text.geometry(), QRect(units.X(7), units.Y(7), units.X(172), units.Y(24)));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // Ending the run from inside init lets RunModal return without waiting for input.
    window.EndRun(0);
  };
  window.RunModal();
}

TEST_F(PromptWindowTest, ModalRunTicksUntilEndedThenDestroysTheWindow) {
  bool modal = false;
  bool shown = false;
  events.onInit = [&] {
    window.SetCaption("Write successful");
    window.SetText("Write successful.\r\nUnplug the device now.");
    EXPECT_TRUE(window.StartTimer(kRestartTimerId, 0));
  };
  // The restart timer fires once and hands over to the watch timer. The third recorded tick, which
  // is the second watch tick, ends the run with 5, and RunModal returns that value.
  events.onTimer = [&](unsigned id) {
    if (id == kRestartTimerId) {
      window.StopTimer(kRestartTimerId);
      window.StartTimer(kWatchTimerId, 0);
      return;
    }
    modal = Dialog().isModal();
    shown = Dialog().isVisible();
    EXPECT_EQ(Dialog().windowTitle().toStdString(), "Write successful");
    // The \r\n given to SetText shows in the label as a single \n.
    EXPECT_EQ(Dialog().TextControl().text().toStdString(),
              "Write successful.\nUnplug the device now.");
    if (events.ticks.size() == 3) window.EndRun(5);
  };
  EXPECT_EQ(window.RunModal(), 5);
  EXPECT_EQ(events.ticks, (std::vector<unsigned>{kRestartTimerId, kWatchTimerId, kWatchTimerId}));
  EXPECT_TRUE(modal);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(window.HasWindow());
  EXPECT_EQ(events.destroyed, 1);
  EXPECT_FALSE(window.StartTimer(kWatchTimerId, 0));  // timers went with the window
}

TEST_F(PromptWindowTest, EndedDuringInitialisationItIsNeverShown) {
  ShowWatcher watcher;
  events.onInit = [&] {
    Dialog().installEventFilter(&watcher);
    // EndRun inside init comes before any Show, so the watcher counts none, yet the window is
    // still destroyed and reported once.
    window.EndRun(0);
  };
  EXPECT_EQ(window.RunModal(), 0);
  EXPECT_EQ(watcher.shows, 0);
  EXPECT_EQ(events.destroyed, 1);
}

TEST_F(PromptWindowTest, EnterEscapeAndCloseRequestsLeaveItOpen) {
  bool open = false;
  events.onInit = [&] { window.StartTimer(kRestartTimerId, 0); };
  events.onTimer = [&](unsigned) {
    window.StopTimer(kRestartTimerId);
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
      QTest::keyClick(&Dialog(), key);
    }
    // close() returns false because the dialog refuses to close; processEvents below lets anything
    // the key clicks queued take effect before visibility is read.
    EXPECT_FALSE(Dialog().close());
    QCoreApplication::processEvents();
    open = Dialog().isVisible();
    window.EndRun(0);
  };
  window.RunModal();
  EXPECT_TRUE(open);
  EXPECT_EQ(events.closeRequests, 1);
}

TEST_F(PromptWindowTest, ModelessWindowShowsHidesAndGoes) {
  ASSERT_TRUE(window.CreateModeless());
  EXPECT_TRUE(window.HasWindow());
  EXPECT_FALSE(Dialog().isVisible());
  window.Show();
  EXPECT_TRUE(Dialog().isVisible());
  EXPECT_FALSE(Dialog().isModal());
  // On a modeless window EndRun only hides it; Destroy removes it and reports once, and a second
  // Destroy reports nothing more.
  window.EndRun(0);
  EXPECT_FALSE(Dialog().isVisible());
  EXPECT_TRUE(window.HasWindow());
  window.Destroy();
  EXPECT_FALSE(window.HasWindow());
  EXPECT_EQ(events.destroyed, 1);
  window.Destroy();
  EXPECT_EQ(events.destroyed, 1);
}

TEST_F(PromptWindowTest, WindowWithoutARunOrAWindowDoesNothing) {
  // With no run and no window, each call does nothing and StartTimer reports failure.
  window.EndRun(3);
  window.Show();
  window.SetText("x");
  window.DispatchOwnMessages();
  EXPECT_FALSE(window.StartTimer(kRestartTimerId, 500));
  EXPECT_FALSE(window.HasWindow());
  EXPECT_EQ(events.destroyed, 0);
}

TEST(PromptFactoryTest, PromptsOfTheMainWindowBelongToIt) {
  QtMainWindowView view;
  QtPromptFactory factory(view, nullptr);
  RecordingEvents mainEvents;
  RecordingPromptEvents promptEvents;
  QWidget* parentOfMainWindowPrompt = nullptr;
  // Starts non-null, so the check below proves that null was actually written as the ownerless
  // prompt's parent.
  QWidget* parentOfOwnerlessPrompt = reinterpret_cast<QWidget*>(1);
  mainEvents.onInit = [&] {
    for (const PromptParent parent : {PromptParent::kMainWindow, PromptParent::kNone}) {
      std::unique_ptr<PromptWindow> prompt = factory.CreatePromptWindow(promptEvents, parent);
      prompt->CreateModeless();
      QWidget* owner = static_cast<QtPromptWindow&>(*prompt).Dialog()->parentWidget();
      (parent == PromptParent::kMainWindow ? parentOfMainWindowPrompt : parentOfOwnerlessPrompt) =
          owner;
    }
    EXPECT_EQ(parentOfMainWindowPrompt, view.Window());
    // Ends the main window's run from its own init so that RunModal below returns.
    view.EndDialog(0);
  };
  view.RunModal(mainEvents);
  EXPECT_NE(parentOfMainWindowPrompt, nullptr);
  EXPECT_EQ(parentOfOwnerlessPrompt, nullptr);
  // Destroyed with their objects, without a destruction report.
  EXPECT_EQ(promptEvents.destroyed, 0);
}

}  // namespace
}  // namespace vexo::test
