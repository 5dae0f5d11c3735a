#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "history/update_history.h"

namespace vexo {

// The history's file grows to this size before it is rotated.
inline constexpr std::uint64_t kWin32HistoryRotateBytes = 1024 * 1024;

// The update history of one user on Windows: "history.jsonl" in `folder`,
// one record per line, with the earlier file "history.jsonl.1" kept by the
// rotation; as the Linux store does it.
//
// - Append locks "history.jsonl.lock" beside it (LockFileEx, exclusive, on a
//   handle opened anew by every call, so threads exclude each other as
//   processes do), waiting for it as `lockWait` allows, rotates the file (MoveFileExW) when the record would take
//   it past the limit, appends the whole line with one WriteFile at the
//   file's end and flushes it (FlushFileBuffers). A write cut short is cut
//   off again (SetEndOfFile), so no half line stays.
// - The folder (and any missing one above it) is created when missing; it
//   lies under the user's own local application data, which only that user
//   may enter. Nothing at the history's names is followed when it
//   is a reparse point (a link, a junction), nor written or read when it is
//   not a plain disk file (GetFileType, attributes of the opened handle).
// - Clear keeps the records in "history.jsonl.cleared", as on Linux. Every
//   failure answers its reason with the system's words.
class Win32HistoryStore final : public HistoryStore {
 public:
  explicit Win32HistoryStore(std::filesystem::path folder, HistoryLockWait lockWait = {})
      : folder_(std::move(folder)), lockWait_(std::move(lockWait)) {}

  bool AppendRecord(const UpdateRecord& record, std::string& problem) override;
  bool ReadAll(std::string& bytes, std::string& problem) override;
  bool Clear(std::string& cleared, std::string& problem) override;
  std::string Location() const override;
  std::string ClearedLocation() const override;

 private:
  std::filesystem::path folder_;
  HistoryLockWait lockWait_;
};

// %LOCALAPPDATA%\VEXO Updater; nothing when LOCALAPPDATA is not an
// absolute path.
std::optional<std::filesystem::path> Win32HistoryFolder();

}  // namespace vexo
