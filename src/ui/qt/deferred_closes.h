#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace vexo {

// Close requests that must wait: a termination signal's, or the close
// button's while a prompt pumps its own messages. Each kept request reaches
// its window, as a close event, once nothing of the program stands in front
// of it: no prompt exists (from its creation to its destruction, modal or
// modeless) and no modal window other than the window itself is active.
// Until then it waits; the window's unblocking, its showing and the end of
// the last prompt make it try again from the next loop. A window kept twice
// gets one close; a window that goes drops its request.
class DeferredCloses final : public QObject {
 public:
  DeferredCloses() = default;
  ~DeferredCloses() override;
  DeferredCloses(const DeferredCloses&) = delete;
  DeferredCloses& operator=(const DeferredCloses&) = delete;

  // Keeps a close for `window`; delivered at once when nothing is in front.
  void Keep(QWidget& window);
  // Drops the close kept for `window`, if any.
  void Forget(const QWidget& window);
  bool IsKept(const QWidget& window) const;

  // A prompt of the program comes and goes; while any exists, nothing is
  // delivered.
  void PromptCreated() { ++prompts_; }
  void PromptDestroyed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool NothingInFront(const QWidget& window) const;
  void DeliverWaiting();
  void DropGone();
  std::size_t Find(const QWidget& window) const;  // kept_.size(): not kept
  void TryLater();

  std::vector<QPointer<QWidget>> kept_;
  int prompts_ = 0;
  bool delivering_ = false;
};

}  // namespace vexo
