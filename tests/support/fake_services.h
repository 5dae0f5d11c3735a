#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/marker_store.h"
#include "app/ui_services.h"
#include "device/interface_enumerator.h"
#include "image/executable_path.h"
#include "support/virtual_event_loop.h"

namespace vexo::test {

// Sleeps advance the loop's virtual time; nothing is dispatched meanwhile.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(VirtualEventLoop& loop) : loop_(loop) {}
  void SleepMs(std::uint32_t ms) override { loop_.Advance(ms); }
  std::uint64_t NowMs() const override { return loop_.Now(); }

 private:
  VirtualEventLoop& loop_;
};

// Letter keys held down by the test; remembers which keys were asked about.
class ScriptedKeys final : public KeyState {
 public:
  bool IsKeyDown(char letter) const override {
    queries_.push_back(letter);
    return held_.contains(letter);
  }
  void Press(char letter) { held_.insert(letter); }
  void ReleaseAll() { held_.clear(); }
  const std::vector<char>& Queries() const { return queries_; }

 private:
  std::set<char> held_;
  mutable std::vector<char> queries_;
};

// Forwards to an enumerator and logs every node status query with the
// virtual time it was made at.
class NodeStatusLog final : public InterfaceEnumerator {
 public:
  struct Query {
    std::uint64_t time;
    std::uint32_t deviceInstance;
    bool answered;
    std::uint32_t status;
  };

  NodeStatusLog(InterfaceEnumerator& target, const VirtualEventLoop& loop)
      : target_(target), loop_(loop) {}

  EnumerationResult InterfaceAt(const InterfaceClass& interfaceClass, std::uint32_t index,
                                InterfaceInfo& info) override {
    return target_.InterfaceAt(interfaceClass, index, info);
  }
  bool GetNodeStatus(std::uint32_t deviceInstance, std::uint32_t& status) override {
    const bool answered = target_.GetNodeStatus(deviceInstance, status);
    queries_.push_back(Query{loop_.Now(), deviceInstance, answered, status});
    return answered;
  }
  const std::vector<Query>& Queries() const { return queries_; }

 private:
  InterfaceEnumerator& target_;
  const VirtualEventLoop& loop_;
  std::vector<Query> queries_;
};

// The settings tree in memory: only keys that the test created take values.
class MemoryMarkerStore final : public MarkerStore {
 public:
  struct Write {
    std::string keyPath;
    std::string valueName;
    std::uint32_t value;
  };

  bool SetValue(const std::string& keyPath, const std::string& valueName,
                std::uint32_t value) override;

  void CreateKey(const std::string& keyPath) { keys_.insert(keyPath); }
  void DeleteKey(const std::string& keyPath) { keys_.erase(keyPath); }
  // Every value written, in order.
  const std::vector<Write>& Writes() const { return writes_; }
  std::vector<std::uint32_t> WrittenValues() const;

 private:
  std::set<std::string> keys_;
  std::vector<Write> writes_;
};

// The program's file as a test places it; nothing when it is unknown.
class FixedExecutablePath final : public ExecutablePath {
 public:
  explicit FixedExecutablePath(std::optional<std::filesystem::path> path) : path_(std::move(path)) {}
  std::optional<std::filesystem::path> Get() const override { return path_; }

 private:
  std::optional<std::filesystem::path> path_;
};

}  // namespace vexo::test
