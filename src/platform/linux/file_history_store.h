#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "history/update_history.h"

namespace vexo {

// The history's file grows to this size before it is rotated.
inline constexpr std::uint64_t kHistoryRotateBytes = 1024 * 1024;

// The update history of one user on Linux: "history.jsonl" in `folder`,
// one record per line, with the earlier file "history.jsonl.1" kept by the
// rotation, and "history.jsonl.cleared" the records of the last Clear.
//
// - The folder is trusted only when it is this user's own and closed to
//   everyone else: it is reached from the root one component at a time,
//   never through a link at its own name, nor through a link of another
//   user above it; missing folders are created for the owner alone (0700).
//   The files in it are opened without following a link or waiting on a
//   pipe, and used only when they are regular files of this user that no
//   one else may write.
// - Append takes an advisory lock (flock on "history.jsonl.lock" beside it,
//   opened anew by every call, so threads of one process exclude each other
//   as processes do), waiting for it as `lockWait` allows, rotates the file
//   when the record would take it past kHistoryRotateBytes, writes the whole
//   line with one write and syncs it. A write cut short (a full disk, a file
//   size limit) is cut off again, so no half line stays.
// - Every refusal and failure answers its reason, with the path and the
//   system's words.
class FileHistoryStore final : public HistoryStore {
 public:
  explicit FileHistoryStore(std::filesystem::path folder, HistoryLockWait lockWait = {})
      : folder_(std::move(folder)), lockWait_(std::move(lockWait)) {}

  bool AppendRecord(const UpdateRecord& record, std::string& problem) override;
  bool ReadAll(std::string& bytes, std::string& problem) override;
  bool Clear(std::string& cleared, std::string& problem) override;
  std::string Location() const override { return (folder_ / "history.jsonl").string(); }
  std::string ClearedLocation() const override {
    return (folder_ / "history.jsonl.cleared").string();
  }

  // Appends one line (its line end included) as Append does.
  bool AppendLine(const std::string& line, std::string& problem);
  bool AppendLine(const std::string& line) {
    std::string problem;
    return AppendLine(line, problem);
  }

 private:
  std::filesystem::path folder_;
  HistoryLockWait lockWait_;
};

// The folder of this user's history: $XDG_STATE_HOME/vexo-updater when that
// is an absolute path, else ~/.local/state/vexo-updater (the home from $HOME
// when absolute, else from the user database); nothing when neither is known.
// `environment` answers a variable's value, null when unset.
std::optional<std::filesystem::path> LinuxHistoryFolder(
    const std::function<const char*(const char*)>& environment);

}  // namespace vexo
