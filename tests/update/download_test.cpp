/*
 * Tests the controller's firmware download against emulated devices, a folder and file access that
 * can be made to fail. A successful download reads each page of the device's image area once, with
 * no pauses, and saves one file named after the device's version. That file holds a 9-byte header
 * followed by the flash contents. Device failures leave the folder and an earlier backup as they
 * were. File-system faults set through FaultyFileAccess show that an earlier backup of the same
 * version is replaced only once a complete new file is in place. Each parameterized suite pairs a
 * case table with a PrintTo, so gtest shows a case by its name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>

#include "update/backup_file.h"
#include "update/procedure_fixture.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

// Fixture over ProcedureTest with helpers to list what a procedure left in the folder and to turn
// text into bytes.
class DownloadTest : public ProcedureTest {
 protected:
  // The names in the program's folder besides the image file.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    // Only the folder's top level is listed; "fw.bin" is left out so an image placed there by the
    // fixture does not show up as a download result.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder.Path())) {
      if (entry.path().filename() != "fw.bin") names.push_back(entry.path().filename().string());
    }
    // Directory iteration order is unspecified, so the names are sorted before they are compared
    // with expected vectors.
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::uint8_t> Bytes(const std::string& text) {
    // Each char becomes one byte and no terminator is added; a string built with an explicit
    // length keeps an embedded '\0', as the VersionQueryFailed header does.
    return {text.begin(), text.end()};
  }
};

// Fills a device's image area with a pattern of its own, unlike any image.
void FillFlash(VirtualDevice& device, std::uint16_t first, std::uint16_t pages) {
  // The size is computed in std::size_t; for 240 pages of 512 bytes that is 122880 bytes.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(pages) * device.PageSize());
  // The byte at i is i * 13 + 5 cut to 8 bits: 5, 18, 31, and then 9 at i = 20 (265 - 256), so
  // every saved byte can be traced back to flash.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
  device.WriteFlash(first, bytes);
}

// One successful download: the device kind, what to set on it before the controller starts, the
// single file expected, its 9-byte header, and the area expected to be read as firstIndex and
// pages.
struct DownloadCase {
  const char* name;
  DeviceKind kind;
  // Runs before StartWithoutImage, so what the controller learns at start already reflects the
  // version or fault set here.
  std::function<void(VirtualDevice&)> arrange;
  const char* fileName;
  std::string header;
  std::uint16_t firstIndex;
  std::uint16_t pages;
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

class DownloadSuccess : public DownloadTest, public ::testing::WithParamInterface<DownloadCase> {};

// Headers carry the version from SetVersion, so 1, 2, 3 with variant '4' gives "vexv1.234". When
// the version query stalls, the name and header use zeros and the 112 pages read are 0xE000 bytes,
// less than the 240 pages (0x1E000) read when the version is known.
const DownloadCase kDownloadCases[] = {
    {"PagedVariant4", DeviceKind::kPaged, [](VirtualDevice& d) { d.SetVersion('4', 1, 2, 3); },
     "fw_backup_1_2_3-52.bin", "vexv1.234", 16, 240},
    {"BlockDevice", DeviceKind::kBlock, [](VirtualDevice& d) { d.SetVersion('B', 2, 5, 0); },
     "fw_backup_2_5_0-66.bin", "vexv2.50B", 2, 4},
    {"VersionQueryFailed", DeviceKind::kPaged,
     [](VirtualDevice& d) { d.AddFault(FaultRule(BootRequest::kReadVersion, Fault::kStall)); },
     "fw_backup_0_0_0-0.bin", std::string("vexv0.00\0", 9), 16, 112},
};

TEST_P(DownloadSuccess, SavesHeaderAndFlashNextToTheProgram) {
  const DownloadCase& c = GetParam();
  // Both emulated devices exist in the fixture; the case picks which one the controller is started
  // with.
  VirtualDevice& device = c.kind == DeviceKind::kBlock ? blockDevice : pagedDevice;
  c.arrange(device);
  StartWithoutImage(&device);
  // Filled after start, so the saved file can only match if its data came from flash.
  FillFlash(device, c.firstIndex, c.pages);
  const std::uint64_t start = loop.Now();

  Controller().OnDownload();

  EXPECT_EQ(Messages(), std::vector<Shown>{Information("Download success.")});
  // Traffic must equal exactly these reads, one per page at consecutive indices, so the download
  // sends no other request.
  std::vector<SetupPacket> reads;
  for (std::uint16_t n = 0; n < c.pages; ++n) {
    reads.push_back(ReadAt(static_cast<std::uint16_t>(c.firstIndex + n),
                           static_cast<std::uint16_t>(device.PageSize())));
  }
  EXPECT_EQ(Traffic(device), reads);
  EXPECT_EQ(loop.Now(), start);  // no pauses
  // The listing holds the one new backup and nothing else, such as a leftover temporary file.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{c.fileName});
  const std::vector<std::uint8_t> file = ReadFileBytes(folder.Path() / c.fileName);
  std::vector<std::uint8_t> expected = Bytes(c.header);
  const std::vector<std::uint8_t> flash = device.ReadFlash(c.firstIndex, c.pages);
  expected.insert(expected.end(), flash.begin(), flash.end());
  // The header is 9 bytes, so the paged case expects 9 + 240 * 512 = 122889 bytes.
  EXPECT_EQ(file.size(), 9 + static_cast<std::size_t>(c.pages) * device.PageSize());
  EXPECT_EQ(file, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadSuccess, ::testing::ValuesIn(kDownloadCases), CaseName());

// A failed read leaves the folder as it was.
struct ReadFailureCase {
  // Without a device the controller is started with nullptr; fault is added after start;
  // lastRequest, when set, must be the last packet the device saw.
  const char* name;
  bool withDevice;
  std::optional<FaultRule> fault;
  std::optional<SetupPacket> lastRequest;
};

void PrintTo(const ReadFailureCase& c, std::ostream* out) { *out << c.name; }

class DownloadReadFailure : public DownloadTest,
                            public ::testing::WithParamInterface<ReadFailureCase> {};

// Both faults hit device index 26 (page 10 of the area that starts at 16); reading stops there, so
// ReadAt(26, 512) is the last request. ShortPage returns 511 of the 512 bytes.
const ReadFailureCase kReadFailureCases[] = {
    {"NoDevice", false, std::nullopt, std::nullopt},
    {"ShortPage", true, FaultRule(BootRequest::kReadPage, Fault::kShort, 26, 511), ReadAt(26, 512)},
    {"FailedPage", true, FaultRule(BootRequest::kReadPage, Fault::kStall, 26), ReadAt(26, 512)},
};

TEST_P(DownloadReadFailure, SaysFailedAndWritesNoFile) {
  const ReadFailureCase& c = GetParam();
  pagedDevice.SetVersion('4', 1, 2, 3);
  StartWithoutImage(c.withDevice ? &pagedDevice : nullptr);
  // Added after start, so the traffic of starting up is not affected by the fault.
  if (c.fault) pagedDevice.AddFault(*c.fault);
  // Planted under the name this device's version gives its backup, so an overwrite would show.
  folder.WriteFile("fw_backup_1_2_3-52.bin", Bytes("earlier backup"));

  Controller().DownloadFirmware();

  EXPECT_EQ(Messages(), std::vector<Shown>{Information("Download failed.")});
  if (c.lastRequest) {
    // ASSERT stops the test before back() could be called on an empty log.
    ASSERT_FALSE(Traffic(pagedDevice).empty());
    EXPECT_EQ(Traffic(pagedDevice).back(), *c.lastRequest);
  } else {
    EXPECT_TRUE(Traffic(pagedDevice).empty());
  }
  // No new entry, such as a partial or temporary file, may remain after a failure.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"fw_backup_1_2_3-52.bin"});
  EXPECT_EQ(ReadFileBytes(folder.Path() / "fw_backup_1_2_3-52.bin"), Bytes("earlier backup"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadReadFailure, ::testing::ValuesIn(kReadFailureCases),
                         CaseName());

// What becomes of an earlier backup of the same version.
struct FileCase {
  const char* name;
  // Receives the backup's final path and the fixture's FaultyFileAccess, so a case can plant files
  // and switch on file faults before the download.
  std::function<void(const fs::path& finalPath, FaultyFileAccess& files)> arrange;
  bool saved;
  // The sorted names expected in the folder afterwards, "fw.bin" excluded.
  std::vector<std::string> entriesAfter;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class DownloadFile : public DownloadTest, public ::testing::WithParamInterface<FileCase> {};

void WriteText(const fs::path& path, const std::string& text) {
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // next step reads the file.
  std::ofstream(path, std::ios::binary) << text;
}

void WriteEarlier(const fs::path& finalPath) { WriteText(finalPath, "earlier backup"); }

const FileCase kFileCases[] = {
    {"EarlierBackupReplaced",
     [](const fs::path& finalPath, FaultyFileAccess&) { WriteEarlier(finalPath); },
     true,
     {"fw_backup_1_2_3-52.bin"}},
    {"WritesFailEarlierBackupKept",
     [](const fs::path& finalPath, FaultyFileAccess& files) {
       // With failWrites, failCommit or failRename set, the download must fail and the earlier
       // file keep its text.
       WriteEarlier(finalPath);
       files.failWrites = true;
     },
     false,
     {"fw_backup_1_2_3-52.bin"}},
    {"DataNotOnDiskEarlierBackupKept",
     [](const fs::path& finalPath, FaultyFileAccess& files) {
       WriteEarlier(finalPath);
       files.failCommit = true;
     },
     false,
     {"fw_backup_1_2_3-52.bin"}},
    {"RenameFailsEarlierBackupKept",
     [](const fs::path& finalPath, FaultyFileAccess& files) {
       WriteEarlier(finalPath);
       files.failRename = true;
     },
     false,
     {"fw_backup_1_2_3-52.bin"}},
    {"FolderTakesNoFileAndNoEarlierBackup",
     [](const fs::path&, FaultyFileAccess& files) { files.refuseNewFiles = true; },
     false,
     {}},
    // As opening the earlier file for writing would: it is written in place.
    {"FolderTakesNoFileEarlierBackupWritable",
     [](const fs::path& finalPath, FaultyFileAccess& files) {
       WriteEarlier(finalPath);
       files.refuseNewFiles = true;
     },
     true,
     {"fw_backup_1_2_3-52.bin"}},
    {"EarlierBackupReadOnlyIsKept",
     [](const fs::path& finalPath, FaultyFileAccess& files) {
       WriteEarlier(finalPath);
       // Marking the final path read-only must make the download fail and leave the earlier text.
       files.readOnly.insert(finalPath);
     },
     false,
     {"fw_backup_1_2_3-52.bin"}},
    {"FinalNameIsAFolder",
     [](const fs::path& finalPath, FaultyFileAccess&) {
       // A directory holds the final name; the download fails, and the directory and its file
       // stay.
       fs::create_directory(finalPath);
       WriteText(finalPath / "inside", "kept");
     },
     false,
     {"fw_backup_1_2_3-52.bin"}},
#ifndef _WIN32  // links need a privilege on Windows
    // Someone else's leftovers under the temporary name never block a
    // download, and a link among them is not written through.
    {"StaleTemporaryFilesOfOthers",
     [](const fs::path& finalPath, FaultyFileAccess&) {
       WriteEarlier(finalPath);
       // The temporary name is the final path with ".part" appended.
       fs::path planted = finalPath;
       planted += ".part";
       // The link is created before its target exists, which create_symlink allows; the target is
       // written right after.
       fs::create_symlink(finalPath.parent_path() / "target", planted);
       WriteText(finalPath.parent_path() / "target", "keep");
     },
     true,
     {"fw_backup_1_2_3-52.bin", "fw_backup_1_2_3-52.bin.part", "target"}},
#endif
};

TEST_P(DownloadFile, ReplacesTheEarlierBackupOnlyWhenTheNewOneIsComplete) {
  const FileCase& c = GetParam();
  pagedDevice.SetVersion('4', 1, 2, 3);
  StartWithoutImage(&pagedDevice);
  const fs::path finalPath = folder.Path() / "fw_backup_1_2_3-52.bin";
  // Runs after start, so the fault flags affect only the download.
  c.arrange(finalPath, files);

  Controller().DownloadFirmware();

  EXPECT_EQ(Messages(),
            std::vector<Shown>{Information(c.saved ? "Download success." : "Download failed.")});
  EXPECT_EQ(FolderEntries(), c.entriesAfter);
  if (c.saved) {
    const std::vector<std::uint8_t> file = ReadFileBytes(finalPath);
    // 9 header bytes plus the 0x1E000-byte image area of the paged device.
    ASSERT_EQ(file.size(), 9u + 0x1E000u);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 9), Bytes("vexv1.234"));
  } else if (fs::is_regular_file(finalPath)) {
    EXPECT_EQ(ReadFileBytes(finalPath), Bytes("earlier backup"));
  } else if (fs::is_directory(finalPath)) {
    EXPECT_EQ(ReadFileBytes(finalPath / "inside"), Bytes("kept"));
  }
  // Only the stale-temporary case creates "target"; its text must survive, so the download never
  // wrote through the planted link.
  if (fs::exists(folder.Path() / "target")) {
    EXPECT_EQ(ReadFileBytes(folder.Path() / "target"), Bytes("keep"));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadFile, ::testing::ValuesIn(kFileCases), CaseName());

#ifndef _WIN32  // permission bits as POSIX has them
TEST_F(DownloadTest, TheNewBackupKeepsTheEarlierOnesPermissions) {
  pagedDevice.SetVersion('4', 1, 2, 3);
  StartWithoutImage(&pagedDevice);
  const fs::path finalPath = folder.Path() / "fw_backup_1_2_3-52.bin";
  WriteEarlier(finalPath);
  // Owner read and write plus group read; fs::permissions replaces the earlier file's bits with
  // these.
  const fs::perms kept = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(finalPath, kept);

  Controller().DownloadFirmware();

  EXPECT_EQ(Messages(), std::vector<Shown>{Information("Download success.")});
  // The file now at the final path is the new backup, yet it must carry exactly the earlier file's
  // bits.
  EXPECT_EQ(fs::status(finalPath).permissions(), kept);
}
#endif

}  // namespace
}  // namespace vexo::test
