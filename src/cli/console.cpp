/*
 * Turns output text into terminal lines and keeps them clear of the progress bar. Each "\r\n"
 * becomes "\n", and every line passes through FileNameForDisplay before it is printed. The bar is
 * drawn on stderr with a carriage return and an erase-to-end-of-line escape. Any other output
 * first ends the bar with a newline.
 */
#include "cli/console.h"

#include "image/display_text.h"
#include "image/path_text.h"

namespace vexo::cli {

std::string ShownName(const std::string& name) { return FileNameForDisplay(name); }

std::string ShownPath(const std::filesystem::path& path) { return ShownName(PathText(path)); }

std::string TerminalLines(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' directly before '\n' is dropped; a lone '\r' stays, so "a\r\nb\rc" becomes
    // "a\nb\rc".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

std::string VisibleLines(const std::string& text) {
  const std::string lines = TerminalLines(text);
  std::string shown;
  std::size_t start = 0;
  // Each piece between '\n's is filtered on its own and its break kept; the tail after the last
  // '\n' gets no break here.
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    shown += FileNameForDisplay(lines.substr(start, end - start)) + '\n';
  }
  return shown + FileNameForDisplay(lines.substr(start));
}

int Console::Columns() const {
  const int columns = columns_ ? columns_() : 0;
  // No callback, zero or a negative width all give 80 columns.
  return columns > 0 ? columns : 80;
}

void Console::Lines(std::ostream& stream, const std::string& text) {
  // Ends an open bar first, so the text does not continue on the bar's line.
  EndBar();
  stream << VisibleLines(text) << '\n';
  stream.flush();
}

void Console::Out(const std::string& text) { Lines(out_, text); }

void Console::Err(const std::string& text) { Lines(err_, text); }

void Console::DrawBar(const std::string& line) {
  // With a drawing callback, barOpen_ is left unchanged, so EndBar writes nothing for such a bar.
  if (drawBar_) {
    drawBar_(FileNameForDisplay(line));
    return;
  }
  err_ << '\r' << FileNameForDisplay(line) << "\x1b[K";
  err_.flush();
  barOpen_ = true;
}

void Console::EndBar() {
  // A second call writes no further newline.
  if (!barOpen_) return;
  barOpen_ = false;
  err_ << '\n';
  err_.flush();
}

}  // namespace vexo::cli
