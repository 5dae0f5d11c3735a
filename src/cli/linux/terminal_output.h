#pragma once

#include <string>

#include "cli/output/output_buffer.h"

namespace vexo::cli {

// Standard output or error by its file descriptor; a failed write keeps
// errno's text. A write to a pipe whose reader has gone fails with EPIPE
// rather than ending the process: PrepareStandardOutput ignores SIGPIPE.
class DescriptorOutput final : public OutputBuffer {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  ~DescriptorOutput() override { pubsync(); }
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

 protected:
  bool Send(const char* bytes, std::size_t size, std::string& why) override;

 private:
  int fd_;
};

// Ignores SIGPIPE, so that a lost reader is a failed write the tool reports.
void PrepareStandardOutput();

// Whether the progress bar may be drawn on `fd`: a terminal that is not
// TERM=dumb (which cannot return to the line's start and erase it).
bool DrawsOnTerminal(int fd);
// The width of the terminal at `fd` now, 0 when it cannot be asked.
int TerminalColumns(int fd);

}  // namespace vexo::cli
