// Closes that must wait: a termination signal or the close button during the
// block write's re-plug waits, with the real Qt window classes and signals.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <csignal>
#include <cstring>
#include <optional>

#include "qt_main_window_view.h"
#include "qt_prompt_window.h"
#include "termination_signals.h"
#include "ui_test_support.h"

namespace vexo::test {
namespace {

class QuietPromptEvents final : public PromptEvents {
 public:
  void OnInitDialog() override {}
  void OnTimer(unsigned) override {}
  void OnCloseRequest() override {}
  void OnDestroyWindow() override {}
};

// The block write's re-plug waits, as the window runs them from its loop:
// the modal unplug prompt, its modeless copy pumping its own messages, the
// modal plug prompt. A termination signal (or the close button) met in any
// of them is the close button's, kept until no prompt is in front; it then
// reaches the window once, from the window's own loop, never from inside
// the plug prompt, where the exit would run nested in the wait.
class CloseDuringReplugTest : public ::testing::TestWithParam<int> {
 protected:
  // Not ignored by whoever started the tests, before the handler is set.
  void SetUp() override {
    std::signal(GetParam(), SIG_DFL);
    termination.emplace([this] { view.RequestClose(); });
  }

  // Runs a modal prompt of the main window; `inside` runs from its loop,
  // then the prompt ends.
  void RunModalPrompt(const std::function<void()>& inside) {
    std::unique_ptr<PromptWindow> prompt =
        factory.CreatePromptWindow(promptEvents, PromptParent::kMainWindow);
    WhenLoopRuns([&] {
      inside();
      prompt->EndRun(0);
    });
    prompt->RunModal();
  }
  // Turns of the loop that is running, long enough for a signal's note.
  static void Spin() { ProcessEventsUntil([] { return false; }, 200); }

  QtMainWindowView view;
  QtPromptFactory factory{view, nullptr};
  std::optional<TerminationSignals> termination;
  QuietPromptEvents promptEvents;
  RecordingEvents events;
};

TEST_P(CloseDuringReplugTest, ReachesTheWindowOnceNoPromptIsInFront) {
  std::vector<std::uint32_t> inUnplugPrompt, inCopy, inPlugPrompt, afterwards;
  const auto take = [&](std::vector<std::uint32_t>& into) {
    into = events.sysCommands;
    events.sysCommands.clear();
  };
  events.onInit = [&] {
    WhenLoopRuns([&] {
      RunModalPrompt([&] {
        raise(GetParam());
        Spin();
        take(inUnplugPrompt);
      });
      std::unique_ptr<PromptWindow> copy =
          factory.CreatePromptWindow(promptEvents, PromptParent::kMainWindow);
      copy->CreateModeless();
      copy->Show();
      raise(GetParam());
      QCoreApplication::postEvent(view.Window(), new QCloseEvent);  // the close button
      for (int i = 0; i < 200; ++i) copy->DispatchOwnMessages();
      take(inCopy);
      copy->Destroy();
      RunModalPrompt([&] {
        Spin();
        take(inPlugPrompt);
      });
      WhenLoopRuns([&] {
        WhenLoopRuns([&] {
          take(afterwards);
          view.EndDialog(7);
        });
      });
    });
  };
  EXPECT_EQ(view.RunModal(events), 7);
  EXPECT_TRUE(inUnplugPrompt.empty());
  EXPECT_TRUE(inCopy.empty());
  EXPECT_TRUE(inPlugPrompt.empty());
  EXPECT_EQ(afterwards, std::vector<std::uint32_t>{kSysCommandClose});
}

INSTANTIATE_TEST_SUITE_P(Signals, CloseDuringReplugTest,
                         ::testing::ValuesIn(TerminationSignals::kSignals),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
}  // namespace vexo::test
