#pragma once

#include <ostream>
#include <string>

namespace vexo::cli {

// The tool's two output streams. Results go to `out`; progress, prompts and
// failures to `err`. A progress bar drawn on a terminal is a line without
// its end; anything else written ends that line first, so that nothing is
// written over the bar.
class Console {
 public:
  Console(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // Whole lines; "\r\n" in a text is a line break, as in the window's texts.
  void Out(const std::string& text);
  void Err(const std::string& text);
  // Redraws the open progress line on the terminal.
  void DrawBar(const std::string& line);
  // Ends the open progress line, if any.
  void EndBar();

 private:
  void Lines(std::ostream& stream, const std::string& text);

  std::ostream& out_;
  std::ostream& err_;
  bool barOpen_ = false;
};

// "\r\n" (the window's line break) as "\n".
std::string TerminalLines(const std::string& text);

}  // namespace vexo::cli
