#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "device/device_listener.h"

class QSocketNotifier;
class QTimer;

namespace vexo {

// The device listener's hook-up on the Qt event loop: a descriptor that
// becomes readable when device nodes change (the udev monitor's) in a
// QSocketNotifier, and the listener's periodic timer as a QTimer. Each
// notice and tick calls OnListenerDeviceChange(kNodesChanged) or
// OnListenerTimer on the user-interface thread, inside whatever loop runs
// (the main window's, a message box's, a prompt's).
//
// Without a descriptor (the udev monitor could not be set up), each tick
// also delivers a change notice before it, so that the listener still
// rescans every 500 ms.
//
// While held (Hold/Release nest), notices and ticks are kept instead of
// delivered; once the last hold is released, the next loop that runs
// delivers what was kept, unless it holds them again.
class QtListenerHost final : public ListenerHost {
 public:
  // `fd` is the descriptor to watch (-1: none); `drainChanges` reads every
  // notice waiting on it without blocking and answers whether there was any.
  QtListenerHost(int fd, std::function<bool()> drainChanges);
  ~QtListenerHost() override;
  QtListenerHost(const QtListenerHost&) = delete;
  QtListenerHost& operator=(const QtListenerHost&) = delete;

  ListenerWindowResult CreateListenerWindow() override;
  unsigned StartListenerTimer(unsigned id, unsigned periodMs) override;
  void KillListenerTimer(unsigned id) override;
  void DestroyListenerWindow() override;

  void Hold();
  void Release();

 private:
  void OnReadable();
  void OnTick(unsigned id);
  void DeliverTick(unsigned id);
  void DeliverKept();

  int fd_;
  std::function<bool()> drainChanges_;
  QObject context_;  // receives the deferred delivery; drops it when the host goes
  std::unique_ptr<QSocketNotifier> notifier_;
  std::map<unsigned, std::unique_ptr<QTimer>> timers_;
  int holds_ = 0;
  bool noticeKept_ = false;
  std::set<unsigned> ticksKept_;
};

// Holds a host's notices for the lifetime of the object; a null host holds nothing.
class ListenerHold {
 public:
  explicit ListenerHold(QtListenerHost* host) : host_(host) {
    if (host_ != nullptr) host_->Hold();
  }
  ~ListenerHold() {
    if (host_ != nullptr) host_->Release();
  }
  ListenerHold(const ListenerHold&) = delete;
  ListenerHold& operator=(const ListenerHold&) = delete;

 private:
  QtListenerHost* host_;
};

}  // namespace vexo
