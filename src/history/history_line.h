#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "history/update_history.h"
#include "image/json_text.h"

namespace vexo {

// One record as one line of JSON (without its line end): an object of the
// fields below in this order; fields that are empty or unknown are left out.
//   time, durationMs, frontend, frontendVersion, procedure,
//   devicePath, deviceLocation, devicePort, deviceSerial, deviceKind,
//   pageSize, imageSize, writeIndex, verifyIndex, readIndex, variant,
//   versionOld, versionNew, fileName, fileSize, fileSha256,
//   result ("success" or "failed"), message, failureOffset, interrupted
// Texts are UTF-8; bytes that are not become U+FFFD, and every control
// character is escaped, so the line holds no line end.
std::string EncodeHistoryLine(const UpdateRecord& record);
// The same object as a JSON value, for a document that holds records.
Json HistoryLineJson(const UpdateRecord& record);

// Reads a line written by EncodeHistoryLine. Unknown fields are ignored, so
// later versions may add some; answers false (and leaves `record` in no
// particular state) for anything that is not such an object with at least
// a time, a procedure and a result: a damaged or half-written line.
bool DecodeHistoryLine(const std::string& line, UpdateRecord& record);

// The records of a history's bytes, one line each in the order written.
// Empty lines are passed over; a damaged line, or a last line without its
// line end (cut short while written), counts in `skipped`.
struct HistoryContents {
  std::vector<UpdateRecord> records;
  std::size_t skipped = 0;
};
HistoryContents ParseHistory(const std::string& bytes);

// "2026-12-17T12:34:56.789Z" for a time in milliseconds since 1970-01-01
// 00:00 UTC.
std::string UtcTimeText(std::int64_t msSinceEpoch);

}  // namespace vexo
