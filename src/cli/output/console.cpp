/*
 * Turns text into visible output and writes it to the Console's two streams. ShownName walks a
 * name as UTF-8, passing each valid run to FileNameForDisplay and writing each byte that is not
 * UTF-8 as \xHH. VisibleLines folds "\r\n" to "\n" and shows each line through ShownName. Console
 * writes whole lines through Lines, which first ends an open progress bar; DrawBar either hands
 * the line to a set drawer or redraws it in place on `err` and marks the bar open.
 */
#include "cli/output/console.h"

#include <cstdint>

#include "image/display_text.h"
#include "image/path_text.h"
#include "image/text_format.h"
#include "image/utf8.h"

namespace vexo::cli {

// The window's rule for what is UTF-8; a byte that is not shows as \xHH,
// so that no other name looks the same.
std::string ShownName(const std::string& name) {
  std::string shown;
  std::size_t run = 0;  // the start of the valid text not shown yet
  for (std::size_t at = 0; at < name.size();) {
    char32_t c = 0;
    // A length of 0 means the byte at `at` starts no valid UTF-8 character.
    const std::size_t length = DecodeUtf8(name, at, c);
    if (length != 0) {
      at += length;
      continue;
    }
    shown += FileNameForDisplay(name.substr(run, at - run));
    // For "a\xFFb", "a" is shown first, then the text \xFF, and the run starts again at "b".
    shown += FormatText("\\x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(name[at])));
    run = ++at;
  }
  return shown + FileNameForDisplay(name.substr(run));
}

std::string ShownPath(const std::filesystem::path& path) { return ShownName(PathText(path)); }

std::string TerminalLines(const std::string& text) {
  std::string lines;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a '\r' directly before '\n' is dropped; a lone '\r' stays for ShownName to show.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

std::string VisibleLines(const std::string& text) {
  const std::string lines = TerminalLines(text);
  std::string shown;
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    // Each line is shown on its own so that the '\n' between lines stays a line break.
    shown += ShownName(lines.substr(start, end - start)) + '\n';
  }
  return shown + ShownName(lines.substr(start));
}

int Console::Columns() const {
  const int columns = columns_ ? columns_() : 0;
  // An unset or non-positive answer counts as 80.
  return columns > 0 ? columns : 80;
}

void Console::Lines(std::ostream& stream, const std::string& text) {
  // The bar is ended first so that no text is written over the open line, even when it goes to
  // `out`.
  EndBar();
  // A line end is always added, so the text should not end with one of its own.
  stream << VisibleLines(text) << '\n';
  stream.flush();
}

void Console::Out(const std::string& text) { Lines(out_, text); }

void Console::Err(const std::string& text) { Lines(err_, text); }

void Console::DrawBar(const std::string& line) {
  if (drawBar_) {
    // With a drawer set, barOpen_ stays as it is, so no later line has to end a bar.
    drawBar_(ShownName(line));
    return;
  }
  // '\r' returns to the line's start, and "\x1b[K" clears what a longer earlier bar left to the
  // right.
  err_ << '\r' << ShownName(line) << "\x1b[K";
  err_.flush();
  barOpen_ = true;
}

void Console::EndBar() {
  // Ends a bar only once; later calls return here.
  if (!barOpen_) return;
  barOpen_ = false;
  err_ << '\n';
  err_.flush();
}

}  // namespace vexo::cli
