#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/prompt_window.h"
#include "support/virtual_event_loop.h"

namespace vexo::test {

// One window of a prompt, from its creation to its destruction.
struct PromptAppearance {
  PromptParent parent = PromptParent::kNone;
  bool modal = false;
  std::string caption;  // as it was when shown
  std::string text;     // as it was when shown
  std::uint64_t createdAt = 0;
  std::optional<std::uint64_t> shownAt;
  std::optional<std::uint64_t> endedAt;  // end of the modal run, or hidden
  std::optional<std::uint64_t> destroyedAt;
  std::vector<std::pair<std::uint64_t, unsigned>> ticks;  // (time, timer id)
};

class FakePromptFactory;

// A prompt window on the virtual-time loop.
class FakePromptWindow final : public PromptWindow {
 public:
  FakePromptWindow(FakePromptFactory& factory, VirtualEventLoop& loop, PromptEvents& events,
                   PromptParent parent);
  ~FakePromptWindow() override;

  int RunModal() override;
  void EndRun(int result) override;
  bool HasWindow() const override { return target_ != 0; }
  bool CreateModeless() override;
  void Show() override;
  void Destroy() override;
  void DispatchOwnMessages() override;
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  void SetText(const std::string& text) override { text_ = text; }
  bool StartTimer(unsigned timerId, unsigned periodMs) override;
  void StopTimer(unsigned timerId) override;

  // Alt+F4 on the window at a virtual time (lost when there is no window then).
  void PostCloseRequest(std::uint64_t time);
  bool IsVisible() const { return visible_; }
  const std::string& Caption() const { return caption_; }
  const std::string& Text() const { return text_; }

 private:
  void CreateWindow(bool modal);

  FakePromptFactory& factory_;
  VirtualEventLoop& loop_;
  PromptEvents& events_;
  PromptParent parent_;
  WindowTarget target_ = 0;
  bool modal_ = false;
  bool visible_ = false;
  bool endRequested_ = false;
  int result_ = 0;
  std::string caption_;
  std::string text_;
  PromptAppearance* appearance_ = nullptr;
};

// Makes fake prompt windows and keeps every appearance for the tests.
class FakePromptFactory final : public PromptFactory {
 public:
  explicit FakePromptFactory(VirtualEventLoop& loop) : loop_(loop) {}

  std::unique_ptr<PromptWindow> CreatePromptWindow(PromptEvents& events,
                                                   PromptParent parent) override;

  // Every window made so far, in order of creation.
  const std::vector<std::unique_ptr<PromptAppearance>>& Appearances() const { return appearances_; }
  // Those that were shown on the screen.
  std::vector<const PromptAppearance*> Shown() const;
  // The window objects alive now (null once destroyed), in order of creation.
  FakePromptWindow* Window(std::size_t index) const { return windows_.at(index); }
  std::size_t WindowCount() const { return windows_.size(); }

 private:
  friend class FakePromptWindow;
  PromptAppearance* NewAppearance();
  void Forget(const FakePromptWindow* window);

  VirtualEventLoop& loop_;
  std::vector<std::unique_ptr<PromptAppearance>> appearances_;
  std::vector<FakePromptWindow*> windows_;
};

}  // namespace vexo::test
