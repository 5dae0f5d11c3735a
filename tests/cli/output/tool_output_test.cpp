// What the tool prints, whatever it is given: JSON that a script can always
// read, lines a terminal cannot be steered by, results kept under --quiet,
// image files refused with their reason, failures at their full offset,
// and the requests under --verbose.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "cli/output/output_buffer.h"
#include "device/driver_functions.h"
#include "image/utf8.h"
#include "support/image_files.h"
#include "support/text_patterns.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

#ifndef _WIN32  // used by the cases of Linux names below
bool IsUtf8(const std::string& text) {
  char32_t c = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = DecodeUtf8(text, at, c);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Hex(const std::string& bytes) {
  std::string hex;
  char digits[4];
  for (const char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
    hex += digits;
  }
  return hex;
}
#endif  // _WIN32

std::vector<std::uint8_t> ImageData(const std::filesystem::path& image) {
  std::ifstream file(image, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                  std::istreambuf_iterator<char>()};
  return {bytes.begin() + 9, bytes.end()};
}

// Names that are not UTF-8 and names that hold control characters are
// Linux's: Windows names are UTF-16 and hold no control characters.
#ifndef _WIN32
// An image for the default layout (no device attached): 0x3800 bytes.
std::vector<std::uint8_t> DefaultLayoutImage() { return ImageFile(9 + 0x3800, 0, "vexv1.234"); }

struct JsonCase {
  const char* name;
  std::function<std::vector<std::string>(ToolTest&)> arrange;
  int status;
};

// Every --json run prints one line of valid UTF-8 that is one JSON object
// with the result's keys, what it was given notwithstanding.
TEST_F(ToolTest, JsonIsOneWellFormedObjectInEveryCase) {
  const std::string odd = "odd\xff\xfe.bin";
  folder.WriteFile(odd, DefaultLayoutImage());
  const JsonCase cases[] = {
      {"UsageError", [](ToolTest&) { return std::vector<std::string>{"--json"}; }, 2},
      {"MissingOperand",
       [](ToolTest&) {
         return std::vector<std::string>{"write", "--json"};
       },
       2},
      {"UnknownCommandNotUtf8",
       [](ToolTest&) {
         return std::vector<std::string>{"fl\xc3\x28sh", "--json"};
       },
       2},
      {"Help",
       [](ToolTest&) {
         return std::vector<std::string>{"help", "write", "--json"};
       },
       0},
      {"Version",
       [](ToolTest&) {
         return std::vector<std::string>{"--version", "--json"};
       },
       0},
      {"NoDevice",
       [](ToolTest&) {
         return std::vector<std::string>{"list", "--json"};
       },
       3},
      {"ImageNameNotUtf8",
       [&](ToolTest& t) {
         return std::vector<std::string>{"write", (t.folder.Path() / "gone\xff.bin").string(),
                                         "--json"};
       },
       2},
      {"ImagesNotUtf8",
       [](ToolTest& t) {
         return std::vector<std::string>{"images", t.folder.Path().string(), "--json"};
       },
       0},
  };
  for (const JsonCase& c : cases) {
    out.str("");
    EXPECT_EQ(Run(c.arrange(*this)), c.status) << c.name << ": " << err.str();
    const std::string json = out.str();
    EXPECT_TRUE(IsUtf8(json)) << c.name << ": " << json;
    EXPECT_THAT(json, AllOf(StartsWith("{\"command\":"), EndsWith("}\n"),
                            HasSubstr(",\"status\":" + std::to_string(c.status) + ",")))
        << c.name;
    EXPECT_EQ(json.find('\n'), json.size() - 1) << c.name << ": " << json;
  }
}

TEST_F(ToolTest, NameThatIsNotUtf8IsShownWithReplacementsAndGivenExactly) {
  const std::filesystem::path odd = folder.WriteFile("odd\xff.bin", DefaultLayoutImage());

  EXPECT_EQ(Run({"images", folder.Path().string(), "--json"}), 0) << err.str();

  const std::string shown = folder.Path().string() + "/odd\xef\xbf\xbd.bin";
  EXPECT_THAT(out.str(),
              HasSubstr("\"file\":\"" + shown + "\",\"fileBytes\":\"" + Hex(odd.string()) + "\"}"));
  // A name that is UTF-8 gets no second field.
  EXPECT_THAT(out.str(), ContainsPattern("\"folder\":\"[^\"]+\",\"layout\""));
}

// A name with control characters is printed with their visible symbols: it
// cannot set the terminal's title, ring it or clear it, nor split a line.
TEST_F(ToolTest, NamesCannotSteerTheTerminal) {
  folder.WriteFile("title\x1b]0;owned\x07.bin", DefaultLayoutImage());
  folder.WriteFile("clear\x1b[2J\nnext.bin", DefaultLayoutImage());

  EXPECT_EQ(Run({"images", folder.Path().string()}), 0) << err.str();
  EXPECT_EQ(Run({"write", (folder.Path() / "gone\x1b[2J.bin").string()}), 2);

  for (const std::string& text : {out.str(), err.str()}) {
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  }
  EXPECT_THAT(out.str(), HasSubstr("title\u241b]0;owned\u2407.bin"));
  EXPECT_THAT(out.str(), HasSubstr("clear\u241b[2J\u240anext.bin"));
  EXPECT_THAT(err.str(), HasSubstr("gone\u241b[2J.bin"));
}

// Every text path has the one rule: a name stays on one line and a byte
// that is not UTF-8 shows as such (\xFF), never as another valid name.
TEST_F(ToolTest, NamesWithLineBreaksOrBytesThatAreNotUtf8StayOnOneLineAndUnmistakable) {
  PlugPaged();
  const std::filesystem::path existing = folder.WriteFile("two\nlines\xff.bin", {1});

  EXPECT_EQ(Run({"backup", existing.string()}), 2);

  const std::string said = err.str();
  EXPECT_THAT(said, HasSubstr("two\u240alines\\xFF.bin exists; give --force"));
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}
#endif  // _WIN32

struct QuietCase {
  const char* name;
  std::function<std::vector<std::string>(ToolTest&)> arrange;
  const char* shows;               // on standard output
  std::vector<std::string> hides;  // anywhere
};

// --quiet drops progress and information, never the result.
TEST_F(ToolTest, QuietKeepsTheResults) {
  const TempDir backups;
  const QuietCase cases[] = {
      {"List",
       [](ToolTest&) {
         return std::vector<std::string>{"list", "--quiet"};
       },
       "001:001  paged, 512-byte pages, 0x1E000 bytes  firmware 1.0.0(k4)\n",
       {}},
      {"Images",
       [](ToolTest& t) {
         t.PagedImage();
         return std::vector<std::string>{"images", "-q"};
       },
       "paged.bin\n",
       {"Images in"}},
      {"Backup",
       [&](ToolTest&) {
         return std::vector<std::string>{"backup", "-q", (backups.Path() / "b.bin").string()};
       },
       "Backup saved to ",
       {"Download success."}},
      {"Write",
       [](ToolTest& t) {
         return std::vector<std::string>{"write", "--quiet", t.PagedImage().string()};
       },
       "",
       {"Writing", "Update successful.", "restarts to run the new firmware"}},
  };
  PlugPaged();
  for (const QuietCase& c : cases) {
    out.str("");
    err.str("");
    const std::vector<std::string> arguments = c.arrange(*this);
    EXPECT_EQ(Run(arguments), 0) << c.name << ": " << err.str();
    EXPECT_THAT(out.str(), HasSubstr(c.shows)) << c.name;
    for (const std::string& hidden : c.hides) {
      EXPECT_THAT(out.str() + err.str(), Not(HasSubstr(hidden))) << c.name;
    }
  }
}

// Standard output carries a command's result only (what it found or made):
// a script's `devs=$(vexo-fwtool wait)` or `write ... > log` holds that and
// nothing of the dialog the window would show.
TEST_F(ToolTest, StandardOutputCarriesTheResultsAndStandardErrorTheRest) {
  struct StreamCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> onOut;
    std::vector<std::string> onErr;
  };
  const std::string image = PagedImage().string();
  const StreamCase cases[] = {
      {"Write",
       {"write", image},
       {"Written and read back: 122880 bytes.", "The device is back at 001:"},
       {"Update successful.", "Quit Firmware Updater now ? Yes",
        "restarts to run the new firmware.", "Waiting at most"}},
      {"Restart", {"restart"}, {"The device is back at 001:"}, {"restarts."}},
      {"Verify", {"verify", image}, {}, {"Verify success."}},
      {"Wait", {"wait"}, {"  paged, 512-byte pages"}, {"Waiting for 1 VEXO device"}},
  };
  PlugPaged();
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    out.str("");
    err.str("");
    EXPECT_EQ(Run(c.arguments), 0) << err.str();
    std::string rest = out.str();
    // Each line that holds one of them, whole.
    for (const std::string& text : c.onOut) {
      const std::size_t at = rest.find(text);
      ASSERT_NE(at, std::string::npos) << text << " in " << out.str();
      const std::size_t start = rest.rfind('\n', at);
      const std::size_t from = start == std::string::npos ? 0 : start + 1;
      rest.erase(from, rest.find('\n', at) + 1 - from);
    }
    EXPECT_EQ(rest, "");
    for (const std::string& text : c.onErr) EXPECT_THAT(err.str(), HasSubstr(text));
  }
}

// The tool's own texts break lines with \n, also where they quote the
// window's \r\n texts.
TEST_F(ToolTest, JsonErrorsBreakLinesAsTheToolsOwnTexts) {
  PlugPaged();
  driver.HoldFlashAccess(FlashHolder::kProcedure);  // busy: the window's sentence

  EXPECT_EQ(Run({"verify", PagedImage().string(), "--json"}), 4);

  const std::string json = out.str();
  const std::string errors = json.substr(json.find("\"errors\":"));
  EXPECT_THAT(errors, HasSubstr("audio plays through it. The device is in use"));
  EXPECT_THAT(errors, HasSubstr("\\n"));
  EXPECT_THAT(errors, Not(HasSubstr("\\r")));
}

struct ImageFileCase {
  const char* name;
  std::function<std::filesystem::path(ToolTest&)> arrange;
  std::string says;
};

// An image file that cannot be written says why: what is at the path, or
// what in the file does not match the device's layout, naming both.
TEST_F(ToolTest, RefusedImageFilesSayWhy) {
  const ImageFileCase cases[] = {
      {"Missing", [](ToolTest& t) { return t.folder.Path() / "missing.bin"; },
       "missing.bin: No such file or directory"},
      {"Folder",
       [](ToolTest& t) {
         std::filesystem::create_directory(t.folder.Path() / "sub.bin");
         return t.folder.Path() / "sub.bin";
       },
       "sub.bin is a folder, not an image file"},
#ifndef _WIN32
      {"Pipe",
       [](ToolTest& t) {
         const auto pipe = t.folder.Path() / "pipe.bin";
         EXPECT_EQ(mkfifo(pipe.c_str(), 0600), 0);
         return pipe;
       },
       "pipe.bin is not a regular file"},
#endif
      {"OtherLayout", [](ToolTest& t) { return t.BlockImage(); },
       "block.bin does not fit the device at 001:001 (paged, 512-byte pages, 0x1E000 bytes): the "
       "file has 16393 bytes; that layout takes image files of 122889 bytes"},
      {"BadMagic", [](ToolTest& t) { return t.PagedImage("magic.bin", "vexV1.204"); },
       "magic.bin is not a VEXO image file: its header at 0x0 begins with \"vexV\", not \"vexv\" "
       "(read for the device at 001:001 (paged, 512-byte pages, 0x1E000 bytes))"},
      {"BinaryMagic",
       [](ToolTest& t) {
         return t.PagedImage("binary.bin", std::string("\x7f"
                                                       "ELF1.204",
                                                       9));
       },
       "begins with \"\\x7FELF\", not \"vexv\""},
  };
  const VirtualDevice& device = PlugPaged();
  for (const ImageFileCase& c : cases) {
    err.str("");
    const std::filesystem::path image = c.arrange(*this);
    EXPECT_EQ(Run({"write", image.string()}), 2) << c.name;
    EXPECT_THAT(err.str(), HasSubstr(c.says)) << c.name;
    EXPECT_EQ(PageWrites(device), 0u) << c.name;
  }
}

struct OffsetCase {
  const char* name;
  // Arranges the device and answers the command's arguments.
  std::function<std::vector<std::string>(ToolTest&)> arrange;
  std::string text;
  std::int64_t offset;
};

class FailureOffsetTest : public ToolTest, public ::testing::WithParamInterface<OffsetCase> {};

const OffsetCase kOffsetCases[] = {
    {"WriteAbove64K",
     [](ToolTest& t) {
       t.PlugPaged().AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 16 + 0x81));
       return std::vector<std::string>{"write", t.PagedImage().string()};
     },
     "Write failed at address 0x0200.", 0x10200},
    {"ReadBackAbove64K",
     [](ToolTest& t) {
       t.PlugPaged().AddFault(FaultRule(BootRequest::kReadPage, Fault::kShort, 16 + 0x82, 8));
       return std::vector<std::string>{"write", t.PagedImage().string()};
     },
     "Read failed at address 0x0400.", 0x10400},
    {"WriteBelow64K",
     [](ToolTest& t) {
       t.PlugPaged().AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 16 + 3));
       return std::vector<std::string>{"write", t.PagedImage().string()};
     },
     "Write failed at address 0x0600.", 0x600},
    {"VerifyByteAbove64K",
     [](ToolTest& t) {
       const auto image = t.PagedImage();
       std::vector<std::uint8_t> data = ImageData(image);
       data[0x12345] ^= 0xFF;
       t.PlugPaged().WriteFlash(16, data);
       return std::vector<std::string>{"verify", image.string()};
     },
     "Verify failed at address 0x2345.", 0x12345},
    {"BlockWrite",
     [](ToolTest& t) {
       t.PlugBlock().AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 8 + 3));
       return std::vector<std::string>{"write", t.BlockImage().string()};
     },
     "Write failed at block 3.", 3 * 4096},
};

// The window's texts reduce a place to 16 bits or a block number; the JSON
// gives its full byte offset beside the text.
TEST_P(FailureOffsetTest, JsonGivesTheFailuresFullOffset) {
  const OffsetCase& c = GetParam();
  std::vector<std::string> arguments = c.arrange(*this);
  arguments.push_back("--json");
  EXPECT_EQ(Run(arguments), 1) << out.str();
  EXPECT_THAT(out.str(), HasSubstr("{\"text\":\"" + c.text + "\",\"failure\":true,\"offset\":" +
                                   std::to_string(c.offset) + "}"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureOffsetTest, ::testing::ValuesIn(kOffsetCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Each request to the device, with its place and its outcome, under -v
// only; standard output stays the result's.
TEST_F(ToolTest, VerboseTracesEachRequestOnStandardError) {
  PlugPaged().AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 16 + 2));
  const std::string image = PagedImage().string();

  EXPECT_EQ(Run({"write", image, "--json"}), 1);
  EXPECT_THAT(err.str(), Not(HasSubstr("request 0x")));

  out.str("");
  EXPECT_EQ(Run({"write", image, "--json", "-v"}), 1);
  EXPECT_THAT(err.str(), HasSubstr("request 0x220008 (control out 0x55, value 0x0000, index "
                                   "0x0011) length 512: ok, 512 bytes back, 0 ms\n"));
  EXPECT_THAT(err.str(), HasSubstr("request 0x220008 (control out 0x55, value 0x0000, index "
                                   "0x0012) length 512: failed, 0 bytes back, "));
  EXPECT_THAT(out.str(), StartsWith("{\"command\":\"write\""));
  EXPECT_EQ(out.str().find("request"), std::string::npos);
}

// A sink that takes `room` bytes, then fails as a full disk does.
class FullDisk final : public cli::OutputBuffer {
 public:
  explicit FullDisk(std::size_t room) : room_(room) {}
  std::string written;

 protected:
  bool Send(const char* bytes, std::size_t size, std::string& why) override {
    if (size > room_) {
      why = "No space left on device";
      return false;
    }
    room_ -= size;
    written.append(bytes, size);
    return true;
  }

 private:
  std::size_t room_;
};

TEST_F(ToolTest, LostStandardOutputIsAnErrorWithTheSystemsReason) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"help"}, std::vector<std::string>{"list", "--json"}}) {
    err.str("");
    FullDisk disk(16);
    std::ostream full(&disk);
    const int status =
        RunWith(arguments, {.out = &full, .outFailure = [&] { return disk.Failure(); }});
    EXPECT_NE(status, 0);
    EXPECT_THAT(err.str(), HasSubstr("vexo-fwtool: the output could not be written to standard "
                                     "output: No space left on device\n"));
    EXPECT_EQ(disk.written, "");
  }
}

// On a terminal the bar fits the width the terminal has at each redraw, and
// a write that no verify follows shows no verify.
TEST_F(ToolTest, ProgressBarFitsTheTerminalAndFollowsItsWidth) {
  PlugPaged();
  int columns = 72;
  time.At(1000, [&] { columns = 36; });

  EXPECT_EQ(RunWith({"write", PagedImage().string()},
                    {.errIsTerminal = true, .errColumns = [&] { return columns; }}),
            0)
      << err.str();

  const std::string text = err.str();
  EXPECT_THAT(text, Not(HasSubstr("Verifying")));
  std::size_t wide = 0;
  std::size_t narrow = 0;
  bool resized = false;
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    const std::size_t end = text.find_first_of("\r\x1b", at + 1);
    const std::string line = text.substr(at + 1, end - at - 1);
    if (line.size() < 40) resized = true;
    EXPECT_LE(line.size(), resized ? 35u : 71u) << line;
    ++(resized ? narrow : wide);
    EXPECT_THAT(line, StartsWith("Writing")) << line;
  }
  EXPECT_GT(wide, 0u);
  EXPECT_GT(narrow, 0u);
}

}  // namespace
}  // namespace vexo::test
