// The history command: this user's update history, as a table or as JSON.
#include <algorithm>

#include "app/history_line.h"
#include "cli/fwtool.h"

namespace vexo::cli {
namespace {

// A record matches when the selector fits its location, port or serial, or equals its stored
// device path; an empty selector never matches the path.
bool RecordMatches(const UpdateRecord& record, const std::string& selector) {
  return SelectorMatches(ParseLocation(record.deviceLocation), record.devicePort,
                         record.deviceSerial, selector) ||
         (!selector.empty() && record.devicePath == selector);
}

// A column: at least two spaces before the next one.
std::string Padded(std::string text, std::size_t width) {
  // Pads to the width, with at least two spaces: "ok" at width 13 gets 11 spaces, while an
  // 11-character text at width 13 gets 2, since 13 < 13 fails.
  text.append(text.size() + 2 < width ? width - text.size() : 2, ' ');
  return text;
}

// One line per record; a message's line breaks become spaces.
std::string RecordLine(const UpdateRecord& r) {
  // Keeps the first 19 characters and turns each 'T' into a space.
  std::string time = r.time.substr(0, 19);
  std::replace(time.begin(), time.end(), 'T', ' ');
  // The device column prefers the port, then the location, then the path.
  const std::string device = !r.devicePort.empty()       ? r.devicePort
                             : !r.deviceLocation.empty() ? r.deviceLocation
                                                         : r.devicePath;
  const std::string firmware =
      r.versionNew.empty() ? r.versionOld : r.versionOld + " -> " + r.versionNew;
  // An interrupted record shows "interrupted" whatever its success flag says.
  const std::string result = r.interrupted ? "interrupted" : r.success ? "ok" : "FAILED";
  std::string message;
  for (std::size_t at = 0; at < r.message.size(); ++at) {
    const char c = r.message[at];
    // The '\r' of "\r\n" is skipped and the '\n' becomes a space, so each break becomes one space;
    // a lone '\r' is kept.
    if (c == '\r' && at + 1 < r.message.size() && r.message[at + 1] == '\n') continue;
    message += c == '\n' ? ' ' : c;
  }
  if (r.failureOffset) message += " (offset " + std::to_string(*r.failureOffset) + ")";
  std::string line = Padded(time, 21) + Padded(ShownName(r.procedure), 11) +
                     Padded(ShownName(device), 10) + Padded(ShownName(firmware), 24) +
                     Padded(r.fileName.empty() ? "-" : ShownName(r.fileName), 22) +
                     Padded(result, 13) + ShownName(message);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Trailing spaces were stripped, so a record with an empty message ends at its result column.
  return line;
}

}  // namespace

ExitStatus FwTool::History() {
  // Without a history object neither listing nor clearing is possible, so both fail here.
  if (platform_.history == nullptr) {
    Error("this user has no place for an update history (no home folder)");
    return Finish(ExitStatus::kFailed, nullptr);
  }
  // A clear is handled before any read of the history.
  if (options_.clearHistory) return ClearHistory();
  std::string bytes;
  std::string problem;
  // A history that cannot be read gives kBadUsage, not kFailed.
  if (!platform_.history->ReadAll(bytes, problem)) {
    Error("the update history could not be read: " + problem);
    return Finish(ExitStatus::kBadUsage, nullptr);
  }
  HistoryContents contents = ParseHistory(bytes);
  std::vector<UpdateRecord>& records = contents.records;
  if (!options_.devices.empty()) {
    // Only the first --device selector filters the records.
    std::erase_if(records, [&](const UpdateRecord& r) {
      return !RecordMatches(r, options_.devices.front());
    });
  }
  // Keeps the newest N: with 10 records and --last 3, the first 7 are erased.
  if (options_.last && records.size() > *options_.last) {
    records.erase(records.begin(), records.end() - *options_.last);
  }
  if (options_.json) {
    std::string array = "[";
    for (const UpdateRecord& record : records) {
      // A comma goes before every record but the first, once the array holds more than its "[".
      if (array.size() > 1) array += ',';
      array += EncodeHistoryLine(record);
    }
    result_.Add("file", platform_.history->Location());
    result_.AddJson("records", array + "]");
    result_.Add("skipped", static_cast<std::int64_t>(contents.skipped));
    return Finish(ExitStatus::kDone, nullptr);
  }
  // Damaged lines are reported on stderr in text mode, and as "skipped" in the JSON.
  if (contents.skipped != 0) {
    console_.Err("vexo-fwtool: " + std::to_string(contents.skipped) +
                 " damaged line(s) of the history skipped");
  }
  // The empty case is checked after filtering, so a selector that matches nothing also prints
  // this.
  if (records.empty()) {
    Tell("No procedures recorded (" + platform_.history->Location() + ").");
    return Finish(ExitStatus::kDone, nullptr);
  }
  Tell(Padded("TIME (UTC)", 21) + Padded("PROCEDURE", 11) + Padded("DEVICE", 10) +
       Padded("FIRMWARE", 24) + Padded("FILE", 22) + Padded("RESULT", 13) + "MESSAGE");
  for (const UpdateRecord& record : records) Tell(RecordLine(record));
  return Finish(ExitStatus::kDone, nullptr);
}

// The records go into one copy beside the history, which the next clear
// replaces: a clear by mistake can be undone by hand until then.
ExitStatus FwTool::ClearHistory() {
  std::string cleared;
  std::string problem;
  // Clear hands back the text it removed, which is parsed here only to count it.
  if (!platform_.history->Clear(cleared, problem)) {
    Error("the update history could not be cleared: " + problem);
    return Finish(ExitStatus::kFailed, nullptr);
  }
  const HistoryContents contents = ParseHistory(cleared);
  // Only parsed records are counted; damaged lines in the cleared text are not.
  const auto count = static_cast<std::int64_t>(contents.records.size());
  result_.Add("file", platform_.history->Location());
  result_.Add("cleared", count);
  // When nothing was cleared, no "keptIn" location is reported.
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
