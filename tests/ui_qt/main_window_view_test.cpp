/*
 * Tests QtMainWindowView's main window by running it modally through the fixture's Run. Checks are
 * made in the initialisation callback, before the window is shown, and input is driven from
 * callbacks queued with WhenLoopRuns, which run once the window's loop turns. The window's
 * controls are compared with the layout and template tables. RecordingEvents collects what reaches
 * the controller, such as clicks, selections and system commands, for checks after RunModal
 * returns. Parameterised fixtures rerun the layout checks under several application font sizes and
 * the progress bar checks under several 32-bit ranges.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "image/text_format.h"
#include "main_window_template.h"
#include "qt_main_window_view.h"
#include "ui_test_support.h"

namespace vexo::test {
namespace {

// The main window during its initialisation, before it is shown.
class MainWindowViewTest : public ::testing::Test {
 protected:
  // Runs the window; `inside` runs in its initialisation, `whileShown` from
  // its loop, which then ends with 7.
  int Run(const std::function<void()>& inside, const std::function<void()>& whileShown = {}) {
    // The lambdas capture inside and whileShown by reference. This holds because RunModal returns
    // before Run does.
    events.onInit = [&] {
      inside();
      // Queued from initialisation, it runs once the window's loop turns, so whileShown sees the
      // shown window.
      WhenLoopRuns([&] {
        if (whileShown) whileShown();
        view.EndDialog(7);
      });
    };
    return view.RunModal(events);
  }

  // Dereferences view.Window(), so it may be used only while a run has the window.
  MainDialog& Window() { return *view.Window(); }
  QWidget* Control(ControlId id) { return Window().Control(id); }
  template <typename T>
  T* ControlAs(ControlId id) {
    // qobject_cast gives null when the control is not a T, so a wrong kind shows up as a null
    // pointer.
    return qobject_cast<T*>(Control(id));
  }

  RecordingEvents events;
  QtMainWindowView view;
};

TEST_F(MainWindowViewTest, ControlsHaveTheTemplateKindsAndTexts) {
  Run([&] {
    EXPECT_EQ(Window().windowTitle().toStdString(), kMainWindowTemplateCaption);
    for (const ControlLayout& control : kMainWindowLayout) {
      SCOPED_TRACE(static_cast<int>(control.id));
      QWidget* widget = Control(control.id);
      ASSERT_NE(widget, nullptr);
      std::string text;
      // The template text for this id; the last match wins, and it stays empty when no entry
      // matches.
      for (const ControlTemplate& t : kMainWindowTemplate) {
        if (t.id == control.id) text = t.text;
      }
      switch (control.kind) {
        case ControlKind::kDropDownList: {
          auto* combo = qobject_cast<QComboBox*>(widget);
          ASSERT_NE(combo, nullptr);
          EXPECT_FALSE(combo->isEditable());
          // The list drops below the field.
          EXPECT_EQ(combo->style()->styleHint(QStyle::SH_ComboBox_Popup, nullptr, combo), 0);
          EXPECT_EQ(combo->count(), 0);
          break;
        }
        case ControlKind::kPushButton:
        case ControlKind::kDefaultPushButton: {
          auto* button = qobject_cast<QPushButton*>(widget);
          ASSERT_NE(button, nullptr);
          EXPECT_EQ(button->text().toStdString(), text);
          EXPECT_EQ(button->isDefault(), control.kind == ControlKind::kDefaultPushButton);
          break;
        }
        case ControlKind::kStatusText:
        case ControlKind::kLabel: {
          auto* label = qobject_cast<QLabel*>(widget);
          ASSERT_NE(label, nullptr);
          EXPECT_EQ(label->text().toStdString(), text);
          EXPECT_TRUE(label->alignment() & Qt::AlignVCenter);
          // A status text differs from a plain label only by a sunken, visible frame.
          const bool sunken =
              label->frameShadow() == QFrame::Sunken && label->frameShape() != QFrame::NoFrame;
          EXPECT_EQ(sunken, control.kind == ControlKind::kStatusText);
          break;
        }
        case ControlKind::kProgressBar: {
          auto* bar = qobject_cast<QProgressBar*>(widget);
          ASSERT_NE(bar, nullptr);
          EXPECT_FALSE(bar->isTextVisible());
          break;
        }
        case ControlKind::kPicture: {
          auto* picture = qobject_cast<QLabel*>(widget);
          ASSERT_NE(picture, nullptr);
          EXPECT_FALSE(picture->pixmap().isNull());
          break;
        }
      }
    }
  });
}

TEST_F(MainWindowViewTest, TabOrderIsTheTemplateOrder) {
  Run([&] {
    std::vector<QWidget*> expected;
    for (const ControlLayout& control : kMainWindowLayout) {
      // Collects, in layout order, the controls that Tab can reach.
      if (Control(control.id)->focusPolicy() & Qt::TabFocus)
        expected.push_back(Control(control.id));
    }
    // The list and the six push buttons take the keyboard focus in turn.
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected.front(), Control(ControlId::kFirmwareList));
    // From each focusable control, the focus chain, skipping controls Tab cannot reach, must lead
    // to the next focusable control in layout order.
    for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
      QWidget* next = expected[i]->nextInFocusChain();
      while (!(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
      EXPECT_EQ(next, expected[i + 1]) << i;
    }
  });
}

TEST_F(MainWindowViewTest, WindowHasNoMaximiseButtonAndAFixedSize) {
  Run([&] {
    const Qt::WindowFlags flags = Window().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Window().minimumSize(), Window().maximumSize());
    const DialogUnits& units = Window().Units();
    // 235 by 126 dialog units, converted through the window's own units, so the pixel size follows
    // the font.
    EXPECT_EQ(Window().size(), QSize(units.X(235), units.Y(126)));
  });
}

TEST_F(MainWindowViewTest, EndedDuringInitialisationTheWindowIsNeverShown) {
  ShowWatcher watcher;
  // The watcher is installed before EndDialog, so any show would have been counted; ending here
  // makes RunModal return -1 with no window left.
  events.onInit = [&] {
    Window().installEventFilter(&watcher);
    view.EndDialog(-1);
  };
  EXPECT_EQ(view.RunModal(events), -1);
  EXPECT_EQ(watcher.shows, 0);
  EXPECT_EQ(view.Window(), nullptr);
}

TEST_F(MainWindowViewTest, WindowIsShownAfterItsInitialisation) {
  ShowWatcher watcher;
  // -1 until the initialisation callback has run and copied the count.
  int showsDuringInit = -1;
  Run([&] {
    Window().installEventFilter(&watcher);
    showsDuringInit = watcher.shows;
  });
  EXPECT_EQ(showsDuringInit, 0);
  EXPECT_EQ(watcher.shows, 1);
}

TEST_F(MainWindowViewTest, ControlOperationsReachTheControls) {
  Run([&] {
    view.SetControlText(ControlId::kStatusLine, "Current firmware version is 1.2.3(k4)");
    view.SetControlText(ControlId::kVerifyButton, "Verify  firmware");
    view.EnableControl(ControlId::kWriteButton, false);
    view.ShowControl(ControlId::kDownloadButton, false);
    view.SetTitle("VEXO Updater 1.0.0.0");
    view.SetWindowIcon(WindowIconSize::kLarge);
    EXPECT_EQ(ControlAs<QLabel>(ControlId::kStatusLine)->text().toStdString(),
              "Current firmware version is 1.2.3(k4)");
    EXPECT_EQ(ControlAs<QPushButton>(ControlId::kVerifyButton)->text().toStdString(),
              "Verify  firmware");
    EXPECT_FALSE(Control(ControlId::kWriteButton)->isEnabled());
    EXPECT_TRUE(Control(ControlId::kDownloadButton)->isHidden());
    EXPECT_EQ(view.GetTitle(), "VEXO Updater 1.0.0.0");
    EXPECT_FALSE(Window().windowIcon().isNull());
  });
}

// The layout must hold whatever size the font gives the window.
class StartupLayoutTest : public MainWindowViewTest, public ::testing::WithParamInterface<int> {
 protected:
  // Runs before Run builds the window, so the window is laid out in the parameter's pixel size.
  void SetUp() override {
    QFont font = original_;
    font.setPixelSize(GetParam());
    QApplication::setFont(font);
  }
  void TearDown() override { QApplication::setFont(original_); }

 private:
  // Captured when the fixture is built, before SetUp changes it, so TearDown can restore it for
  // later tests.
  QFont original_ = QApplication::font();
};

TEST_P(StartupLayoutTest, FixedTextsFitTheirControls) {
  Run([&] {
    for (const ControlId id : {ControlId::kListLabel, ControlId::kWriteButton,
                               ControlId::kVerifyButton, ControlId::kExitButton}) {
      QWidget* control = Control(id);
      // The text's advance in the control's own font must fit within its width.
      EXPECT_GE(control->width(),
                control->fontMetrics().horizontalAdvance(control->property("text").toString()))
          << static_cast<int>(id);
    }
  });
}

TEST_P(StartupLayoutTest, RightMarginsEqualTheWriteButtonsLeftMarginAndThePictureIsCentred) {
  Run([&] {
    // The layout is applied before any geometry is read.
    view.ApplyStartupLayout();
    const int width = Window().width();
    // The write button's x is the left margin that every right margin is compared with.
    const int margin = Control(ControlId::kWriteButton)->x();
    for (const ControlId id :
         {ControlId::kStatusLine, ControlId::kProgressBar, ControlId::kExitButton}) {
      const QRect frame = Control(id)->geometry();
      EXPECT_EQ(width - (frame.x() + frame.width()), margin) << static_cast<int>(id);
    }
    const QRect picture = Control(ControlId::kPicture)->geometry();
    EXPECT_EQ(picture.y(), 0);
    const int leftGap = picture.x();
    const int rightGap = width - (picture.x() + picture.width());
    // One pixel of slack lets an odd leftover width fall on either side.
    EXPECT_LE(std::abs(leftGap - rightGap), 1);
    // The picture stays clear of the status line below it.
    EXPECT_LE(picture.y() + picture.height(), Control(ControlId::kStatusLine)->y());
  });
}

// Pixel sizes from 11 to 21, each rerunning both layout tests.
INSTANTIATE_TEST_SUITE_P(FontSizes, StartupLayoutTest, ::testing::Values(11, 13, 16, 21));

TEST_F(MainWindowViewTest, SortedListCarriesPaths) {
  Run([&] {
    FirmwareList& list = view.GetFirmwareList();
    // Added out of order and in mixed case. One path holds a non-ASCII byte, to show that path
    // bytes come back as given.
    const std::vector<std::pair<std::string, std::string>> added = {
        {"beta (version 1.0.2(k4))", "/images/beta.bin"},
        {"Alpha (version 1.0.1(k4))", "/images/Alpha.bin"},
        {"gamma (version 2.0.0(k4))", "/images/gamma.bin"},
        {"alpha2 (version 1.0.0(k4))", "/images/\xff-odd.bin"},
    };
    for (const auto& [text, path] : added) {
      const std::optional<int> index = list.AddEntry(text);
      ASSERT_TRUE(index.has_value());
      list.SetEntryPath(*index, path);
    }
    QComboBox& combo = Window().FirmwareCombo();
    ASSERT_EQ(list.Count(), 4);
    // The expected sorted texts. Paths follow their entries, so index 1 holds alpha2's path.
    const std::vector<std::string> order = {
        "Alpha (version 1.0.1(k4))", "alpha2 (version 1.0.0(k4))", "beta (version 1.0.2(k4))",
        "gamma (version 2.0.0(k4))"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(combo.itemText(i).toStdString(), order[i]);
    // Paths are looked up by sorted position. Index 4 is past the last entry and gives no value.
    EXPECT_EQ(list.EntryPath(1)->native(), "/images/\xff-odd.bin");
    EXPECT_EQ(list.EntryPath(3)->native(), "/images/gamma.bin");
    EXPECT_FALSE(list.EntryPath(4).has_value());
    // Adding selects nothing; selecting from code notifies nobody.
    EXPECT_EQ(list.SelectedIndex(), -1);
    list.Select(3);
    EXPECT_EQ(list.SelectedIndex(), 3);
    EXPECT_EQ(combo.currentIndex(), 3);
    // An index past the end leaves nothing selected: -1.
    list.Select(9);
    EXPECT_EQ(list.SelectedIndex(), -1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
  });
  // Checked after the run: no Select call from code was reported as a selection.
  EXPECT_TRUE(events.selections.empty());
}

// Every entry lands where a sorted list puts it, after the entries that sort
// the same, and AddEntry answers that place: checked against a stable sort
// of many entries added in a scrambled order.
TEST_F(MainWindowViewTest, TheListInsertsEachEntryInItsSortedPlace) {
  Run([&] {
    FirmwareList& list = view.GetFirmwareList();
    QComboBox& combo = Window().FirmwareCombo();
    // Texts that repeat, in other letter cases, every 101 entries.
    std::vector<std::string> added;
    for (int i = 0; i < 300; ++i) {
      // For example, i=0 gives "FW-0", i=1 "fw-37", i=3 "FW-10" (111 mod 101). As 37 and 101 share
      // no factor, i, i+101 and i+202 give the same number with residues mod 3 of 0, 2 and 1. So
      // each number up to 97 comes once as "FW-" and twice as "fw-".
      added.push_back((i % 3 == 0 ? "FW-" : "fw-") + std::to_string((i * 37) % 101));
    }
    for (const std::string& text : added) {
      const std::optional<int> index = list.AddEntry(text);
      ASSERT_TRUE(index.has_value());
      // AddEntry's answer must be the index where the text now sits.
      EXPECT_EQ(combo.itemText(*index).toStdString(), text);
    }
    std::vector<std::string> expected = added;
    // stable_sort keeps texts that compare equal in the order added, which is where the list must
    // insert a newcomer: after its equals.
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    std::vector<std::string> shown;
    for (int i = 0; i < combo.count(); ++i) shown.push_back(combo.itemText(i).toStdString());
    EXPECT_EQ(shown, expected);
  });
}

// Texts are UTF-8: a character the core widened from a byte is shown as
// that one character.
TEST_F(MainWindowViewTest, TextsAreShownAsUtf8) {
  Run([&] {
    // One two-byte and one three-byte UTF-8 sequence, each expected to arrive as a single
    // character.
    view.SetControlText(ControlId::kStatusLine, "Current firmware version is 1.2.3(k\xC3\xA9)");
    view.GetFirmwareList().AddEntry(
        "a\xE2\x90\x8A"
        "b (version 1.2.3(kA))");
    EXPECT_EQ(ControlAs<QLabel>(ControlId::kStatusLine)->text(),
              QStringLiteral("Current firmware version is 1.2.3(k") + QChar(0xE9) + u')');
    EXPECT_EQ(Window().FirmwareCombo().itemText(0),
              QStringLiteral("a") + QChar(0x240A) + QStringLiteral("b (version 1.2.3(kA))"));
  });
}

TEST_F(MainWindowViewTest, UserInputReachesTheController) {
  Run(
      [&] {
        FirmwareList& list = view.GetFirmwareList();
        list.AddEntry("a");
        list.AddEntry("b");
        list.Select(0);
        view.EnableControl(ControlId::kVerifyButton, false);
      },
      [&] {
        // Clicks on write, on the disabled verify and on exit. Then Down in the list moves the
        // selection from entry 0 to entry 1, a user selection.
        QTest::mouseClick(Control(ControlId::kWriteButton), Qt::LeftButton);
        QTest::mouseClick(Control(ControlId::kVerifyButton), Qt::LeftButton);  // disabled
        QTest::mouseClick(Control(ControlId::kExitButton), Qt::LeftButton);
        Control(ControlId::kFirmwareList)->setFocus();
        QTest::keyClick(Control(ControlId::kFirmwareList), Qt::Key_Down);
      });
  // The disabled button's click never reaches the controller.
  EXPECT_EQ(events.clicks,
            (std::vector<ControlId>{ControlId::kWriteButton, ControlId::kExitButton}));
  EXPECT_EQ(events.selections, std::vector<ControlId>{ControlId::kFirmwareList});
}

TEST_F(MainWindowViewTest, EnterEscapeAndCloseRequestsDoNotEndTheWindow) {
  bool stillShown = false;
  Run([] {},
      [&] {
        QWidget* list = Control(ControlId::kFirmwareList);
        list->setFocus();
        // Each key goes both to the focused list and to the window itself. None may end the run or
        // count as a click.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
          QTest::keyClick(list, key);
          QTest::keyClick(&Window(), key);
        }
        // close() answers false because the close event is refused; the request reaches the
        // controller as a close system command instead.
        EXPECT_FALSE(Window().close());
        QCoreApplication::processEvents();
        stillShown = Window().isVisible();
      });
  EXPECT_TRUE(stillShown);
  EXPECT_TRUE(events.clicks.empty());
  // Only the one close() produced a system command; the keys produced none.
  EXPECT_EQ(events.sysCommands, std::vector<std::uint32_t>{kSysCommandClose});
}

TEST_F(MainWindowViewTest, EndDialogInsideAHandlerEndsTheRunAfterTheHandler) {
  std::vector<std::string> steps;
  events.onInit = [&] {
    WhenLoopRuns([&] { QTest::mouseClick(Control(ControlId::kExitButton), Qt::LeftButton); });
  };
  // EndDialog only marks the end: the handler runs on with the window already hidden. RunModal
  // returns 0 after the handler returns.
  events.onClick = [&](ControlId) {
    view.EndDialog(0);
    steps.push_back("ended");
    EXPECT_FALSE(Window().isVisible());
    steps.push_back("handler returns");
  };
  EXPECT_EQ(view.RunModal(events), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"ended", "handler returns"}));
}

// A close requested from outside the window (a termination signal) is the
// close button's: made during the initialisation, it reaches the window
// once its loop runs; made in the loop, at once; behind a message box, once
// the box is answered.
TEST_F(MainWindowViewTest, ACloseRequestedFromOutsideReachesTheWindowWhenNothingIsInFront) {
  const std::vector<std::uint32_t> none;
  const std::vector<std::uint32_t> one{kSysCommandClose};
  std::vector<std::uint32_t> duringInit, onceLooping, inLoop, behindBox, afterBox;
  // Moves the commands recorded so far aside and clears them, so each stage sees only its own
  // requests.
  const auto take = [&](std::vector<std::uint32_t>& into) {
    into = events.sysCommands;
    events.sysCommands.clear();
  };
  events.onInit = [&] {
    // Made before the loop runs, the request is held, so duringInit stays empty.
    view.RequestClose();
    take(duringInit);
    // A turn of the loop later: the request reaches the window as it starts.
    WhenLoopRuns([&] {
      WhenLoopRuns([&] {
        take(onceLooping);
        view.RequestClose();
        take(inLoop);
        // Runs inside the message box's loop: a request made there is held while the box is open.
        // The box is then answered with Ok.
        WhenLoopRuns([&] {
          view.RequestClose();
          QCoreApplication::processEvents();
          take(behindBox);
          qobject_cast<QMessageBox*>(QApplication::activeModalWidget())
              ->button(QMessageBox::Ok)
              ->click();
        });
        // Blocks in the box's own loop until the callback above answers it.
        view.ShowMessage("Busy", "Firmware Updater", MessageIcon::kInformation,
                         MessageButtons::kOk);
        // Queued after the box has returned, by which time the held request has been delivered.
        WhenLoopRuns([&] {
          take(afterBox);
          view.EndDialog(7);
        });
      });
    });
  };
  EXPECT_EQ(view.RunModal(events), 7);
  EXPECT_EQ(duringInit, none);
  EXPECT_EQ(onceLooping, one);
  EXPECT_EQ(inLoop, one);
  EXPECT_EQ(behindBox, none);
  EXPECT_EQ(afterBox, one);
}

// A 32-bit range and position, and the fraction of the bar that should be filled.
struct ProgressCase {
  std::uint32_t lower;
  std::uint32_t upper;
  std::uint32_t position;
  double shownFraction;
};

class ProgressTest : public MainWindowViewTest,
                     public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, BarShowsThePositionWithinTheRange) {
  const ProgressCase c = GetParam();
  Run([&] {
    view.SetProgressRange(c.lower, c.upper);
    view.SetProgressPosition(c.position);
    const QProgressBar& bar = Window().ProgressBar();
    // The fraction is taken from whatever minimum and maximum the view gave the bar, so the check
    // holds for any scale. An empty span counts as 0.
    const double span = bar.maximum() - bar.minimum();
    const double fraction = span > 0 ? (bar.value() - bar.minimum()) / span : 0.0;
    EXPECT_NEAR(fraction, c.shownFraction, 1e-6);
  });
}

// The full 32-bit cases go past what an int holds, so they check that the view keeps such ranges
// in proportion.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ProgressTest,
    ::testing::Values(ProgressCase{0, 0x100000, 0, 0.0}, ProgressCase{0, 0x100000, 0x80000, 0.5},
                      ProgressCase{0, 0x100000, 0x100000, 1.0},
                      ProgressCase{0, 0x100000, 0x200000, 1.0},  // beyond the end: full
                      ProgressCase{0x1000, 0x2000, 0x10, 0.0},   // before the start: empty
                      ProgressCase{0, 0xFFFFFFFF, 0x80000000, 0.5},
                      ProgressCase{0, 0xFFFFFFFF, 0xFFFFFFFF, 1.0},
                      ProgressCase{5, 5, 5, 0.0}),  // an empty range: an empty bar
    [](const ::testing::TestParamInfo<ProgressCase>& testCase) {
      // Names each case by its numbers in decimal, e.g. "From4096To8192At16" for the case before
      // the start.
      const ProgressCase& c = testCase.param;
      return "From" + std::to_string(c.lower) + "To" + std::to_string(c.upper) + "At" +
             std::to_string(c.position);
    });

TEST_F(MainWindowViewTest, WaitCursorNestsAndGivesWayToMessageBoxes) {
  Run([] {},
      [&] {
        // Two begins and one end leave the wait cursor on: begins and ends are counted.
        view.BeginWaitCursor();
        view.BeginWaitCursor();
        view.EndWaitCursor();
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        Qt::CursorShape overBox = Qt::WaitCursor;
        // Runs inside the message box's loop: it reads the cursor shown over the box, then closes
        // the box.
        WhenLoopRuns([&] {
          overBox = QApplication::overrideCursor()->shape();
          QApplication::activeModalWidget()->close();
        });
        view.ShowMessage("Busy", "Firmware Updater", MessageIcon::kInformation,
                         MessageButtons::kOk);
        // The arrow replaces the wait cursor over the box, and the wait cursor returns afterwards.
        // The last end removes the override.
        EXPECT_EQ(overBox, Qt::ArrowCursor);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        view.EndWaitCursor();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
      });
}

}  // namespace
}  // namespace vexo::test
