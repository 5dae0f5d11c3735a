/*
 * Runs a simulated event loop on virtual milliseconds. Three queues hold the work: world actions,
 * window messages, and periodic timers keyed by target and id. Registered sources report when
 * their next change falls due and are polled to take it. Every item draws a sequence number from
 * one counter, so items due at the same time run in the order they were queued. NextWorld and
 * NextDue pick the earliest item, Dispatch moves the clock to it and runs it, and the RunUntil
 * variants and DispatchPending repeat that.
 */
#include "support/virtual_event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vexo::test {
namespace {

// Orders by time, then by sequence: (5,9) comes before (6,1), and (6,1) before (6,2).
bool Earlier(std::uint64_t time, std::uint64_t sequence, std::uint64_t otherTime,
             std::uint64_t otherSequence) {
  return time < otherTime || (time == otherTime && sequence < otherSequence);
}

}  // namespace

void VirtualEventLoop::AtTime(std::uint64_t time, std::function<void()> action) {
  // A time already past is moved to now, so the clock never goes back.
  world_.push_back(Pending{std::max(time, now_), sequence_++, 0, std::move(action)});
  // Due already: it happens now, even outside any loop.
  RunWorldUntil(now_);
}

void VirtualEventLoop::PostMessage(std::uint64_t time, WindowTarget target,
                                   std::function<void()> handler) {
  // Messages keep the given time and wait until some loop dispatches them.
  messages_.push_back(Pending{time, sequence_++, target, std::move(handler)});
}

void VirtualEventLoop::AddWorldSource(std::function<std::optional<std::uint64_t>()> nextDue,
                                      std::function<void(std::uint64_t)> poll) {
  sources_.push_back(Source{std::move(nextDue), std::move(poll)});
}

void VirtualEventLoop::RemoveTarget(WindowTarget target) {
  std::erase_if(messages_, [target](const Pending& m) { return m.target == target; });
  // The target's timers go too, so none of its ticks runs after removal.
  std::erase_if(timers_, [target](const auto& t) { return t.first.first == target; });
}

void VirtualEventLoop::StartTimer(WindowTarget target, unsigned id, unsigned periodMs,
                                  std::function<void()> onTick) {
  // Restarting an id replaces the old timer; the first tick comes one period from now, with a
  // fresh sequence.
  timers_[{target, id}] = Timer{periodMs, now_ + periodMs, sequence_++,
                                std::make_shared<std::function<void()>>(std::move(onTick))};
}

void VirtualEventLoop::StopTimer(WindowTarget target, unsigned id) { timers_.erase({target, id}); }

bool VirtualEventLoop::HasTimer(WindowTarget target, unsigned id) const {
  return timers_.contains({target, id});
}

// A world change during the sleep moves the time to its own moment; the
// sleep still ends `ms` after it began.
void VirtualEventLoop::Advance(std::uint64_t ms) {
  const std::uint64_t end = now_ + ms;
  RunWorldUntil(end);
  now_ = end;
  PollSources();
}

bool VirtualEventLoop::NextWorld(Due& next) const {
  bool found = false;
  auto consider = [&](Kind kind, std::uint64_t time, std::uint64_t sequence) {
    if (!found || Earlier(time, sequence, next.time, next.sequence)) {
      next = Due{kind, time, sequence, 0, 0};
      found = true;
    }
  };
  for (const Pending& w : world_) consider(Kind::kWorld, w.time, w.sequence);
  // A source's own change comes first among the things due at its time.
  for (const Source& source : sources_) {
    if (const std::optional<std::uint64_t> due = source.nextDue()) {
      consider(Kind::kSource, std::max(*due, now_), 0);
    }
  }
  return found;
}

bool VirtualEventLoop::NextDue(WindowTarget only, Due& next) const {
  bool found = NextWorld(next);
  auto consider = [&](Kind kind, std::uint64_t time, std::uint64_t sequence, WindowTarget target,
                      unsigned timerId) {
    if (!found || Earlier(time, sequence, next.time, next.sequence)) {
      next = Due{kind, time, sequence, target, timerId};
      found = true;
    }
  };
  for (const Pending& m : messages_) {
    // Target 0 selects every window; any other value selects only that window's messages and
    // timers.
    if (only == 0 || m.target == only) consider(Kind::kMessage, m.time, m.sequence, m.target, 0);
  }
  for (const auto& [key, timer] : timers_) {
    if (only == 0 || key.first == only) {
      consider(Kind::kTimer, timer.due, timer.sequence, key.first, key.second);
    }
  }
  return found;
}

// Takes the item out of its queue before running it: the handler may post,
// start and stop timers, remove windows or run a nested loop.
void VirtualEventLoop::Dispatch(const Due& item) {
  now_ = std::max(now_, item.time);
  switch (item.kind) {
    case Kind::kSource:
      PollSources();
      return;
    case Kind::kTimer: {
      Timer& timer = timers_.at({item.target, item.timerId});
      // The timer is rescheduled before its handler runs, so a handler that stops or restarts it
      // leaves that choice in force.
      timer.due = now_ + timer.periodMs;
      timer.sequence = sequence_++;
      // This copy of the shared pointer keeps the handler alive even if it stops its own timer and
      // the map entry is erased.
      const std::shared_ptr<std::function<void()>> onTick = timer.onTick;
      (*onTick)();
      break;
    }
    case Kind::kWorld:
    case Kind::kMessage: {
      std::vector<Pending>& queue = item.kind == Kind::kWorld ? world_ : messages_;
      // Due holds only the sequence, so the item is found in its queue by that number.
      const auto at = std::find_if(queue.begin(), queue.end(),
                                   [&](const Pending& p) { return p.sequence == item.sequence; });
      std::function<void()> action = std::move(at->action);
      queue.erase(at);
      action();
      break;
    }
  }
  // What the action did to the world (a device restarted) is noticed now.
  PollSources();
}

void VirtualEventLoop::RunWorldUntil(std::uint64_t time) {
  Due next{};
  while (NextWorld(next) && next.time <= time) Dispatch(next);
}

void VirtualEventLoop::PollSources() {
  for (const Source& source : sources_) source.poll(now_);
}

bool VirtualEventLoop::RunUntil(const std::function<bool()>& done) {
  ++depth_;
  bool finished = true;
  for (;;) {
    PollSources();
    if (done()) break;
    Due next{};
    if (!NextDue(0, next)) {
      // With nothing queued and done() still false, time could never move, so the loop reports
      // this and answers false.
      ADD_FAILURE() << "a loop waits for ever at " << now_ << " ms: nothing is left to happen";
      finished = false;
      break;
    }
    if (next.time > timeLimit_) {
      ADD_FAILURE() << "a loop still waits at the time limit of " << timeLimit_ << " ms";
      // The clock stops at the limit, not at the too-late item, which stays queued.
      now_ = std::max(now_, timeLimit_);
      finished = false;
      break;
    }
    Dispatch(next);
  }
  --depth_;
  return finished;
}

void VirtualEventLoop::RunUntilTime(std::uint64_t time) {
  ++depth_;
  Due next{};
  PollSources();
  while (NextDue(0, next) && next.time <= time) {
    Dispatch(next);
    PollSources();
  }
  // The clock reaches the requested time even when nothing was due, but never moves back.
  now_ = std::max(now_, time);
  PollSources();
  --depth_;
}

void VirtualEventLoop::DispatchPending(WindowTarget target) {
  Due next{};
  PollSources();
  // Only items due by now run; the clock is not advanced here.
  while (NextDue(target, next) && next.time <= now_) {
    Dispatch(next);
    PollSources();
  }
}

}  // namespace vexo::test
