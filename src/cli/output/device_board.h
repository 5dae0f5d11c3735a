#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace vexo::cli {

// The output of several devices' runs at once, written from their threads.
// Every line of a device starts with its label ("001:004: Writing: 10%"), so
// that the lines of a pipe tell the devices apart; the lines of standard
// output stay as they are when they are JSON (each names its device
// itself). On a terminal, each device also has a line of its own at the
// bottom (its progress, then its result), redrawn in place and cut to the
// terminal's width; the other lines scroll above them.
class DeviceBoard {
 public:
  // `columns` answers the terminal's width now (0: unknown, taken as 80).
  DeviceBoard(std::ostream& out, std::ostream& err, bool terminal, std::function<int()> columns,
              std::vector<std::string> labels, bool jsonOut);
  DeviceBoard(const DeviceBoard&) = delete;
  DeviceBoard& operator=(const DeviceBoard&) = delete;

  bool Terminal() const { return terminal_; }
  // A whole line of device `index`, on standard error or standard output.
  void Line(std::size_t index, bool toErr, const std::string& text);
  // Device `index`'s own line on the terminal: its progress or its state.
  void Show(std::size_t index, const std::string& text);
  // How wide a device's progress may be beside its label.
  int DeviceColumns() const;
  // The devices' lines stay as last drawn; later output goes below them.
  void Close();

 private:
  int Columns() const;
  void Erase();
  void Draw();

  std::ostream& out_;
  std::ostream& err_;
  const bool terminal_;
  const std::function<int()> columns_;
  const std::vector<std::string> labels_;
  const bool jsonOut_;
  std::size_t labelWidth_ = 0;
  std::mutex mutex_;
  std::vector<std::string> shown_;  // each device's line on the terminal
  std::size_t drawn_ = 0;           // lines of the board now on the terminal
  bool closed_ = false;
};

// Hands each complete line written to it to the board, as device `index`'s.
class DeviceLineBuffer final : public std::streambuf {
 public:
  DeviceLineBuffer(DeviceBoard& board, std::size_t index, bool toErr)
      : board_(board), index_(index), toErr_(toErr) {}
  ~DeviceLineBuffer() override;

 protected:
  int_type overflow(int_type c) override;

 private:
  DeviceBoard& board_;
  std::size_t index_;
  bool toErr_;
  std::string line_;
};

}  // namespace vexo::cli
