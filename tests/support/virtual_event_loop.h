#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexo::test {

// Whom a message is for: the main window, the listener's window, a prompt.
using WindowTarget = int;

// One user-interface thread in virtual time. Things that happen in the world
// (a device plugged in or leaving the bus) run as soon as virtual time
// reaches them, whether or not a loop dispatches; messages (user input,
// device notices, timer ticks) wait for a loop that dispatches their window.
// Time passes only by Advance (a sleep: nothing is dispatched) and by loops,
// which jump to the next due item, so tests run instantly and
// deterministically. A loop that would wait forever, or past the time
// limit, fails the test and returns.
class VirtualEventLoop {
 public:
  std::uint64_t Now() const { return now_; }

  // Runs `action` when virtual time reaches `time` (at once if it has).
  void AtTime(std::uint64_t time, std::function<void()> action);
  // Queues `handler` for `target`, to be dispatched at or after `time`.
  void PostMessage(std::uint64_t time, WindowTarget target, std::function<void()> handler);

  // A part of the world with its own schedule (the virtual bus): `nextDue`
  // answers when it next changes by itself; `poll` brings it up to the time
  // given and reports what changed. Polled whenever time moves and whenever
  // a loop looks for work.
  void AddWorldSource(std::function<std::optional<std::uint64_t>()> nextDue,
                      std::function<void(std::uint64_t)> poll);

  WindowTarget NewTarget() { return nextTarget_++; }
  // The window is gone: its waiting messages and its timers go with it.
  void RemoveTarget(WindowTarget target);

  // A periodic timer of a window: ticks at start + period, then every period
  // after the tick was dispatched. Starting it again restarts it.
  void StartTimer(WindowTarget target, unsigned id, unsigned periodMs,
                  std::function<void()> onTick);
  void StopTimer(WindowTarget target, unsigned id);
  bool HasTimer(WindowTarget target, unsigned id) const;

  // A sleep: time passes, world actions run, nothing is dispatched.
  void Advance(std::uint64_t ms);

  // A nested loop dispatching every window's messages until `done`. Fails
  // the test and returns false when nothing is left or the limit is passed.
  bool RunUntil(const std::function<bool()>& done);
  // Dispatches everything due up to `time`, then stands at `time`.
  void RunUntilTime(std::uint64_t time);
  void RunFor(std::uint64_t ms) { RunUntilTime(now_ + ms); }
  // Dispatches the messages of `target` that are due now; no time passes.
  void DispatchPending(WindowTarget target);

  void SetTimeLimit(std::uint64_t limit) { timeLimit_ = limit; }
  // How many loops are running (0 outside any loop).
  int Depth() const { return depth_; }

 private:
  enum class Kind { kWorld, kSource, kMessage, kTimer };
  struct Due {
    Kind kind;
    std::uint64_t time;
    std::uint64_t sequence;
    WindowTarget target;
    unsigned timerId;
  };
  struct Pending {
    std::uint64_t time;
    std::uint64_t sequence;
    WindowTarget target;
    std::function<void()> action;
  };
  struct Timer {
    unsigned periodMs;
    std::uint64_t due;
    std::uint64_t sequence;
    std::shared_ptr<std::function<void()>> onTick;
  };
  using TimerKey = std::pair<WindowTarget, unsigned>;
  struct Source {
    std::function<std::optional<std::uint64_t>()> nextDue;
    std::function<void(std::uint64_t)> poll;
  };

  // The next item due, among world actions and the messages and timers of
  // `only` (every window when `only` is 0).
  bool NextDue(WindowTarget only, Due& next) const;
  // The next world action or source change.
  bool NextWorld(Due& next) const;
  void Dispatch(const Due& item);
  void RunWorldUntil(std::uint64_t time);
  void PollSources();

  std::uint64_t now_ = 0;
  std::uint64_t sequence_ = 0;
  std::uint64_t timeLimit_ = 3'600'000;  // an hour of virtual time
  int depth_ = 0;
  WindowTarget nextTarget_ = 1;
  std::vector<Pending> world_;
  std::vector<Pending> messages_;
  std::map<TimerKey, Timer> timers_;
  std::vector<Source> sources_;
};

}  // namespace vexo::test
