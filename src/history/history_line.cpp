/*
 * Turns UpdateRecords into single JSON lines and back, and splits a history's bytes into records.
 * LineWriter builds the object and drops empty texts unless they are required. LineReader accepts
 * missing or null fields but refuses one of the wrong type. A file name that is not valid UTF-8 is
 * written twice: as text and as hex of its exact bytes, which reading prefers. It also gives the
 * UTC time text a record's time holds and the window's history ports tied to the system clock.
 */
#include "history/history_line.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <type_traits>

#include "image/utf8.h"

namespace vexo {
namespace {

// Steps by the length DecodeUtf8 reports; a zero length counts as bytes that do not decode. An
// empty text is UTF-8.
bool IsUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Two lowercase digits per byte, high half first: byte 0xE9 gives "e9". The cast to uint8_t keeps
// bytes above 0x7F from shifting as negative chars.
std::string HexOf(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char byte : bytes) {
    hex += kDigits[static_cast<std::uint8_t>(byte) >> 4];
    hex += kDigits[static_cast<std::uint8_t>(byte) & 0xF];
  }
  return hex;
}

// The bytes that lowercase or uppercase hex digits give; nothing for
// anything else.
std::optional<std::string> BytesOfHex(const std::string& hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd count cannot pair its digits: "e9" gives the byte 14*16+9 = 233, and "e9a" gives
  // nothing.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = digit(hex[at]);
    const int low = digit(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The record's fields in their order; `always` ones even when empty.
class LineWriter {
 public:
  void Text(const char* key, const std::string& value, bool always = false) {
    // `always` keeps a required field in the line even when empty, so time, procedure, result and
    // message are always present.
    if (always || !value.empty()) line_[key] = value;
  }
  // Numbers are written even when zero.
  void Number(const char* key, std::int64_t value) { line_[key] = value; }
  void Flag(const char* key, bool value) { line_[key] = value; }
  // Moves the object out; the writer is not meant for use afterwards.
  Json Finish() { return std::move(line_); }

 private:
  Json line_ = Json::object();
};

// A line's fields as the record wants them: a missing or null field leaves
// its member as it is; one of another type refuses the line.
class LineReader {
 public:
  explicit LineReader(const Json& fields) : fields_(fields) {}

  bool Text(const char* key, std::string& into) const {
    const Json* value = Find(key);
    // A field that is absent or null leaves the member as it was, so the record's defaults stand.
    if (value == nullptr) return true;
    if (!value->is_string()) return false;
    into = value->get_ref<const std::string&>();
    return true;
  }
  bool Flag(const char* key, bool& into) const {
    const Json* value = Find(key);
    if (value == nullptr) return true;
    if (!value->is_boolean()) return false;
    into = value->get<bool>();
    return true;
  }
  // A whole number from 0 to the largest signed 64-bit one.
  bool Unsigned(const char* key, std::optional<std::uint64_t>& into) const {
    const Json* value = Find(key);
    if (value == nullptr) return true;
    // A negative or fractional number is not an unsigned one and refuses the line.
    if (!value->is_number_unsigned()) return false;
    const auto number = value->get<std::uint64_t>();
    // The writer stores signed 64-bit numbers, so anything larger cannot be one of its fields:
    // 2^63 is refused.
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return false;
    into = number;
    return true;
  }
  bool Number(const char* key, auto& into) const {
    std::optional<std::uint64_t> value;
    if (!Unsigned(key, value)) return false;
    // After Unsigned's checks, the value is converted with static_cast to whatever integer type
    // the member has.
    if (value) into = static_cast<std::remove_reference_t<decltype(into)>>(*value);
    return true;
  }

 private:
  const Json* Find(const char* key) const {
    const auto found = fields_.find(key);
    // A null field counts as missing.
    return found == fields_.end() || found->is_null() ? nullptr : &*found;
  }

  // A reference: the parsed object must outlive the reader, as the local `fields` of
  // DecodeHistoryLine does.
  const Json& fields_;
};

}  // namespace

Json HistoryLineJson(const UpdateRecord& r) {
  LineWriter line;
  line.Text("time", r.time, true);
  // The writer takes signed numbers only.
  line.Number("durationMs", static_cast<std::int64_t>(r.durationMs));
  line.Text("frontend", r.frontend);
  line.Text("frontendVersion", r.frontendVersion);
  line.Text("procedure", r.procedure, true);
  line.Text("devicePath", r.devicePath);
  line.Text("deviceLocation", r.deviceLocation);
  line.Text("devicePort", r.devicePort);
  line.Text("deviceSerial", r.deviceSerial);
  line.Text("deviceKind", r.deviceKind);
  line.Number("pageSize", r.layout.pageSize);
  line.Number("imageSize", r.layout.imageSize);
  line.Number("writeIndex", r.layout.writeIndex);
  line.Number("verifyIndex", r.layout.verifyIndex);
  line.Number("readIndex", r.layout.readIndex);
  line.Text("variant", r.variant);
  line.Text("versionOld", r.versionOld);
  line.Text("versionNew", r.versionNew);
  line.Text("fileName", r.fileName);
  // A name that is not UTF-8 shows U+FFFD in fileName; its exact bytes follow.
  if (!IsUtf8(r.fileName)) line.Text("fileNameBytes", HexOf(r.fileName));
  // fileSize and failureOffset are optional and are left out when unknown.
  if (r.fileSize) line.Number("fileSize", static_cast<std::int64_t>(*r.fileSize));
  line.Text("fileSha256", r.fileSha256);
  line.Text("result", r.success ? "success" : "failed", true);
  line.Text("message", r.message, true);
  if (r.failureOffset) line.Number("failureOffset", *r.failureOffset);
  line.Flag("interrupted", r.interrupted);
  return line.Finish();
}

std::string EncodeHistoryLine(const UpdateRecord& record) {
  return JsonText(HistoryLineJson(record));
}

// nlohmann reads the line: valid JSON only (UTF-8 texts, no lone
// surrogate), never throwing.
bool DecodeHistoryLine(const std::string& line, UpdateRecord& r) {
  // With exceptions off, text that does not parse gives a discarded value. That value is not an
  // object, so such a line is refused here.
  const Json fields = Json::parse(line, nullptr, false);
  if (!fields.is_object()) return false;
  const LineReader read(fields);
  std::string result;
  std::optional<std::uint64_t> offset;
  // The && chain stops at the first field of the wrong type, and the fields read before it stay
  // assigned.
  const bool whole =
      read.Text("time", r.time) && read.Number("durationMs", r.durationMs) &&
      read.Text("frontend", r.frontend) && read.Text("frontendVersion", r.frontendVersion) &&
      read.Text("procedure", r.procedure) && read.Text("devicePath", r.devicePath) &&
      read.Text("deviceLocation", r.deviceLocation) && read.Text("devicePort", r.devicePort) &&
      read.Text("deviceSerial", r.deviceSerial) && read.Text("deviceKind", r.deviceKind) &&
      read.Number("pageSize", r.layout.pageSize) && read.Number("imageSize", r.layout.imageSize) &&
      read.Number("writeIndex", r.layout.writeIndex) &&
      read.Number("verifyIndex", r.layout.verifyIndex) &&
      read.Number("readIndex", r.layout.readIndex) && read.Text("variant", r.variant) &&
      read.Text("versionOld", r.versionOld) && read.Text("versionNew", r.versionNew) &&
      read.Text("fileName", r.fileName) && read.Unsigned("fileSize", r.fileSize) &&
      read.Text("fileSha256", r.fileSha256) && read.Text("result", result) &&
      read.Text("message", r.message) && read.Unsigned("failureOffset", offset) &&
      read.Flag("interrupted", r.interrupted);
  // A missing result leaves `result` empty, which is neither word, so the line is refused.
  if (!whole || r.time.empty() || r.procedure.empty() ||
      (result != "success" && result != "failed")) {
    return false;
  }
  std::string nameBytes;
  // When present, the exact bytes replace the U+FFFD text from fileName; hex that does not decode
  // refuses the whole line.
  if (!read.Text("fileNameBytes", nameBytes)) return false;
  if (!nameBytes.empty()) {
    const std::optional<std::string> exact = BytesOfHex(nameBytes);
    if (!exact) return false;
    r.fileName = *exact;
  }
  // blockMode is not stored; it comes back from deviceKind, which the recorder sets to "block" or
  // "paged".
  r.layout.blockMode = r.deviceKind == "block";
  r.success = result == "success";
  if (offset) r.failureOffset = static_cast<std::uint32_t>(*offset);
  return true;
}

// Example: "A\n\nB" yields A when it decodes; the empty line is passed over, and B, without its
// line end, counts as skipped.
HistoryContents ParseHistory(const std::string& bytes) {
  HistoryContents contents;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const bool whole = end != std::string::npos;
    const std::string line = bytes.substr(start, whole ? end - start : std::string::npos);
    // Moves past the '\n'; a last piece without one moves to the end, which ends the loop.
    start = whole ? end + 1 : bytes.size();
    if (line.empty()) continue;
    UpdateRecord record;
    // A last line without its end is skipped even when it decodes, since its write may have been
    // cut short.
    if (whole && DecodeHistoryLine(line, record)) {
      contents.records.push_back(std::move(record));
    } else {
      ++contents.skipped;
    }
  }
  return contents;
}

// Milliseconds since 1970-01-01 UTC, from the system clock.
std::int64_t SystemWallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

HistoryPorts WindowHistoryPorts(UpdateHistory* history, std::string frontend) {
  HistoryPorts ports;
  ports.history = history;
  ports.frontend = std::move(frontend);
  ports.wallClockMs = &SystemWallClockMs;
  // A window front end keeps refused records and tries them again at the next append.
  ports.retryUnwritten = true;
  return ports;
}

// Example: 86,400,123 ms gives "1970-01-02T00:00:00.123Z". floor puts a negative time on the day
// before it rather than rounding toward zero.
std::string UtcTimeText(std::int64_t msSinceEpoch) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(msSinceEpoch)};
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  // The format gives 24 characters for a four-digit year; snprintf cuts anything past 39.
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace vexo
