/*
 * Shares several device threads' output across the two streams under one mutex. Each device has a
 * padded state line in shown_. On a terminal, these lines form a block below the scrolling output:
 * Line erases the block, writes its line and redraws the block, while Show replaces one device's
 * line and redraws. Without a terminal, or after Close, Line writes straight through and Show does
 * nothing. DeviceLineBuffer gathers one device's characters into lines for Line, handing on a last
 * unfinished one when it is destroyed.
 */
#include "cli/output/device_board.h"

#include <algorithm>

#include "cli/output/console.h"

namespace vexo::cli {
namespace {

// "\x1b[" followed by 3 and 'A' moves the cursor up three lines.
constexpr const char* kUp = "\x1b[";  // followed by the count and 'A'
constexpr const char* kClearDown = "\x1b[J";
constexpr const char* kClearRight = "\x1b[K";

}  // namespace

DeviceBoard::DeviceBoard(std::ostream& out, std::ostream& err, bool terminal,
                         std::function<int()> columns, std::vector<std::string> labels,
                         bool jsonOut)
    : out_(out),
      err_(err),
      terminal_(terminal),
      columns_(std::move(columns)),
      labels_(std::move(labels)),
      jsonOut_(jsonOut) {
  // Labels "001:004" and "1-2.3" give a width of 7, so the second is padded with two spaces.
  for (const std::string& label : labels_) labelWidth_ = std::max(labelWidth_, label.size());
  for (const std::string& label : labels_) {
    shown_.push_back(label + std::string(labelWidth_ - label.size(), ' ') + "  starting");
  }
}

int DeviceBoard::Columns() const {
  const int columns = columns_ ? columns_() : 0;
  return columns > 0 ? columns : 80;
}

int DeviceBoard::DeviceColumns() const {
  // With 80 columns and a label width of 7, this gives 80 - 7 - 2 = 71, and never less than 12.
  return std::max(Columns() - static_cast<int>(labelWidth_) - 2, 12);
}

// The cursor stands at the start of the line below the board.
void DeviceBoard::Erase() {
  if (drawn_ == 0) return;
  // Moves up to the block's first line, to column 0, and clears everything below.
  err_ << kUp << drawn_ << 'A' << '\r' << kClearDown;
  drawn_ = 0;
}

// The last column stays free: a line that fills it wraps on some terminals.
void DeviceBoard::Draw() {
  // 80 columns give room for 79 bytes per line.
  const auto room = static_cast<std::size_t>(std::max(Columns() - 1, 1));
  for (const std::string& line : shown_) {
    err_ << line.substr(0, room) << kClearRight << '\n';
  }
  drawn_ = shown_.size();
  err_.flush();
}

void DeviceBoard::Line(std::size_t index, bool toErr, const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // JSON lines on standard output keep no label.
  const bool asItIs = !toErr && jsonOut_;
  const std::string line = asItIs ? text : labels_.at(index) + ": " + text;
  if (!terminal_ || closed_) {
    (toErr ? err_ : out_) << line << '\n';
    (toErr ? err_ : out_).flush();
    return;
  }
  Erase();
  // `err` is flushed before a line goes to `out`, so the erase reaches the terminal first when
  // both streams show on it.
  err_.flush();
  (toErr ? err_ : out_) << line << '\n';
  (toErr ? err_ : out_).flush();
  Draw();
}

void DeviceBoard::Show(std::size_t index, const std::string& text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!terminal_ || closed_) return;
  const std::string& label = labels_.at(index);
  // Only the text goes through ShownName; the label is used as it is.
  shown_.at(index) =
      label + std::string(labelWidth_ - label.size(), ' ') + "  " + ShownName(text);
  Erase();
  Draw();
}

void DeviceBoard::Close() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // After this, Line no longer erases or redraws, so the block stays as last drawn.
  closed_ = true;
  err_.flush();
}

DeviceLineBuffer::~DeviceLineBuffer() {
  // A last line without its '\n' is still handed to the board.
  if (!line_.empty()) board_.Line(index_, toErr_, line_);
}

DeviceLineBuffer::int_type DeviceLineBuffer::overflow(int_type c) {
  // No put area is set, so each character arrives here; eof is answered with a value other than
  // eof, so it does not count as a failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n') {
    // The '\n' itself is not part of the line handed on.
    board_.Line(index_, toErr_, line_);
    line_.clear();
  } else {
    line_ += traits_type::to_char_type(c);
  }
  return c;
}

}  // namespace vexo::cli
