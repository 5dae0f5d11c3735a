#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace vexo {

// An open regular file, read at chosen offsets.
//
// Contract: Size answers the file's size in bytes as it was when the file was
// opened. ReadAt reads up to into.size() bytes from `offset` and answers how
// many it placed at the start of `into`: fewer at the end of the file, 0 at
// or past the end and on any error. Neither blocks on anything but the disk,
// neither throws. Destroying the object closes the file.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual std::int64_t Size() const = 0;
  virtual std::size_t ReadAt(std::int64_t offset, std::span<std::uint8_t> into) = 0;
};

// A file open for writing from its start, by this process alone.
//
// Contract: Write appends the bytes after those written before and answers
// whether all of them were taken. Commit ends the file right after the bytes
// written (a longer earlier content is cut off), makes its data reach the
// disk, and closes the file; it answers whether all of that succeeded. After
// Commit the object does nothing. Destroying it without Commit closes the file
// and leaves what was written. Nothing throws.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
  virtual bool Commit() = 0;
  // Why the last Write or Commit that answered false failed, in the
  // system's words ("No space left on device"); empty when it did not or
  // no reason is known.
  virtual std::string Problem() const { return {}; }
};

// What lies at a path that a file is about to be written to.
enum class ExistingFile {
  kNone,         // nothing: a new file may be created there
  kWritable,     // a regular file (or a link to one) that this user may write
  kNotWritable,  // anything else: read-only, a folder, a pipe, a device...
};

// What lies at a path that a user named as the file to write.
enum class TargetKind {
  kNew,       // nothing: a new file may be created there
  kRegular,   // a regular file (or a link to one) that this user may replace
  kReadOnly,  // a regular file without any write permission, or one this user may not write
  kNotAFile,  // a folder, a device node, a pipe, a socket, a link to one of them, a dangling link
  kNoFolder,  // no file can be created or replaced there: its folder is missing or not writable
};

struct TargetCheck {
  TargetKind kind = TargetKind::kNotAFile;
  std::filesystem::path file;  // the file to write: for a link, the file it leads to
  std::string reason;          // the system's reason, for kNoFolder and a failed look
};

// A private folder of this process for files in the making, beside their
// final place. Destroying the object removes the folder with the files in it.
class WorkFolder {
 public:
  virtual ~WorkFolder() = default;
  virtual const std::filesystem::path& Path() const = 0;
};

// The file operations of the image loader and the backup download: the OS
// work that keeps a file, a folder or another user from blocking the updater
// or having it write somewhere it did not mean to.
//
// Contract, for every operation: it never blocks on a pipe, a device or
// another process (only on the disk), never follows a link that it was not
// asked to follow, shows nothing and never throws. Paths are full paths.
// - OpenRegularFile opens a file for reading only if it is a regular file;
//   a link to a regular file counts as one. A pipe, a device node, a socket,
//   a folder, a link loop, a missing or an unreadable file answers null. The
//   check is made on what was opened, and the open itself does not wait (on
//   Windows: CreateFileW with FILE_SHARE_READ, then GetFileType must be
//   FILE_TYPE_DISK and GetFileInformationByHandle must not show a folder).
// - Probe tells what lies at `path`, following a link, without opening it:
//   kWritable only for a regular file that this user may write now (on
//   Windows: not read-only, not a folder).
// - CreateBeside creates a new regular file in the folder of `finalPath`,
//   whose name is the final name followed by a suffix of its own and ".part"
//   (so that no "*.bin" search lists it), opened for writing, and answers it
//   with its path in `created`; null when no file can be created there. It
//   never opens anything that already exists (a link, a pipe or a file that
//   someone left there under such a name is left alone and another name is
//   chosen: on Windows CREATE_NEW). The new file has the permissions of the
//   file at `finalPath` when one is there, else those of any new file.
// - OpenExistingForWriting opens the regular file at `path` (following a
//   link) for writing without emptying it; null when it is not a regular file
//   or cannot be written.
// - ReplaceWith renames `from` over `to` in the same folder, replacing what
//   is there as one step; the new file keeps the replaced one's permissions
//   (on Linux its mode, on Windows its access list and attributes), and its
//   owner and group where the process may give them; the rename itself
//   reaches the disk (on
//   Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING and
//   MOVEFILE_WRITE_THROUGH). It answers false and changes nothing on failure.
// - Remove deletes the file at `path`, if it can; it answers nothing.
// - CheckTarget tells what lies at `path` before anything is written there,
//   without opening it: kNew for nothing at all in a folder where this user
//   may create files; for a regular file kReadOnly when it has no write
//   permission bit at all (on Windows: the read-only attribute) or this
//   user may not write it, else kRegular when its folder lets this user
//   replace it; kNotAFile for anything else that is there, a link of any
//   kind included (a link may lead anywhere: it is never written through,
//   and `reason` says it is one); kNoFolder when the folder is missing or this
//   user may not create files in it, with the system's reason.
// - CreateWorkFolder makes a new WorkFolder in `folder`, named with a fixed
//   prefix and a random part, that only this user may enter, and marks it
//   as held by this process for as long as the object lives (a lock that the
//   system drops when the process ends, however it ends); null with the
//   system's reason when it cannot.
// - RemoveAbandonedWorkFolders removes from `folder` the work folders that
//   this user owns and that no living process holds, with the files in them
//   (but not a folder someone put in one). A work folder whose holder is
//   alive, another user's (on Windows: one this user may not delete), one
//   whose making was cut short before it was held, or anything else merely
//   named like one, stays.
// - PlaceNew renames `from` to `to` in the same folder only when nothing is
//   at `to` (never replacing, not even a dangling link), and makes the rename
//   reach the disk; false when it did not happen.
class FileAccess {
 public:
  virtual ~FileAccess() = default;

  virtual std::unique_ptr<ReadableFile> OpenRegularFile(const std::filesystem::path& path) = 0;
  virtual ExistingFile Probe(const std::filesystem::path& path) = 0;
  virtual std::unique_ptr<WritableFile> CreateBeside(const std::filesystem::path& finalPath,
                                                     std::filesystem::path& created) = 0;
  virtual std::unique_ptr<WritableFile> OpenExistingForWriting(
      const std::filesystem::path& path) = 0;
  virtual bool ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void Remove(const std::filesystem::path& path) = 0;
  virtual TargetCheck CheckTarget(const std::filesystem::path& path) = 0;
  virtual std::unique_ptr<WorkFolder> CreateWorkFolder(const std::filesystem::path& folder,
                                                       std::string& reason) = 0;
  virtual void RemoveAbandonedWorkFolders(const std::filesystem::path& folder) = 0;
  virtual bool PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

}  // namespace vexo
