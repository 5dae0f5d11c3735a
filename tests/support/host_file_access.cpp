/*
 * Supplies the host system's file operations and a fault-injecting layer that tests put in front
 * of them. HostFileAccess picks the platform implementation at compile time and hands out one
 * static instance. FaultyFileAccess checks its switches before forwarding, and wraps each writable
 * file it gets back so that writes, commit and problem text consult those switches at each call.
 */
#include "support/host_file_access.h"

#ifdef _WIN32
#include "platform/win32/win32_file_access.h"
#else
#include "platform/linux/linux_file_access.h"
#endif

namespace vexo::test {
namespace {

class FaultyWritableFile final : public WritableFile {
 public:
  FaultyWritableFile(std::unique_ptr<WritableFile> target, const FaultyFileAccess& faults)
      : target_(std::move(target)), faults_(faults) {}
  bool Write(std::span<const std::uint8_t> bytes) override {
    return !faults_.failWrites && target_->Write(bytes);
  }
  // The target's commit runs first, so its data is committed even when the switch then reports
  // failure.
  bool Commit() override { return target_->Commit() && !faults_.failCommit; }
  std::string Problem() const override {
    return faults_.failWrites ? faults_.writeProblem : target_->Problem();
  }

 private:
  std::unique_ptr<WritableFile> target_;
  // Held by reference: switches changed after opening still apply, so the FaultyFileAccess must
  // outlive the file.
  const FaultyFileAccess& faults_;
};

}  // namespace

FileAccess& HostFileAccess() {
#ifdef _WIN32
  static Win32FileAccess files;
#else
  static LinuxFileAccess files;
#endif
  return files;
}

std::unique_ptr<WritableFile> FaultyFileAccess::CreateBeside(const std::filesystem::path& finalPath,
                                                             std::filesystem::path& created) {
  if (refuseNewFiles) return nullptr;
  if (folderGoesOnCreate) std::filesystem::remove_all(finalPath.parent_path());
  return Wrap(target_.CreateBeside(finalPath, created));
}

std::unique_ptr<WritableFile> FaultyFileAccess::OpenExistingForWriting(
    const std::filesystem::path& path) {
  if (readOnly.contains(path)) return nullptr;
  return Wrap(target_.OpenExistingForWriting(path));
}

std::unique_ptr<WritableFile> FaultyFileAccess::Wrap(std::unique_ptr<WritableFile> file) {
  if (!file) return nullptr;
  return std::make_unique<FaultyWritableFile>(std::move(file), *this);
}

}  // namespace vexo::test
