/*
 * Checks the nine-byte backup header and the backup file name that are derived from a firmware
 * version, one parameterised case per row.
 */
#include "update/backup_file.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vexo::test {
namespace {

// Each number takes one character, 0x30 + its value cut to 8 bits; the
// file name carries the variant's character code in decimal.
struct NamingCase {
  const char* name;
  FirmwareVersion version;
  std::string header;
  std::string fileName;
};

// Lets gtest print a case by its name alone instead of dumping the struct.
void PrintTo(const NamingCase& c, std::ostream* out) { *out << c.name; }

FirmwareVersion Version(std::int32_t major, std::int32_t minor, std::int32_t patch, char variant) {
  FirmwareVersion version;
  version.major = major;
  version.minor = minor;
  version.patch = patch;
  version.variant = variant;
  return version;
}

class BackupNaming : public ::testing::TestWithParam<NamingCase> {};

// Worked rows: major 10 gives 0x30 + 10 = 0x3A, ':'; major 255 gives 0x12F, which is cut to 0x2F,
// '/'; variant 'B' is 66 in the name. The all-zero row needs the explicit length 9 so that the
// trailing zero byte stays in the string.
const NamingCase kNamingCases[] = {
    {"Variant4", Version(1, 2, 3, '4'), "vexv1.234", "fw_backup_1_2_3-52.bin"},
    {"AllZero", Version(0, 0, 0, 0), std::string("vexv0.00\0", 9), "fw_backup_0_0_0-0.bin"},
    {"NumbersAboveNine", Version(10, 25, 9, 'B'), "vexv:.I9B", "fw_backup_10_25_9-66.bin"},
    {"MajorWrapsAt8Bits", Version(255, 0, 0, 'A'), "vexv/.00A", "fw_backup_255_0_0-65.bin"},
    {"VariantAbove0x7F", Version(1, 0, 0, static_cast<char>(0xE4)), "vexv1.00\xE4",
     "fw_backup_1_0_0-228.bin"},
};

TEST_P(BackupNaming, HeaderAndNameFollowTheVersion) {
  const NamingCase& c = GetParam();
  const BackupHeader header = EncodeBackupHeader(c.version);
  EXPECT_EQ(std::string(header.begin(), header.end()), c.header);
  EXPECT_EQ(BackupFileName(c.version), c.fileName);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupNaming, ::testing::ValuesIn(kNamingCases),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vexo::test
