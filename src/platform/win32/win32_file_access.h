#pragma once

#include "image/file_access.h"

namespace vexo {

// The file operations on Windows: files opened with CreateFileW and checked
// to be disk files, new files created with CREATE_NEW under random names,
// flushed before MoveFileExW puts them in place with write-through; work
// folders held by a lock file open without delete sharing.
class Win32FileAccess final : public FileAccess {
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
