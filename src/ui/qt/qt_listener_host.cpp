/*
 * Connects the device listener to the Qt loop and keeps its deliveries back while held. Descriptor
 * notices reach OnReadable and timer timeouts reach OnTick. While holds_ is above zero they are
 * recorded in noticeKept_ and ticksKept_; otherwise they are delivered at once. The last Release
 * posts DeliverKept as a zero-delay single shot on context_, so kept work runs from the next loop,
 * not inside Release's caller.
 */
#include "qt_listener_host.h"

#include <QSocketNotifier>
#include <QTimer>

namespace vexo {

QtListenerHost::QtListenerHost(int fd, std::function<bool()> drainChanges)
    : fd_(fd), drainChanges_(std::move(drainChanges)) {}

QtListenerHost::~QtListenerHost() { DestroyListenerWindow(); }

ListenerWindowResult QtListenerHost::CreateListenerWindow() {
  // A second call keeps the existing notifier; with no descriptor nothing is watched, yet the call
  // still answers created.
  if (fd_ >= 0 && !notifier_) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &context_,
                     [this] { OnReadable(); });
  }
  return ListenerWindowResult::kCreated;
}

unsigned QtListenerHost::StartListenerTimer(unsigned id, unsigned periodMs) {
  std::unique_ptr<QTimer>& timer = timers_[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, &context_, [this, id] { OnTick(id); });
  }
  timer->start(static_cast<int>(periodMs));
  return id;
}

void QtListenerHost::KillListenerTimer(unsigned id) {
  // Erasing destroys the QTimer, which stops it, and drops any kept tick, so DeliverKept skips it.
  timers_.erase(id);
  ticksKept_.erase(id);
}

void QtListenerHost::DestroyListenerWindow() {
  notifier_.reset();
  timers_.clear();
  noticeKept_ = false;
  ticksKept_.clear();
}

void QtListenerHost::Hold() { ++holds_; }

void QtListenerHost::Release() {
  // A Release with no hold does nothing; with two holds, the first Release only lowers the count
  // to one.
  if (holds_ == 0 || --holds_ > 0) return;
  if (noticeKept_ || !ticksKept_.empty()) {
    QTimer::singleShot(0, &context_, [this] { DeliverKept(); });
  }
}

void QtListenerHost::OnReadable() {
  if (holds_ > 0) {
    // The descriptor stays readable until drained: stop watching it meanwhile.
    notifier_->setEnabled(false);
    noticeKept_ = true;
    return;
  }
  if (drainChanges_ && drainChanges_()) OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
}

void QtListenerHost::OnTick(unsigned id) {
  if (holds_ > 0) {
    ticksKept_.insert(id);
    return;
  }
  DeliverTick(id);
}

// Without a descriptor no notice ever comes, so every tick stands in for
// one: the listener rescans, then polls.
void QtListenerHost::DeliverTick(unsigned id) {
  if (fd_ < 0) OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  OnListenerTimer(id);
}

void QtListenerHost::DeliverKept() {
  if (holds_ > 0) return;  // held again: the next release delivers
  if (noticeKept_) {
    noticeKept_ = false;
    if (notifier_) notifier_->setEnabled(true);
    // The drained notices are discarded: one change notice stands for all of them.
    if (drainChanges_) drainChanges_();
    OnListenerDeviceChange(DeviceChangeKind::kNodesChanged);
  }
  // The set is emptied before delivery, so ticks kept during delivery wait for the next release;
  // killed timers are skipped.
  const std::set<unsigned> ticks = std::exchange(ticksKept_, {});
  for (const unsigned id : ticks) {
    if (timers_.contains(id)) DeliverTick(id);
  }
}

}  // namespace vexo
