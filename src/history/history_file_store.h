#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "history/history_files.h"
#include "history/update_history.h"

namespace vexo {

// The history's file grows to this size before it is rotated.
inline constexpr std::uint64_t kHistoryRotateBytes = 1024 * 1024;

// The update history of one user in a folder of its own: "history.jsonl",
// one record per line, with the earlier file "history.jsonl.1" kept by the
// rotation, and "history.jsonl.cleared" the records of the last Clear.
//
// - Append takes the lock on "history.jsonl.lock" beside it, exclusive,
//   waiting for it as `lockWait` allows; rotates the file when the record
//   would take it past kHistoryRotateBytes; ends a line that an earlier
//   writer left without its end; and appends the whole line at once,
//   synced.
// - ReadAll takes the lock shared; without it (a lock file it may not
//   open, an append that holds it too long) the files are read as they
//   are: records are written whole, and a line cut short is skipped.
// - Clear writes the copy whole and synced under its own name first; only
//   then are the history's files removed.
// - The platform's HistoryFiles open and check the folder and its files;
//   their refusals and failures are answered as they say them.
class HistoryFileStore : public HistoryStore {
 public:
  HistoryFileStore(std::unique_ptr<HistoryFiles> files, HistoryLockWait lockWait);

  bool AppendRecord(const UpdateRecord& record, std::string& problem) final;
  bool ReadAll(std::string& bytes, std::string& problem) final;
  bool Clear(std::string& cleared, std::string& problem) final;
  std::string Location() const final;
  std::string ClearedLocation() const final;

  // Appends one line (its line end included) as Append does.
  bool AppendLine(const std::string& line, std::string& problem);

 private:
  // Takes the lock as `lockWait_` allows: tried at once, then every 10 ms
  // until the limit, unless its `stop` says to give up.
  bool TakeLock(HistoryFolder& folder, bool exclusive, std::string& problem);

  std::unique_ptr<HistoryFiles> files_;
  HistoryLockWait lockWait_;
};

}  // namespace vexo
