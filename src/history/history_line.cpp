#include "history/history_line.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <variant>

#include "image/utf8.h"

namespace vexo {
namespace {

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) {
      AppendUtf8(out, U'\uFFFD');
      ++at;
      continue;
    }
    at += length;
    if (c == U'"' || c == U'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == U'\n' || c == U'\r' || c == U'\t') {
      out += c == U'\n' ? "\\n" : c == U'\r' ? "\\r" : "\\t";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      AppendUtf8(out, c);
    }
  }
  return out + "\"";
}

bool IsUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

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

class LineWriter {
 public:
  void Text(const char* key, const std::string& value, bool always = false) {
    if (always || !value.empty()) Raw(key, Quoted(value));
  }
  void Number(const char* key, std::int64_t value) { Raw(key, std::to_string(value)); }
  void Flag(const char* key, bool value) { Raw(key, value ? "true" : "false"); }
  std::string Finish() { return line_ + "}"; }

 private:
  void Raw(const char* key, const std::string& json) {
    line_ += line_.size() == 1 ? "" : ",";
    line_ += Quoted(key) + ":" + json;
  }
  std::string line_ = "{";
};

// The values a record line holds: texts, integers, flags (null reads as
// absent).
using Value = std::variant<std::string, std::int64_t, bool>;

class LineReader {
 public:
  explicit LineReader(const std::string& line) : text_(line) {}

  bool ReadObject(std::map<std::string, Value>& fields) {
    if (!Take('{')) return false;
    if (Take('}')) return AtEnd();
    do {
      std::string key;
      if (!ReadString(key) || !Take(':')) return false;
      std::optional<Value> value;
      if (!ReadValue(value)) return false;
      if (value) fields[key] = *value;
    } while (Take(','));
    return Take('}') && AtEnd();
  }

 private:
  void SkipSpace() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    SkipSpace();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  bool TakeWord(const char* word) {
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool AtEnd() {
    SkipSpace();
    return at_ == text_.size();
  }
  bool ReadValue(std::optional<Value>& value) {
    SkipSpace();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      std::string s;
      if (!ReadString(s)) return false;
      value = s;
      return true;
    }
    if (TakeWord("true")) return value = true, true;
    if (TakeWord("false")) return value = false, true;
    if (TakeWord("null")) return true;
    return ReadInteger(value);
  }
  bool ReadInteger(std::optional<Value>& value) {
    const bool negative = at_ < text_.size() && text_[at_] == '-';
    if (negative) ++at_;
    const std::size_t first = at_;
    std::int64_t number = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      if (number > (INT64_MAX - 9) / 10) return false;
      number = number * 10 + (text_[at_++] - '0');
    }
    if (at_ == first) return false;
    value = negative ? -number : number;
    return true;
  }
  bool ReadHex4(char32_t& unit) {
    if (at_ + 4 > text_.size()) return false;
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      const int digit = h >= '0' && h <= '9'   ? h - '0'
                        : h >= 'a' && h <= 'f' ? h - 'a' + 10
                        : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }
  bool ReadEscape(std::string& out) {
    if (at_ >= text_.size()) return false;
    const char e = text_[at_++];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t unit = 0;
    if (!ReadHex4(unit)) return false;
    if (unit >= 0xD800 && unit < 0xDC00) {
      char32_t low = 0;
      if (!TakeWord("\\u") || !ReadHex4(low) || low < 0xDC00 || low >= 0xE000) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    } else if (unit >= 0xDC00 && unit < 0xE000) {
      return false;
    }
    AppendUtf8(out, unit);
    return true;
  }
  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
      } else if (!ReadEscape(out)) {
        return false;
      }
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

template <typename T>
bool Get(const std::map<std::string, Value>& fields, const char* key, T& into) {
  const auto found = fields.find(key);
  if (found == fields.end()) return true;
  const T* value = std::get_if<T>(&found->second);
  if (value == nullptr) return false;
  into = *value;
  return true;
}

bool GetUnsigned(const std::map<std::string, Value>& fields, const char* key,
                 std::optional<std::uint64_t>& into) {
  std::int64_t value = -1;
  if (!fields.contains(key)) return true;
  if (!Get(fields, key, value) || value < 0) return false;
  into = static_cast<std::uint64_t>(value);
  return true;
}

bool GetNumber(const std::map<std::string, Value>& fields, const char* key, auto& into) {
  std::optional<std::uint64_t> value;
  if (!GetUnsigned(fields, key, value)) return false;
  if (value) into = static_cast<std::remove_reference_t<decltype(into)>>(*value);
  return true;
}

}  // namespace

std::string EncodeHistoryLine(const UpdateRecord& r) {
  LineWriter line;
  line.Text("time", r.time, true);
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
  if (r.fileSize) line.Number("fileSize", static_cast<std::int64_t>(*r.fileSize));
  line.Text("fileSha256", r.fileSha256);
  line.Text("result", r.success ? "success" : "failed", true);
  line.Text("message", r.message, true);
  if (r.failureOffset) line.Number("failureOffset", *r.failureOffset);
  line.Flag("interrupted", r.interrupted);
  return line.Finish();
}

bool DecodeHistoryLine(const std::string& line, UpdateRecord& r) {
  std::map<std::string, Value> fields;
  if (!LineReader(line).ReadObject(fields)) return false;
  std::string result;
  std::optional<std::uint64_t> offset;
  const bool read =
      Get(fields, "time", r.time) && GetNumber(fields, "durationMs", r.durationMs) &&
      Get(fields, "frontend", r.frontend) && Get(fields, "frontendVersion", r.frontendVersion) &&
      Get(fields, "procedure", r.procedure) && Get(fields, "devicePath", r.devicePath) &&
      Get(fields, "deviceLocation", r.deviceLocation) && Get(fields, "devicePort", r.devicePort) &&
      Get(fields, "deviceSerial", r.deviceSerial) && Get(fields, "deviceKind", r.deviceKind) &&
      GetNumber(fields, "pageSize", r.layout.pageSize) &&
      GetNumber(fields, "imageSize", r.layout.imageSize) &&
      GetNumber(fields, "writeIndex", r.layout.writeIndex) &&
      GetNumber(fields, "verifyIndex", r.layout.verifyIndex) &&
      GetNumber(fields, "readIndex", r.layout.readIndex) && Get(fields, "variant", r.variant) &&
      Get(fields, "versionOld", r.versionOld) && Get(fields, "versionNew", r.versionNew) &&
      Get(fields, "fileName", r.fileName) && GetUnsigned(fields, "fileSize", r.fileSize) &&
      Get(fields, "fileSha256", r.fileSha256) && Get(fields, "result", result) &&
      Get(fields, "message", r.message) && GetUnsigned(fields, "failureOffset", offset) &&
      Get(fields, "interrupted", r.interrupted);
  if (!read || r.time.empty() || r.procedure.empty() ||
      (result != "success" && result != "failed")) {
    return false;
  }
  std::string nameBytes;
  if (!Get(fields, "fileNameBytes", nameBytes)) return false;
  if (!nameBytes.empty()) {
    const std::optional<std::string> exact = BytesOfHex(nameBytes);
    if (!exact) return false;
    r.fileName = *exact;
  }
  r.layout.blockMode = r.deviceKind == "block";
  r.success = result == "success";
  if (offset) r.failureOffset = static_cast<std::uint32_t>(*offset);
  return true;
}

HistoryContents ParseHistory(const std::string& bytes) {
  HistoryContents contents;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const bool whole = end != std::string::npos;
    const std::string line = bytes.substr(start, whole ? end - start : std::string::npos);
    start = whole ? end + 1 : bytes.size();
    if (line.empty()) continue;
    UpdateRecord record;
    if (whole && DecodeHistoryLine(line, record)) {
      contents.records.push_back(std::move(record));
    } else {
      ++contents.skipped;
    }
  }
  return contents;
}

std::int64_t SystemWallClockMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

HistoryPorts WindowHistoryPorts(UpdateHistory* history, std::string frontend) {
  HistoryPorts ports;
  ports.history = history;
  ports.frontend = std::move(frontend);
  ports.wallClockMs = &SystemWallClockMs;
  ports.retryUnwritten = true;
  return ports;
}

std::string UtcTimeText(std::int64_t msSinceEpoch) {
  using namespace std::chrono;
  const sys_time<milliseconds> time{milliseconds(msSinceEpoch)};
  const sys_days day = floor<days>(time);
  const year_month_day date(day);
  const hh_mm_ss clock(time - day);
  char text[40];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

}  // namespace vexo
