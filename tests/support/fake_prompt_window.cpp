/*
 * Fake prompt windows on the virtual loop, plus a factory that records each window's life as a
 * PromptAppearance. Each CreateWindow makes a new target and a new appearance, so a window object
 * created again records a second appearance. Show copies the caption and text into the appearance
 * at that moment. The factory owns the appearances, which outlive the windows, and keeps raw
 * window pointers that each destructor clears through Forget. A target of 0 means there is no
 * window, and most operations then do nothing.
 */
#include "support/fake_prompt_window.h"

#include <algorithm>

namespace vexo::test {

FakePromptWindow::FakePromptWindow(FakePromptFactory& factory, VirtualEventLoop& loop,
                                   PromptEvents& events, PromptParent parent)
    : factory_(factory), loop_(loop), events_(events), parent_(parent) {}

// Destroying the object while its window exists removes the target without calling
// OnDestroyWindow, but still stamps destroyedAt.
FakePromptWindow::~FakePromptWindow() {
  if (target_ != 0) {
    loop_.RemoveTarget(target_);
    appearance_->destroyedAt = loop_.Now();
  }
  factory_.Forget(this);
}

void FakePromptWindow::CreateWindow(bool modal) {
  target_ = loop_.NewTarget();
  modal_ = modal;
  visible_ = false;
  endRequested_ = false;
  caption_ = kPromptTemplateCaption;
  text_ = kPromptTemplateText;
  appearance_ = factory_.NewAppearance();
  appearance_->parent = parent_;
  appearance_->modal = modal;
  appearance_->createdAt = loop_.Now();
  events_.OnInitDialog();
}

int FakePromptWindow::RunModal() {
  CreateWindow(true);
  if (!endRequested_) Show();  // ended during its initialisation: never shown
  // endedAt is stamped before Destroy, so a modal appearance always ends before it is destroyed.
  loop_.RunUntil([this] { return endRequested_; });
  appearance_->endedAt = loop_.Now();
  Destroy();
  return result_;
}

// The result is stored either way. A modal run stops its loop, while a modeless window is only
// hidden and stamped ended; it keeps its target until Destroy.
void FakePromptWindow::EndRun(int result) {
  if (target_ == 0) return;
  result_ = result;
  if (modal_) {
    endRequested_ = true;
  } else if (visible_) {
    visible_ = false;
    appearance_->endedAt = loop_.Now();
  }
}

bool FakePromptWindow::CreateModeless() {
  CreateWindow(false);
  return true;
}

void FakePromptWindow::Show() {
  if (target_ == 0 || visible_) return;
  visible_ = true;
  appearance_->caption = caption_;
  appearance_->text = text_;
  appearance_->shownAt = loop_.Now();
}

void FakePromptWindow::Destroy() {
  if (target_ == 0) return;
  // OnDestroyWindow runs while the target still exists, before its messages and timers are
  // removed.
  events_.OnDestroyWindow();
  loop_.RemoveTarget(target_);
  target_ = 0;
  visible_ = false;
  appearance_->destroyedAt = loop_.Now();
}

void FakePromptWindow::DispatchOwnMessages() {
  if (target_ != 0) loop_.DispatchPending(target_);
}

bool FakePromptWindow::StartTimer(unsigned timerId, unsigned periodMs) {
  if (target_ == 0) return false;
  // Each tick is logged with its time and id before OnTimer runs, so the log holds ticks whose
  // handler later stops the timer.
  loop_.StartTimer(target_, timerId, periodMs, [this, timerId] {
    appearance_->ticks.emplace_back(loop_.Now(), timerId);
    events_.OnTimer(timerId);
  });
  return true;
}

void FakePromptWindow::StopTimer(unsigned timerId) {
  if (target_ != 0) loop_.StopTimer(target_, timerId);
}

void FakePromptWindow::PostCloseRequest(std::uint64_t time) {
  if (target_ == 0) return;
  loop_.PostMessage(time, target_, [this] { events_.OnCloseRequest(); });
}

std::unique_ptr<PromptWindow> FakePromptFactory::CreatePromptWindow(PromptEvents& events,
                                                                    PromptParent parent) {
  auto window = std::make_unique<FakePromptWindow>(*this, loop_, events, parent);
  windows_.push_back(window.get());
  return window;
}

std::vector<const PromptAppearance*> FakePromptFactory::Shown() const {
  std::vector<const PromptAppearance*> shown;
  for (const auto& appearance : appearances_) {
    // A set shownAt means the window was shown at least once, even if it has since been hidden or
    // destroyed.
    if (appearance->shownAt) shown.push_back(appearance.get());
  }
  return shown;
}

PromptAppearance* FakePromptFactory::NewAppearance() {
  appearances_.push_back(std::make_unique<PromptAppearance>());
  return appearances_.back().get();
}

void FakePromptFactory::Forget(const FakePromptWindow* window) {
  // Nulling the entry rather than erasing it keeps Window(index) in creation order after a window
  // is gone.
  std::replace(windows_.begin(), windows_.end(), const_cast<FakePromptWindow*>(window),
               static_cast<FakePromptWindow*>(nullptr));
}

}  // namespace vexo::test
