// What the tool tells and checks of an image file itself: its expected
// digest (--sha256), its description without a device (info), and a write
// that a device running the image's version already does not need
// (--skip-current).
#include <gmock/gmock.h>

#include <fstream>

#include "image/sha256.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string DigestOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  Sha256 digest;
  digest.Update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return digest.FinishHex();
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

struct DigestCase {
  const char* name;
  const char* command;
  // The digest given, from the image's own.
  std::string (*given)(const std::string& own);
  int status;
};

const DigestCase kDigestCases[] = {
    {"WriteOfTheExpectedFile", "write", [](const std::string& own) { return own; }, 0},
    {"WriteInCapitals", "write", [](const std::string& own) { return Upper(own); }, 0},
    {"WriteOfAnotherFile", "write",
     [](const std::string& own) { return std::string(own.rbegin(), own.rend()); }, 2},
    {"VerifyOfTheExpectedFile", "verify", [](const std::string& own) { return own; }, 1},
    {"VerifyOfAnotherFile", "verify",
     [](const std::string& own) { return std::string(own.rbegin(), own.rend()); }, 2},
};

class ToolDigestTest : public ToolTest, public ::testing::WithParamInterface<DigestCase> {};

// A file that is not the one expected (4 bytes changed are enough) is
// refused before anything is sent to the device; the expected one goes on
// as without the option (a verify of a device that was never written fails).
TEST_P(ToolDigestTest, AnImageIsUsedOnlyWhenItsDigestIsTheOneGiven) {
  const DigestCase& c = GetParam();
  VirtualDevice& device = PlugPaged();
  const fs::path image = PagedImage();
  const std::string own = DigestOf(image);

  EXPECT_EQ(Run({c.command, image.string(), "--sha256", c.given(own), "--json"}), c.status)
      << out.str();

  if (c.status == 2) {
    EXPECT_THAT(out.str(), HasSubstr("is not the image expected: its SHA-256 is " + own));
    EXPECT_EQ(PageWrites(device), 0u);
    // Nothing but the identification: no page read of a verify either.
    EXPECT_LT(device.ControlLog().size(), 8u);
  } else {
    EXPECT_THAT(out.str(), HasSubstr("\"sha256\":\"" + own + "\""));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolDigestTest, ::testing::ValuesIn(kDigestCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ToolTest, Sha256WantsSixtyFourHexDigitsAndOnlyWriteOrVerify) {
  const std::string image = PagedImage().string();
  const std::string digits(64, 'a');
  EXPECT_EQ(Run({"write", image, "--sha256", "abc"}), 2);
  EXPECT_THAT(err.str(), HasSubstr("--sha256 wants 64 hexadecimal digits"));
  EXPECT_EQ(Run({"write", image, "--sha256", std::string(63, 'a') + "g"}), 2);
  EXPECT_EQ(Run({"backup", "--sha256", digits}), 2);
  EXPECT_THAT(err.str(), HasSubstr("--sha256 applies to write and verify only"));
}

// info FILE (and images FILE) need no device: the layouts the file fits,
// its version as the updater reads it, its size and digest.
TEST_F(ToolTest, InfoDescribesAnImageFileWithoutADevice) {
  const fs::path paged = PagedImage();
  const fs::path block = BlockImage();
  const std::string digest = DigestOf(paged);

  for (const char* command : {"info", "images"}) {
    out.str("");
    EXPECT_EQ(Run({command, paged.string()}), 0) << err.str();
    EXPECT_THAT(out.str(), HasSubstr("Size:      122889 bytes\n"));
    EXPECT_THAT(out.str(), HasSubstr("Firmware:  1.2.0(k4) (variant 4)\n"));
    EXPECT_THAT(out.str(), HasSubstr("Fits:      paged, 512-byte pages, 0x1E000 bytes\n"));
    EXPECT_THAT(out.str(), HasSubstr("SHA-256:   " + digest + "\n"));
  }
  out.str("");
  EXPECT_EQ(Run({"info", block.string(), "--json"}), 0);
  EXPECT_THAT(out.str(), HasSubstr("\"size\":16393,\"sha256\":\"" + DigestOf(block) +
                                   "\",\"layouts\":[{\"kind\":\"block\",\"pageSize\":4096,"
                                   "\"imageSize\":16384}],\"version\":\"1.1.0(k4)\""));
  EXPECT_TRUE(devices.empty());
}

TEST_F(ToolTest, InfoOfAFileThatNoDeviceTakesSaysSoWithStatus2) {
  const fs::path small = folder.WriteFile("small.bin", {'v', 'e', 'x', 'v', '1', '.', '0', '0'});
  const fs::path missing = folder.Path() / "missing.bin";

  EXPECT_EQ(Run({"info", small.string()}), 2);
  EXPECT_THAT(out.str(), HasSubstr("Size:      8 bytes\n"));
  EXPECT_THAT(err.str(), HasSubstr("fits none of the flash layouts"));
  EXPECT_EQ(Run({"info", missing.string()}), 2);
  EXPECT_THAT(err.str(), HasSubstr("missing.bin"));
}

// A rack run again after a partial success: devices that run the image's
// version already are done ("up to date") and sent no write.
TEST_F(ToolTest, SkipCurrentCountsADeviceOnTheImagesVersionAsDone) {
  VirtualDevice& current = PlugPaged();
  current.SetVersion('4', 1, 2, 0);
  VirtualDevice& older = PlugPaged();
  site.ports = {{1, "1-1"}, {2, "1-2"}};
  const std::string image = PagedImage().string();

  EXPECT_EQ(Run({"write", "-d", "1-1", image}), 2);  // without it: refused as a reinstall
  out.str("");
  EXPECT_EQ(Run({"write", "-d", "1-1", image, "--skip-current"}), 0) << err.str();
  EXPECT_THAT(out.str(), HasSubstr("already runs 1.2.0(k4): up to date, not written"));
  out.str("");
  EXPECT_EQ(Run({"write", "--all", image, "--skip-current"}), 0) << err.str();

  EXPECT_EQ(PageWrites(current), 0u);
  EXPECT_GT(PageWrites(older), 0u);
  EXPECT_THAT(out.str(), HasSubstr("up to date (0)"));
  EXPECT_THAT(out.str(), HasSubstr("2 of 2 devices done."));
  EXPECT_THAT(out.str(), Not(HasSubstr("failed")));
}

}  // namespace
}  // namespace vexo::test
