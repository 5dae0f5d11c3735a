#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "image/file_access.h"

namespace vexo::test {

// The file operations of the system the tests run on.
FileAccess& HostFileAccess();

// Forwards to another FileAccess, with faults to switch on: a folder that
// takes no new file or goes away, writes or the final commit that fail, a
// rename that fails, earlier files that this user may not write. Remembers what it was
// asked to remove.
class FaultyFileAccess final : public FileAccess {
 public:
  explicit FaultyFileAccess(FileAccess& target) : target_(target) {}

  bool refuseNewFiles = false;
  bool failWrites = false;
  bool failCommit = false;
  bool failRename = false;
  std::string writeProblem;  // why failed writes failed, in the system's words
  bool folderGoesOnCreate = false;  // a new file's folder is removed just before
  std::set<std::filesystem::path> readOnly;

  const std::set<std::filesystem::path>& Removed() const { return removed_; }

  std::unique_ptr<ReadableFile> OpenRegularFile(const std::filesystem::path& path) override {
    return target_.OpenRegularFile(path);
  }
  ExistingFile Probe(const std::filesystem::path& path) override {
    return readOnly.contains(path) ? ExistingFile::kNotWritable : target_.Probe(path);
  }
  std::unique_ptr<WritableFile> CreateBeside(const std::filesystem::path& finalPath,
                                             std::filesystem::path& created) override;
  std::unique_ptr<WritableFile> OpenExistingForWriting(const std::filesystem::path& path) override;
  bool ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return !failRename && target_.ReplaceWith(from, to);
  }
  void Remove(const std::filesystem::path& path) override {
    removed_.insert(path);
    target_.Remove(path);
  }
  TargetCheck CheckTarget(const std::filesystem::path& path) override {
    return target_.CheckTarget(path);
  }
  std::unique_ptr<WorkFolder> CreateWorkFolder(const std::filesystem::path& folder,
                                               std::string& reason) override {
    return target_.CreateWorkFolder(folder, reason);
  }
  void RemoveAbandonedWorkFolders(const std::filesystem::path& folder) override {
    target_.RemoveAbandonedWorkFolders(folder);
  }
  bool PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return target_.PlaceNew(from, to);
  }

 private:
  std::unique_ptr<WritableFile> Wrap(std::unique_ptr<WritableFile> file);

  FileAccess& target_;
  std::set<std::filesystem::path> removed_;
};

}  // namespace vexo::test
