#include "cli/console.h"

namespace vexo::cli {

std::string TerminalLines(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

void Console::Lines(std::ostream& stream, const std::string& text) {
  EndBar();
  stream << TerminalLines(text) << '\n';
  stream.flush();
}

void Console::Out(const std::string& text) { Lines(out_, text); }

void Console::Err(const std::string& text) { Lines(err_, text); }

void Console::DrawBar(const std::string& line) {
  err_ << '\r' << line << "\x1b[K";
  err_.flush();
  barOpen_ = true;
}

void Console::EndBar() {
  if (!barOpen_) return;
  barOpen_ = false;
  err_ << '\n';
  err_.flush();
}

}  // namespace vexo::cli
