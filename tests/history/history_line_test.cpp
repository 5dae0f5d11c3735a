/*
 * Tests the history line format and the SHA-256 digest it is tested beside. Records are encoded to
 * one JSON line and decoded back, and a round trip must give an equal record. Decoding refuses
 * damaged lines and lines whose known fields have the wrong type, but ignores fields it does not
 * know. ParseHistory splits a file into lines, keeps the records it can decode and counts the
 * lines it had to skip.
 */
#include "history/history_line.h"

#include <gtest/gtest.h>

#include <string>

#include "image/sha256.h"

namespace vexo::test {
namespace {

// Hashes the string's bytes as they are in one Update, so the other tests can compare a piecewise
// digest with a whole one.
std::string Sha256Of(const std::string& text) {
  Sha256 digest;
  digest.Update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return digest.FinishHex();
}

// Each input's digest is compared as lowercase hex with a well-known value, from the empty input
// up to a million bytes.
TEST(Sha256Test, StandardVectors) {
  struct Vector {
    std::string input;
    const char* digest;
  };
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the padding's edge cases.
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Vector& v : vectors) {
    EXPECT_EQ(Sha256Of(v.input), v.digest) << v.input.size() << " bytes";
  }
}

// The text is 68 bytes, so nine 7-byte pieces and a last one of 5 are fed, and one piece straddles
// the 64-byte block edge.
TEST(Sha256Test, PiecesGiveTheDigestOfTheWhole) {
  const std::string text = "The quick brown fox jumps over the lazy dog, twice over the lazy dog";
  Sha256 digest;
  for (std::size_t at = 0; at < text.size(); at += 7) {
    const std::string piece = text.substr(at, 7);
    digest.Update({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
  }
  EXPECT_EQ(digest.FinishHex(), Sha256Of(text));
}

// Every field is set, several with bytes a line must escape: a quote and backslash in the serial,
// a tab in the file name, CR LF in the message, and non-ASCII text in the variant and versions.
UpdateRecord FullRecord() {
  UpdateRecord r;
  r.time = "2026-12-17T12:34:56.789Z";
  r.durationMs = 2570;
  r.frontend = "vexo-fwtool";
  r.frontendVersion = "1.0.0.7";
  r.procedure = "write";
  r.devicePath = "/dev/bus/usb/001/004#{a5dcbf10}";
  r.deviceLocation = "001:004";
  r.devicePort = "1-2.3";
  r.deviceSerial = "SN\"1\\";
  r.deviceKind = "block";
  r.layout = {.pageSize = 4096,
              .imageSize = 0x4000,
              .writeIndex = 8,
              .verifyIndex = 2,
              .readIndex = 2,
              .blockMode = true};
  r.variant = "\xC3\xA9";  // U+00E9
  r.versionOld = "1.0.0(k\xC3\xA9)";
  r.versionNew = "1.2.3(k\xC3\xA9)";
  r.fileName = "fw\ttab.bin";
  r.fileSize = 16393;
  r.fileSha256 = std::string(64, 'f');
  // A failed, interrupted record with an offset, so fields that are left out on success are
  // written too.
  r.success = false;
  r.message = "Verify failed at address 0x0400.\r\nline two";
  r.failureOffset = 0x10400;
  r.interrupted = true;
  return r;
}

// A history line must hold no raw CR or LF, since the file is read line by line; the message keeps
// them only as JSON escapes.
TEST(HistoryLineTest, EveryFieldSurvivesTheLine) {
  const UpdateRecord record = FullRecord();
  const std::string line = EncodeHistoryLine(record);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
  EXPECT_NE(line.find(R"("message":"Verify failed at address 0x0400.\r\nline two")"),
            std::string::npos);
  UpdateRecord read;
  ASSERT_TRUE(DecodeHistoryLine(line, read));
  EXPECT_EQ(read, record);
}

// Only time, procedure and result are set, and unset fields must be missing from the line yet
// decode back to the same empty values.
TEST(HistoryLineTest, EmptyFieldsAreLeftOutAndReadBackEmpty) {
  UpdateRecord record;
  record.time = "2026-01-01T00:00:00.000Z";
  record.procedure = "restart";
  record.success = true;
  const std::string line = EncodeHistoryLine(record);
  EXPECT_EQ(line.find("versionNew"), std::string::npos);
  EXPECT_EQ(line.find("fileSize"), std::string::npos);
  EXPECT_EQ(line.find("failureOffset"), std::string::npos);
  UpdateRecord read;
  ASSERT_TRUE(DecodeHistoryLine(line, read));
  EXPECT_EQ(read, record);
}

// A name that is not UTF-8 shows U+FFFD in fileName, and its exact bytes
// in fileNameBytes, from which it is read back.
TEST(HistoryLineTest, BytesThatAreNotUtf8BecomeReplacementCharactersBesideTheExactBytes) {
  UpdateRecord record = FullRecord();
  record.fileName =
      "a\xFF"
      "b";
  const std::string line = EncodeHistoryLine(record);
  EXPECT_NE(line.find("\"fileName\":\"a\xEF\xBF\xBD"
                      "b\",\"fileNameBytes\":\"61ff62\""),
            std::string::npos)
      << line;
  UpdateRecord read;
  ASSERT_TRUE(DecodeHistoryLine(line, read));
  EXPECT_EQ(read, record);
  // fileNameBytes is hex, two digits per byte, so a digit that is not hex refuses the whole line.
  EXPECT_FALSE(DecodeHistoryLine(
      "{\"time\":\"t\",\"procedure\":\"write\",\"result\":\"success\",\"message\":\"\","
      "\"fileNameBytes\":\"6g\"}",
      read));
}

// Cut or extended lines, a missing or unknown result, a wrong type, a negative size, a lone
// surrogate escape and a number too large for 64 bits are each refused.
TEST(HistoryLineTest, DamagedLinesAreRefused) {
  const std::string good = EncodeHistoryLine(FullRecord());
  const std::string damaged[] = {
      "",
      "not json",
      good.substr(0, good.size() / 2),
      good + "x",
      R"({"time":"t","procedure":"write"})",                   // no result
      R"({"time":"t","procedure":"write","result":"maybe"})",  // unknown result
      R"({"time":"t","procedure":"write","result":"success","durationMs":"long"})",
      R"({"time":"t","procedure":"write","result":"success","fileSize":-1})",
      R"({"time":"t","procedure":"write","result":"success","message":"\ud800"})",
      R"({"time":"t","procedure":"write","result":"success","pageSize":99999999999999999999})",
  };
  for (const std::string& line : damaged) {
    UpdateRecord read;
    EXPECT_FALSE(DecodeHistoryLine(line, read)) << line;
  }
}

TEST(HistoryLineTest, UnknownFieldsOfLaterVersionsAreIgnored) {
  UpdateRecord read;
  ASSERT_TRUE(DecodeHistoryLine(
      R"({"time":"t","procedure":"verify","result":"success","later":"x","n":null,"more":7})",
      read));
  EXPECT_EQ(read.procedure, "verify");
}

// A later version's field may be any JSON value; a known field keeps its
// type, and a line that is not JSON (a byte that is not UTF-8) is refused.
TEST(HistoryLineTest, LaterFieldsOfAnyTypeAreIgnoredKnownOnesKeepTheirType) {
  // The object is left open here, so each case's text supplies the remaining fields and the
  // closing brace.
  const std::string start = R"({"time":"t","procedure":"write","result":"success",)";
  struct Case {
    std::string rest;
    bool read;
  };
  // A known field must keep its type: a fractional durationMs or a string interrupted is refused,
  // while a null fileSize is read. A raw 0xFF byte makes the text not UTF-8 and so not JSON.
  const Case cases[] = {
      {R"("later":{"a":[1,2.5,{"b":null}]},"ratio":0.5})", true},
      {R"("later":[],"durationMs":12})", true},
      {R"("durationMs":1.5})", false},
      {R"("interrupted":"yes"})", false},
      {R"("fileSize":null})", true},
      {"\"message\":\"a\xFF\"}", false},
  };
  for (const Case& c : cases) {
    UpdateRecord read;
    EXPECT_EQ(DecodeHistoryLine(start + c.rest, read), c.read) << c.rest;
  }
}

TEST(HistoryLineTest, ParseCountsDamagedAndUnfinishedLines) {
  const std::string good = EncodeHistoryLine(FullRecord());
  // Two good lines, a blank line, a broken one and an unfinished last line with no newline; the
  // blank line counts neither as a record nor as skipped.
  const std::string bytes = good + "\n\n{broken\n" + good + "\n" + good.substr(0, 40);
  const HistoryContents contents = ParseHistory(bytes);
  EXPECT_EQ(contents.records.size(), 2u);
  EXPECT_EQ(contents.skipped, 2u);  // the broken line and the unfinished last one
}

// Milliseconds since the epoch become UTC text with three fractional digits and a trailing Z,
// including a leap day.
TEST(HistoryLineTest, UtcTimeText) {
  EXPECT_EQ(UtcTimeText(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(UtcTimeText(1797510896789), "2026-12-17T12:34:56.789Z");
  EXPECT_EQ(UtcTimeText(951782400000), "2000-02-29T00:00:00.000Z");
}

}  // namespace
}  // namespace vexo::test
