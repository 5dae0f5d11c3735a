#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/update_history.h"

namespace vexo {

// The history's file grows to this size before it is rotated.
inline constexpr std::uint64_t kHistoryRotateBytes = 1024 * 1024;

// The update history of one user on Linux: "history.jsonl" in `folder`,
// one record per line, with the earlier file "history.jsonl.1" kept by the
// rotation.
//
// - Append takes an advisory lock (flock on "history.jsonl.lock" beside it,
//   opened anew by every call, so threads of one process exclude each other
//   as processes do), rotates the file when the record would take it past
//   kHistoryRotateBytes, writes the whole line with one write and syncs it.
//   A write cut short (a full disk, a file size limit) is cut off again, so
//   no half line stays.
// - The folder and the ones above it that are missing are created for the
//   owner alone (0700). Nothing at the history's names is followed if it is
//   a link, nor written or read if it is not a regular file (O_NOFOLLOW,
//   then fstat on what was opened); opens never wait on a pipe.
class FileHistoryStore final : public HistoryStore {
 public:
  explicit FileHistoryStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

  bool Append(const UpdateRecord& record) override;
  bool ReadAll(std::string& bytes, std::string& problem) override;
  std::string Location() const override { return (folder_ / "history.jsonl").string(); }

  // Appends one line (its line end included) as Append does.
  bool AppendLine(const std::string& line);

 private:
  std::filesystem::path folder_;
};

// The folder of this user's history: $XDG_STATE_HOME/vexo-updater when that
// is an absolute path, else ~/.local/state/vexo-updater (the home from $HOME
// when absolute, else from the user database); nothing when neither is known.
// `environment` answers a variable's value, null when unset.
std::optional<std::filesystem::path> LinuxHistoryFolder(
    const std::function<const char*(const char*)>& environment);

}  // namespace vexo
