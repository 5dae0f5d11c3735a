#pragma once

#include <filesystem>
#include <optional>

#include "history/history_file_store.h"

namespace vexo {

// The update history of one user on Windows, in `folder` (see
// HistoryFileStore), over these file primitives:
//
// - The lock is LockFileEx on "history.jsonl.lock", on a handle opened anew
//   by every call, so threads exclude each other as processes do. A line is
//   appended with one WriteFile at the file's end and flushed
//   (FlushFileBuffers); a write cut short is cut off again (SetEndOfFile).
//   Renames replace with write-through (MoveFileExW).
// - The folder (and any missing one above it) is created when missing; it
//   lies under the user's own local application data, which only that user
//   may enter. Nothing at the history's names is followed when it is a
//   reparse point (a link, a junction), nor written or read when it is not
//   a plain disk file (GetFileType, attributes of the opened handle).
// - Every failure answers its reason with the system's words.
class Win32HistoryStore final : public HistoryFileStore {
 public:
  explicit Win32HistoryStore(std::filesystem::path folder, HistoryLockWait lockWait = {});
};

// %LOCALAPPDATA%\VEXO Updater; nothing when LOCALAPPDATA is not an
// absolute path.
std::optional<std::filesystem::path> Win32HistoryFolder();

}  // namespace vexo
