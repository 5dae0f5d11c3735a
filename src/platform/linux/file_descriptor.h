#pragma once

#include <unistd.h>

#include <utility>

namespace vexo {

// A file descriptor closed when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int Get() const { return fd_; }
  bool IsValid() const { return fd_ >= 0; }
  // Closes now and answers whether close succeeded (false when not open).
  bool Close() {
    if (fd_ < 0) return false;
    return close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_;
};

}  // namespace vexo
