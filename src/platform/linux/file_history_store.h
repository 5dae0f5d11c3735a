#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "history/history_file_store.h"

namespace vexo {

// The update history of one user on Linux, in `folder` (see
// HistoryFileStore), over these file primitives:
//
// - The folder is trusted only when it is this user's own and closed to
//   everyone else: it is reached from the root one component at a time,
//   never through a link at its own name, nor through a link of another
//   user above it; missing folders are created for the owner alone (0700).
//   The files in it are opened without following a link or waiting on a
//   pipe, and used only when they are regular files of this user that no
//   one else may write.
// - The lock is an advisory one (flock on "history.jsonl.lock", opened
//   anew by every call, so threads of one process exclude each other as
//   processes do). A line is appended with one write and synced (fsync); a
//   write cut short (a full disk, a file size limit) is cut off again
//   (ftruncate). Renames and removals are synced with the folder.
// - Every refusal and failure answers its reason, with the path and the
//   system's words.
class FileHistoryStore final : public HistoryFileStore {
 public:
  explicit FileHistoryStore(std::filesystem::path folder, HistoryLockWait lockWait = {});
};

// The folder of this user's history: $XDG_STATE_HOME/vexo-updater when that
// is an absolute path, else ~/.local/state/vexo-updater (the home from $HOME
// when absolute, else from the user database); nothing when neither is known.
// `environment` answers a variable's value, null when unset.
std::optional<std::filesystem::path> LinuxHistoryFolder(
    const std::function<const char*(const char*)>& environment);

}  // namespace vexo
