#pragma once

#include "image/file_access.h"

namespace vexo {

// The file operations on Linux: files opened with O_NONBLOCK and checked with
// fstat, new files created with O_EXCL under random names, fsync before and
// after a rename; work folders held with flock.
class LinuxFileAccess final : public FileAccess {
 public:
  std::unique_ptr<ReadableFile> OpenRegularFile(const std::filesystem::path& path) override;
  ExistingFile Probe(const std::filesystem::path& path) override;
  std::unique_ptr<WritableFile> CreateBeside(const std::filesystem::path& finalPath,
                                             std::filesystem::path& created) override;
  std::unique_ptr<WritableFile> OpenExistingForWriting(const std::filesystem::path& path) override;
  bool ReplaceWith(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void Remove(const std::filesystem::path& path) override;
  TargetCheck CheckTarget(const std::filesystem::path& path) override;
  std::unique_ptr<WorkFolder> CreateWorkFolder(const std::filesystem::path& folder,
                                               std::string& reason) override;
  void RemoveAbandonedWorkFolders(const std::filesystem::path& folder) override;
  bool PlaceNew(const std::filesystem::path& from, const std::filesystem::path& to) override;
};

}  // namespace vexo
