// The tool's own output pieces: its progress display, its JSON, its lines,
// the offset a failure message places, and the --verbose trace.
#include <gmock/gmock.h>

#include <sstream>

#include "cli/output/console.h"
#include "cli/output/failure_offset.h"
#include "cli/output/json_text.h"
#include "cli/output/progress_renderer.h"
#include "cli/output/request_trace.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class StepClock final : public Clock {
 public:
  void SleepMs(std::uint32_t ms) override { now += ms; }
  std::uint64_t NowMs() const override { return now; }
  std::uint64_t now = 0;
};

class ProgressTest : public ::testing::Test {
 protected:
  std::ostringstream out;
  std::ostringstream err;
  cli::Console console{out, err};
  StepClock clock;
};

TEST_F(ProgressTest, TerminalBarShowsBytesPercentageAndTimeLeft) {
  cli::ProgressRenderer progress(console, clock, true);
  progress.Expect(1000, 400, false);
  clock.now = 0;
  progress.SetPosition(100);
  clock.now = 2000;
  progress.SetPosition(500);

  EXPECT_THAT(err.str(), HasSubstr("\rWriting   [###############---------------] 500/1000 bytes  "
                                   "50%  2 s left\x1b[K"));
  console.Out("done");
  EXPECT_THAT(err.str(), ::testing::EndsWith("\n"));
}

TEST_F(ProgressTest, TheFillAfterAFailureIsNotProgress) {
  cli::ProgressRenderer progress(console, clock, false);
  progress.Expect(1000, 100, false);
  for (std::uint32_t at = 100; at <= 300; at += 100) progress.SetPosition(at);
  progress.SetPosition(1000);  // the loop ended early; the bar is filled
  progress.SetPosition(0);

  EXPECT_EQ(err.str(),
            "Writing: 10% (100 of 1000 bytes)\nWriting: 20% (200 of 1000 bytes)\n"
            "Writing: 30% (300 of 1000 bytes)\n");
}

TEST_F(ProgressTest, VerifyRunsOverTheUpperHalf) {
  cli::ProgressRenderer progress(console, clock, false);
  progress.Expect(1000, 500, true);
  progress.SetPosition(1000);
  progress.SetPosition(1500);
  progress.SetPosition(2000);

  EXPECT_EQ(err.str(),
            "Verifying: 50% (500 of 1000 bytes)\nVerifying: 100% (1000 of 1000 bytes)\n");
}

TEST(JsonTextTest, EscapesWhatJsonMust) {
  EXPECT_EQ(cli::JsonString("a\"b\\c\r\nd\x01"), "\"a\\\"b\\\\c\\r\\nd\\u0001\"");
  EXPECT_EQ(cli::JsonObject().Add("n", std::int64_t{-2}).Add("b", false).AddNull("z").Text(),
            "{\"n\":-2,\"b\":false,\"z\":null}");
}

struct JsonStringCase {
  std::string text;
  std::string json;
};

// Whatever the text holds, the literal is valid UTF-8 on one printable line.
TEST(JsonTextTest, AnyTextBecomesAValidPrintableLiteral) {
  const JsonStringCase cases[] = {
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // UTF-8 passes
      {"a\xff", "\"a\xef\xbf\xbd\""},                                // a stray byte
      {"\xc3", "\"\xef\xbf\xbd\""},                                  // cut short
      {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                  // overlong
      {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},  // a surrogate
      {"\x1b]0;x\x07", "\"\\u001b]0;x\\u0007\""},                    // C0
      {"\x7f\xc2\x9b", "\"\\u007f\\u009b\""},                        // DEL, C1
      {"\xe2\x80\xa8", "\"\\u2028\""},                               // line separator
  };
  for (const JsonStringCase& c : cases) {
    EXPECT_EQ(cli::JsonString(c.text), c.json) << ::testing::PrintToString(c.text);
  }
}

// A name's bytes, as Linux keeps them.
#ifndef _WIN32
TEST(JsonTextTest, PathThatIsNotTextIsAlsoGivenByItsBytes) {
  EXPECT_EQ(cli::JsonObject().AddPath("file", "/d/\xc3\xa9.bin").Text(),
            "{\"file\":\"/d/\xc3\xa9.bin\"}");
  EXPECT_EQ(cli::JsonObject().AddPath("file", "/d/\xe9.bin").Text(),
            "{\"file\":\"/d/\xef\xbf\xbd.bin\",\"fileBytes\":\"2f642fe92e62696e\"}");
}
#endif  // _WIN32

TEST(ConsoleTest, LinesAreVisibleTextWhateverTheyHold) {
  std::ostringstream out;
  std::ostringstream err;
  cli::Console console(out, err);
  console.Out("one\r\ntwo\x1b[2J\rthree\xff");
  console.Err(cli::ShownName("a\nb") + "\r\nend");

  // A byte that is not UTF-8 is shown as such, not as the character it
  // would be in Latin-1 (another, valid name).
  EXPECT_EQ(out.str(), "one\ntwo\u241b[2J\u240dthree\\xFF\n");
  EXPECT_EQ(err.str(), "a\u240ab\nend\n");
}

TEST_F(ProgressTest, BarGivesWayToTheTerminalsWidth) {
  struct WidthCase {
    int columns;
    std::string line;
  };
  const WidthCase cases[] = {
      {0, "Writing   [###############---------------] 500/1000 bytes  50%  2 s left"},
      {80, "Writing   [###############---------------] 500/1000 bytes  50%  2 s left"},
      {60, "Writing   [########---------] 500/1000 bytes  50%  2 s left"},
      {50, "Writing   500/1000 bytes  50%  2 s left"},
      {30, "Writing   500/1000 bytes  50%"},
      {20, "Writing    50%"},
      {8, "Writing"},
  };
  for (const WidthCase& c : cases) {
    std::ostringstream bar;
    cli::Console narrow(out, bar, [&] { return c.columns; });
    cli::ProgressRenderer progress(narrow, clock, true);
    progress.Expect(1000, 500, false);
    clock.now = 0;
    progress.SetPosition(0);
    progress.SetPosition(100);
    clock.now = 2000;
    progress.SetPosition(500);
    const std::string text = bar.str();
    const std::size_t last = text.rfind('\r');
    EXPECT_EQ(text.substr(last + 1), c.line + "\x1b[K") << c.columns;
  }
}

// A phase shows from its first step: the end of a write that no verify
// follows, and the start of a verify, show nothing of a verify.
TEST_F(ProgressTest, NoVerifyIsShownBeforeItsFirstStep) {
  for (const bool terminal : {true, false}) {
    err.str("");
    cli::ProgressRenderer progress(console, clock, terminal);
    progress.Expect(1000, 500, false);
    for (const std::uint32_t at : {0u, 500u, 1000u, 1000u, 0u}) progress.SetPosition(at);
    EXPECT_THAT(err.str(), Not(HasSubstr("Verifying"))) << terminal;
    progress.Expect(1000, 500, true);
    progress.SetPosition(1000);
    EXPECT_THAT(err.str(), Not(HasSubstr("Verifying"))) << terminal;
    progress.SetPosition(1500);
    EXPECT_THAT(err.str(), HasSubstr("Verifying")) << terminal;
  }
}

struct OffsetCase {
  std::string text;
  std::uint32_t progressBytes;
  std::optional<std::uint32_t> offset;
};

TEST(FailureOffsetTextTest, PlacesTheReducedAddressNearTheProgress) {
  const OffsetCase cases[] = {
      {"Write failed at address 0x0200.", 0x10200, 0x10200},   // no step for the failed page
      {"Read failed at address 0x0400.", 0x10600, 0x10400},    // a step for the failed page
      {"Verify failed at address 0xFE00.", 0x10000, 0xFE00},   // a step back across 64 KiB
      {"Verify failed at address 0x2345.", 0x12200, 0x12345},  // a byte within the page
      {"Write failed at address 0x0000.", 0, 0},
      {"Write failed at block 3.", 0x2000, 3 * 4096},
      {"Read failed block 1", 0, 4096},
      {"Verify failed at block 2", 0x4000, 2 * 4096},
      {"Verify success.", 0x1000, std::nullopt},
      {"Write failed at address 0x02G0.", 0, std::nullopt},
      {"Write failed at address 0x0200. And more", 0, std::nullopt},
  };
  for (const OffsetCase& c : cases) {
    EXPECT_EQ(cli::FailureOffset(c.text, c.progressBytes, 4096), c.offset) << c.text;
  }
}

// A driver whose requests take the time a device that does not answer
// takes to time out.
class SilentDriver final : public DriverPort {
 public:
  explicit SilentDriver(StepClock& clock) : clock_(clock) {}
  DriverHandle OpenChannel(const std::string&) override { return 1; }
  bool IoControl(DriverHandle, std::uint32_t, std::uint8_t*, std::uint32_t, std::uint32_t,
                 std::uint32_t& bytesReturned) override {
    clock_.now += 5000;
    bytesReturned = 0;
    return false;
  }
  bool LastOpenDenied() const override { return false; }
  void CloseChannel(DriverHandle) override {}

 private:
  StepClock& clock_;
};

TEST_F(ProgressTest, TraceTellsARequestThatTimedOutWithItsTime) {
  SilentDriver silent(clock);
  for (const bool enabled : {false, true}) {
    err.str("");
    cli::RequestTrace trace(silent, clock, console, enabled);
    std::uint8_t setup[16] = {0xC0, 0x56, 0x34, 0x12, 0x10, 0x00, 0x08, 0x00};
    std::uint32_t returned = 7;
    EXPECT_FALSE(trace.IoControl(trace.OpenChannel("dev\\FW_UPDATE"), DriverCode(2), setup, 16, 16,
                                 returned));
    EXPECT_EQ(err.str(), enabled ? "open dev\\FW_UPDATE: ok\n"
                                   "request 0x220008 (control in 0x56, value 0x1234, index "
                                   "0x0010) length 8: failed, 0 bytes back, 5000 ms\n"
                                 : "");
  }
}

}  // namespace
}  // namespace vexo::test
