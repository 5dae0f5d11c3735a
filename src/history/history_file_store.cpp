/*
 * Keeps one user's update history as JSON lines in a folder reached through HistoryFiles. Each
 * operation opens the folder afresh and holds the lock on its lock file only for that piece of
 * work; the lock goes with the folder object. Appends and clears take the lock exclusive through
 * TakeLock, which retries a busy lock until the wait's limit or its stop callback. Reads take it
 * shared but go on without it. Readers put the rotated earlier file before the current one, so
 * records come out oldest first.
 */
#include "history/history_file_store.h"

#include "history/history_line.h"

namespace vexo {
namespace {

const std::string kFileName = "history.jsonl";
const std::string kEarlierName = "history.jsonl.1";
const std::string kLockName = "history.jsonl.lock";
const std::string kClearedName = "history.jsonl.cleared";
const std::string kClearingName = "history.jsonl.cleared.new";
constexpr std::uint32_t kLockPollMs = 10;

}  // namespace

HistoryFileStore::HistoryFileStore(std::unique_ptr<HistoryFiles> files, HistoryLockWait lockWait)
    : files_(std::move(files)), lockWait_(std::move(lockWait)) {}

std::string HistoryFileStore::Location() const { return files_->PathOf(kFileName); }

std::string HistoryFileStore::ClearedLocation() const { return files_->PathOf(kClearedName); }

bool HistoryFileStore::TakeLock(HistoryFolder& folder, bool exclusive, std::string& problem) {
  // The start is taken before the first try, so the limit covers the whole wait: with limitMs 500
  // the lock is tried about every 10 ms until 500 ms have passed; with 0 the first busy answer
  // fails.
  const std::uint64_t start = files_->NowMs();
  for (;;) {
    switch (folder.TryLock(kLockName, exclusive, problem)) {
      case HistoryFolder::Lock::kTaken:
        return true;
      case HistoryFolder::Lock::kFailed:
        return false;
      case HistoryFolder::Lock::kBusy:
        break;
    }
    const std::string lock = files_->PathOf(kLockName);
    // `stop` is optional and asked only after a busy answer, so a lock that is free at the first
    // try is taken even when stop would say to give up.
    if (lockWait_.stop && lockWait_.stop()) {
      problem = "interrupted while another process held " + lock;
      return false;
    }
    if (files_->NowMs() - start >= lockWait_.limitMs) {
      problem = "another process held " + lock + " for longer than " +
                std::to_string(lockWait_.limitMs) + " ms";
      return false;
    }
    files_->Pause(kLockPollMs);
  }
}

bool HistoryFileStore::AppendRecord(const UpdateRecord& record, std::string& problem) {
  return AppendLine(EncodeHistoryLine(record) + "\n", problem);
}

bool HistoryFileStore::AppendLine(const std::string& line, std::string& problem) {
  problem.clear();
  const std::unique_ptr<HistoryFolder> folder = files_->OpenFolder(true, problem);
  if (folder == nullptr || !TakeLock(*folder, true, problem)) return false;
  std::uint64_t size = 0;
  bool endsLine = true;
  // A missing file is made here, so a new history measures 0 bytes and counts as ending its line.
  if (!folder->Measure(kFileName, size, endsLine, problem)) return false;
  // Example: 1,048,000 bytes plus a 700-byte line gives 1,048,700, past 1,048,576, so the file is
  // rotated. The size > 0 test keeps a line longer than the limit from rotating away an empty
  // file.
  if (size > 0 && size + line.size() > kHistoryRotateBytes) {
    // The earlier file's name is replaced, whatever is there, never followed.
    if (!folder->Rename(kFileName, kEarlierName, problem)) return false;
    // After the rename the current name is missing, and Append makes a fresh file, so no line end
    // is owed.
    endsLine = true;
  }
  // A line that an earlier writer left without its end (it was killed in
  // the middle) is ended, so that this record stays a line of its own.
  return folder->Append(kFileName, endsLine ? line : "\n" + line, problem);
}

bool HistoryFileStore::ReadAll(std::string& bytes, std::string& problem) {
  bytes.clear();
  problem.clear();
  const std::unique_ptr<HistoryFolder> folder = files_->OpenFolder(false, problem);
  // Without create, a null folder with an empty problem is a history not written yet: success with
  // no bytes.
  if (folder == nullptr) return problem.empty();  // none yet: nothing recorded
  std::string lockProblem;
  // The lock's answer and its problem are dropped on purpose, so `problem` reports only read
  // failures.
  TakeLock(*folder, false, lockProblem);
  return folder->Read(kEarlierName, bytes, problem) && folder->Read(kFileName, bytes, problem);
}

bool HistoryFileStore::Clear(std::string& cleared, std::string& problem) {
  cleared.clear();
  problem.clear();
  const std::unique_ptr<HistoryFolder> folder = files_->OpenFolder(true, problem);
  if (folder == nullptr || !TakeLock(*folder, true, problem)) return false;
  if (!folder->Read(kEarlierName, cleared, problem) ||
      !folder->Read(kFileName, cleared, problem)) {
    return false;
  }
  // Nothing to clear: the last Clear's copy stays as it was.
  if (cleared.empty()) return true;
  std::string ignored;
  // A leftover from an interrupted Clear goes first, since Append adds at the end and would keep
  // its stale bytes.
  folder->Remove(kClearingName, ignored);
  // If the copy cannot be written or renamed, the history's files stay untouched.
  if (!folder->Append(kClearingName, cleared, problem) ||
      !folder->Rename(kClearingName, kClearedName, problem)) {
    folder->Remove(kClearingName, ignored);
    return false;
  }
  // The files are removed only once the copy holds every record they had; a failure stops at that
  // file with `problem` set.
  return folder->Remove(kEarlierName, problem) && folder->Remove(kFileName, problem);
}

}  // namespace vexo
