/*
 * Holds windows whose close is postponed and closes each once no prompt exists and no modal window
 * other than itself is active. Keep stores a guarded pointer and installs this object as the
 * window's event filter. Show and WindowUnblocked events, and PromptDestroyed bringing the count
 * to zero, schedule DeliverWaiting for a later loop pass through a zero-delay timer.
 * DeliverWaiting removes a window's entry and filter before closing it, so each kept window gets
 * one close.
 */
#include "deferred_closes.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>

namespace vexo {

DeferredCloses::~DeferredCloses() {
  for (const QPointer<QWidget>& window : kept_) {
    if (window) window->removeEventFilter(this);
  }
}

void DeferredCloses::Keep(QWidget& window) {
  if (!IsKept(window)) {
    kept_.emplace_back(&window);
    window.installEventFilter(this);
  }
  // Tried at once, so a window with nothing in front closes inside this call.
  DeliverWaiting();
}

std::size_t DeferredCloses::Find(const QWidget& window) const {
  const auto found =
      std::find_if(kept_.begin(), kept_.end(),
                   [&window](const QPointer<QWidget>& kept) { return kept.data() == &window; });
  return static_cast<std::size_t>(found - kept_.begin());
}

void DeferredCloses::Forget(const QWidget& window) {
  const std::size_t at = Find(window);
  if (at == kept_.size()) return;
  if (kept_[at]) kept_[at]->removeEventFilter(this);
  kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(at));
}

bool DeferredCloses::IsKept(const QWidget& window) const {
  return Find(window) != kept_.size();
}

void DeferredCloses::PromptDestroyed() {
  // The count never goes below zero, so an unmatched PromptDestroyed still schedules a try.
  if (prompts_ > 0) --prompts_;
  if (prompts_ == 0) TryLater();
}

bool DeferredCloses::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowUnblocked || event->type() == QEvent::Show) TryLater();
  // The base result lets the filtered event go on to the window.
  return QObject::eventFilter(watched, event);
}

bool DeferredCloses::NothingInFront(const QWidget& window) const {
  if (prompts_ > 0 || !window.isVisible()) return false;
  const QWidget* modal = QApplication::activeModalWidget();
  return modal == nullptr || modal == &window;
}

// From the next loop: not from inside the closing or showing of another
// window.
void DeferredCloses::TryLater() {
  if (!kept_.empty()) QTimer::singleShot(0, this, [this] { DeliverWaiting(); });
}

void DeferredCloses::DropGone() {
  kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                             [](const QPointer<QWidget>& window) { return window.isNull(); }),
              kept_.end());
}

void DeferredCloses::DeliverWaiting() {
  if (delivering_) return;  // a close handler that asks again is served by this round
  delivering_ = true;
  DropGone();
  for (std::size_t n = 0; n < kept_.size();) {
    // Copied, because the erase below would leave a reference into kept_ dangling.
    QPointer<QWidget> window = kept_[n];
    if (!NothingInFront(*window)) {
      ++n;
      continue;
    }
    window->removeEventFilter(this);
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(n));
    window->close();  // may run a whole exit sequence, and change kept_
    // Starts over from the first entry, because the close may have added, removed or reordered
    // entries.
    n = 0;
    DropGone();
  }
  delivering_ = false;
}

}  // namespace vexo
