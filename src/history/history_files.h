#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vexo {

// The history's folder, opened for one piece of work (an append, a read, a
// clear): its files by name and the lock on its lock file, which is held
// until the object goes. Every call that answers false says why in
// `problem`: a plain sentence with the file's path and the system's words.
// Nothing at a file's name is followed when it is a link, nor read or
// written when it is not a regular file.
class HistoryFolder {
 public:
  enum class Lock { kTaken, kBusy, kFailed };

  virtual ~HistoryFolder() = default;

  // One try at the lock on the file `name`, without waiting: exclusive for
  // a change (the file is made when missing), shared for a read (a missing
  // file answers kFailed with `problem` empty). kBusy: another holds it.
  virtual Lock TryLock(const std::string& name, bool exclusive, std::string& problem) = 0;
  // The size of the file `name`, made empty when missing, and whether its
  // last byte is a line end (true for an empty file).
  virtual bool Measure(const std::string& name, std::uint64_t& size, bool& endsLine,
                       std::string& problem) = 0;
  // Appends the whole of the file `name` to `bytes`; a missing file adds
  // nothing.
  virtual bool Read(const std::string& name, std::string& bytes, std::string& problem) = 0;
  // Writes `bytes` at the end of the file `name` (made when missing) with
  // one write, and syncs it to the disk. A write cut short is cut off
  // again: the file is as it was.
  virtual bool Append(const std::string& name, const std::string& bytes,
                      std::string& problem) = 0;
  // Gives the file `from` the name `to`, replacing whatever is there.
  virtual bool Rename(const std::string& from, const std::string& to, std::string& problem) = 0;
  // Removes the file `name`; one that is missing is no failure.
  virtual bool Remove(const std::string& name, std::string& problem) = 0;
};

// The platform's way into the folder of one user's history: the port under
// HistoryFileStore. Safe to use from several threads at once.
class HistoryFiles {
 public:
  virtual ~HistoryFiles() = default;

  // Opens the folder, checked as the platform keeps a history's folder;
  // `create` makes it when missing. Without `create`, a missing folder may
  // answer null with `problem` empty: a history not written yet.
  virtual std::unique_ptr<HistoryFolder> OpenFolder(bool create, std::string& problem) = 0;
  // The file `name` of the folder, as messages name it.
  virtual std::string PathOf(const std::string& name) const = 0;
  // A monotonic time in milliseconds, and a pause of the calling thread:
  // the lock's wait.
  virtual std::uint64_t NowMs() const = 0;
  virtual void Pause(std::uint32_t ms) = 0;
};

}  // namespace vexo
