#pragma once

#include <array>
#include <streambuf>
#include <string>

namespace vexo::cli {

// A stream buffer over one of the process's standard outputs that keeps the
// system's reason for the first write that failed (a full disk, a file-size
// limit, a pipe whose reader has gone), so the tool can say why its output
// was lost. After a failure every later write fails too: the stream goes
// bad and stays bad, and nothing half-written follows.
class OutputBuffer : public std::streambuf {
 public:
  OutputBuffer() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  // Empty while every write succeeded.
  const std::string& Failure() const { return failure_; }

 protected:
  // Writes all `size` bytes, or answers false with the system's reason.
  virtual bool Send(const char* bytes, std::size_t size, std::string& why) = 0;

  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool Drain();

  std::array<char, 4096> buffer_{};
  std::string failure_;
};

}  // namespace vexo::cli
