#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace vexo::cli {

// The tool's two output streams. Results go to `out`; progress, prompts and
// failures to `err`. A progress bar drawn on a terminal is a line without
// its end; anything else written ends that line first, so that nothing is
// written over the bar.
//
// Every line is written as visible text (VisibleLines): a name that holds
// control characters cannot steer the terminal (set its title, clear it) or
// break a line in two.
class Console {
 public:
  // `columns` answers the width of the terminal that `err` shows on now (0:
  // unknown); unset: 80.
  Console(std::ostream& out, std::ostream& err, std::function<int()> columns = {})
      : out_(out), err_(err), columns_(std::move(columns)) {}

  int Columns() const;

  // Whole lines; "\r\n" in a text is a line break, as in the window's texts.
  void Out(const std::string& text);
  void Err(const std::string& text);
  // Redraws the open progress line on the terminal.
  void DrawBar(const std::string& line);
  // Ends the open progress line, if any.
  void EndBar();
  // Progress bars go to `draw` from now on instead of `err` (a line of its
  // own elsewhere), so no other line has to end them.
  void DrawBarsWith(std::function<void(const std::string&)> draw) { drawBar_ = std::move(draw); }

 private:
  void Lines(std::ostream& stream, const std::string& text);

  std::ostream& out_;
  std::ostream& err_;
  std::function<int()> columns_;
  bool barOpen_ = false;
  std::function<void(const std::string&)> drawBar_;
};

// A name (a file's, a folder's, as typed or as the system holds it) as one
// line of visible text: its own line breaks and control characters shown
// by their symbols, so it can neither split a line nor steer a terminal.
std::string ShownName(const std::string& name);
std::string ShownPath(const std::filesystem::path& path);

// "\r\n" (the window's line break) as "\n".
std::string TerminalLines(const std::string& text);
// TerminalLines with every other control character (and every byte that is
// not UTF-8) shown by a visible symbol; the line breaks stay.
std::string VisibleLines(const std::string& text);

}  // namespace vexo::cli
