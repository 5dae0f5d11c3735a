// The history command: this user's update history, as a table or as JSON.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "history/history_line.h"
#include "cli/commands/command_run.h"

namespace vexo::cli {
namespace {

bool RecordMatches(const UpdateRecord& record, const std::string& selector) {
  return SelectorMatches(ParseLocation(record.deviceLocation), record.devicePort,
                         record.deviceSerial, selector) ||
         (!selector.empty() && record.devicePath == selector);
}

// The columns a text takes on a terminal: one for each character (UTF-8
// continuation bytes take none).
std::size_t DisplayWidth(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The table's columns, the message last.
constexpr std::size_t kColumns = 7;
using Row = std::array<std::string, kColumns>;

// One row per record; a message's line breaks become spaces.
Row RecordRow(const UpdateRecord& r) {
  std::string time = r.time.substr(0, 19);
  std::replace(time.begin(), time.end(), 'T', ' ');
  const std::string device = !r.devicePort.empty()       ? r.devicePort
                             : !r.deviceLocation.empty() ? r.deviceLocation
                                                         : r.devicePath;
  const std::string firmware =
      r.versionNew.empty() ? r.versionOld : r.versionOld + " -> " + r.versionNew;
  const std::string result = r.interrupted ? "interrupted" : r.success ? "ok" : "FAILED";
  std::string message;
  for (std::size_t at = 0; at < r.message.size(); ++at) {
    const char c = r.message[at];
    if (c == '\r' && at + 1 < r.message.size() && r.message[at + 1] == '\n') continue;
    message += c == '\n' ? ' ' : c;
  }
  if (r.failureOffset) message += " (offset " + std::to_string(*r.failureOffset) + ")";
  return {time,      ShownName(r.procedure),
          ShownName(device), ShownName(firmware),
          r.fileName.empty() ? "-" : ShownName(r.fileName),
          result,    ShownName(message)};
}

// The rows as lines: each column as wide as its widest text (and no
// narrower than the usual times, names and versions need), two spaces
// before the next one, so that every row lines up whatever its names.
std::vector<std::string> TableLines(const std::vector<Row>& rows) {
  std::array<std::size_t, kColumns> widths{19, 9, 8, 22, 20, 11, 0};
  for (const Row& row : rows) {
    for (std::size_t n = 0; n < kColumns; ++n) {
      widths[n] = std::max(widths[n], DisplayWidth(row[n]));
    }
  }
  std::vector<std::string> lines;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t n = 0; n + 1 < kColumns; ++n) {
      line += row[n] + std::string(widths[n] - DisplayWidth(row[n]) + 2, ' ');
    }
    line += row.back();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

ExitStatus CommandRun::History() {
  if (platform_.history == nullptr) {
    Error("this user has no place for an update history (no home folder)");
    return Finish(ExitStatus::kFailed, nullptr);
  }
  if (options_.clearHistory) return ClearHistory();
  std::string bytes;
  std::string problem;
  if (!platform_.history->ReadAll(bytes, problem)) {
    Error("the update history could not be read: " + problem);
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  HistoryContents contents = ParseHistory(bytes);
  std::vector<UpdateRecord>& records = contents.records;
  if (!options_.devices.empty()) {
    std::erase_if(records, [&](const UpdateRecord& r) {
      return !RecordMatches(r, options_.devices.front());
    });
  }
  if (options_.last && records.size() > *options_.last) {
    records.erase(records.begin(), records.end() - *options_.last);
  }
  if (options_.json) {
    Json array = Json::array();
    for (const UpdateRecord& record : records) array.push_back(HistoryLineJson(record));
    result_.Add("file", platform_.history->Location());
    result_.AddValue("records", std::move(array));
    result_.Add("skipped", static_cast<std::int64_t>(contents.skipped));
    return Finish(ExitStatus::kDone, nullptr);
  }
  if (contents.skipped != 0) {
    console_.Err("vexo-fwtool: " + std::to_string(contents.skipped) +
                 " damaged line(s) of the history skipped");
  }
  if (records.empty()) {
    Tell("No procedures recorded (" + platform_.history->Location() + ").");
    return Finish(ExitStatus::kDone, nullptr);
  }
  std::vector<Row> rows{
      {"TIME (UTC)", "PROCEDURE", "DEVICE", "FIRMWARE", "FILE", "RESULT", "MESSAGE"}};
  for (const UpdateRecord& record : records) rows.push_back(RecordRow(record));
  for (const std::string& line : TableLines(rows)) Tell(line);
  return Finish(ExitStatus::kDone, nullptr);
}

// The records go into one copy beside the history, which the next clear
// replaces: a clear by mistake can be undone by hand until then.
ExitStatus CommandRun::ClearHistory() {
  std::string cleared;
  std::string problem;
  if (!platform_.history->Clear(cleared, problem)) {
    Error("the update history could not be cleared: " + problem);
    return Finish(ExitStatus::kFailed, nullptr);
  }
  const HistoryContents contents = ParseHistory(cleared);
  const auto count = static_cast<std::int64_t>(contents.records.size());
  result_.Add("file", platform_.history->Location());
  result_.Add("cleared", count);
  if (cleared.empty()) {
    Tell("The update history was already empty (" + platform_.history->Location() + ").");
    return Finish(ExitStatus::kDone, nullptr);
  }
  result_.Add("keptIn", platform_.history->ClearedLocation());
  Tell("Cleared " + std::to_string(count) + (count == 1 ? " record" : " records") +
       " from the update history; they are kept in " + platform_.history->ClearedLocation() +
       " until the next clear.");
  return Finish(ExitStatus::kDone, nullptr);
}

}  // namespace vexo::cli
