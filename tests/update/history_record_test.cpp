// The update history's records of the procedures the controller starts, in
// virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/boot_requests.h"
#include "history/history_line.h"
#include "image/sha256.h"
#include "support/memory_history.h"
#include "update/procedure_fixture.h"

namespace vexo::test {
namespace {

// Base for the fixture's wall clock in milliseconds; wallClockMs adds the loop's virtual time to
// it, so the expected record time is UtcTimeText of this plus loop.Now() when the procedure
// starts.
constexpr std::int64_t kWallClockStart = 1797510896000;  // 2026-12-17T12:34:56.000Z

std::string Sha256OfBytes(const std::vector<std::uint8_t>& bytes) {
  // Hashes the whole buffer at once, so a record's fileSha256 can be compared with the bytes read
  // back from disk.
  Sha256 digest;
  digest.Update(bytes);
  return digest.FinishHex();
}

// Fixture that routes the controller's history ports to an in-memory history and to callbacks that
// count and record what the controller asks.
class HistoryRecordTest : public ProcedureTest {
 protected:
  HistoryRecordTest() {
    // Designated initializers must keep the member order of HistoryPorts. The ports are set in the
    // constructor, so they are in place before a test starts the controller.
    ports.history = HistoryPorts{
        .history = &history,
        .frontend = "test-frontend",
        .frontendVersion = "9.8.7.6",
        .wallClockMs = [this] { return kWallClockStart + static_cast<std::int64_t>(loop.Now()); },
        .selectorOf =
            [this](const std::string& path, std::uint32_t) {
              // Each lookup appends its path, so a test can check that the selector was asked
              // once, for the record's device.
              selectorPaths.push_back(path);
              return DeviceSelector{"001:004", "1-2.3", "SN42"};
            },
        .interrupted = [this] { return interrupted; },
        .onAppendFailed = [this] { ++appendFailuresTold; },
    };
  }

  const UpdateRecord& OnlyRecord() {
    // Non-fatal; if there is no record, at(0) throws, so the test fails instead of reading past
    // the end.
    EXPECT_EQ(history.records.size(), 1u);
    return history.records.at(0);
  }
  // Hashes the image file the controller loaded, for comparison with fileSha256.
  std::string ImageFileSha256() { return Sha256OfBytes(ReadFileBytes(folder.Path() / "fw.bin")); }

  MemoryHistory history;
  std::vector<std::string> selectorPaths;
  // Read by the interrupted port; a test sets it to have the procedure's record marked as
  // interrupted.
  bool interrupted = false;
  // Counts onAppendFailed calls; tests expect 1 however many appends fail.
  int appendFailuresTold = 0;
};

TEST_F(HistoryRecordTest, PagedWriteRecordsEveryField) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  const std::uint64_t start = loop.Now();
  // Answers the closing question No at once, with no callback.
  view.ScriptAnswer({MessageAnswer::kNo, 0, {}});

  Controller().OnWriteFirmware();

  const UpdateRecord& r = OnlyRecord();
  // The time is taken when the write begins, not when it ends.
  EXPECT_EQ(r.time, UtcTimeText(kWallClockStart + static_cast<std::int64_t>(start)));
  EXPECT_EQ(r.durationMs, 240u * 10);  // the 10 ms before each page
  EXPECT_EQ(r.frontend, "test-frontend");
  EXPECT_EQ(r.frontendVersion, "9.8.7.6");
  EXPECT_EQ(r.procedure, "write");
  // The interface path of the device the write ran on; the same path is the only one passed to
  // selectorOf.
  EXPECT_EQ(r.devicePath, Controller().GetCurrentDevice()->GetInterfacePath());
  EXPECT_EQ(selectorPaths, std::vector<std::string>{r.devicePath});
  EXPECT_EQ(r.deviceLocation, "001:004");
  EXPECT_EQ(r.devicePort, "1-2.3");
  EXPECT_EQ(r.deviceSerial, "SN42");
  EXPECT_EQ(r.deviceKind, "paged");
  EXPECT_EQ(r.layout, Controller().GetFlashGeometry());
  EXPECT_EQ(r.variant, "4");
  // The version the paged device reports before the write, in the k-plus-variant form.
  EXPECT_EQ(r.versionOld, "1.0.0(k4)");
  // The image's version: this emulated device goes on reporting its old one.
  EXPECT_EQ(r.versionNew, "1.2.3(k4)");
  EXPECT_EQ(r.fileName, "fw.bin");
  EXPECT_EQ(r.fileSize, kLargeImageFileSize);
  EXPECT_EQ(r.fileSha256, ImageFileSha256());
  EXPECT_TRUE(r.success);
  // The text of the closing question is stored as the record's message.
  EXPECT_EQ(r.message, "Update successful.\r\nQuit Firmware Updater now ?");
  EXPECT_EQ(r.failureOffset, std::nullopt);
  EXPECT_FALSE(r.interrupted);
}

// A Yes ends the dialog through the exit, whose restart is a procedure of
// its own: recorded after the write that asked, as they began.
TEST_F(HistoryRecordTest, YesAfterAWriteRecordsTheWriteThenTheRestart) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  // Yes makes the controller end the dialog, which restarts the device as a procedure of its own.
  view.ScriptAnswer({MessageAnswer::kYes, 0, {}});

  Controller().OnWriteFirmware();

  ASSERT_EQ(history.records.size(), 2u);
  const UpdateRecord& write = history.records[0];
  const UpdateRecord& restart = history.records[1];
  EXPECT_EQ(write.procedure, "write");
  EXPECT_TRUE(write.success);
  EXPECT_EQ(write.versionNew, "1.2.3(k4)");  // the image's: the device restarts before it tells
  EXPECT_EQ(restart.procedure, "restart");
  EXPECT_TRUE(restart.success);
  EXPECT_EQ(restart.versionOld, "1.0.0(k4)");
  // The restart has no message and no file, unlike the write.
  EXPECT_EQ(restart.message, "");
  EXPECT_EQ(restart.fileName, "");
  // The time texts are compared as strings; the restart's must not come before the write's.
  EXPECT_LE(write.time, restart.time);
}

// The outcome is known before the closing question: the record is written
// then, timed without the user's answer, whatever the answer and however
// long it takes (a process that ends at the question has its record).
struct QuestionCase {
  const char* name;
  // True runs on the block device with the small image, false on the paged device with the large
  // one.
  bool block;
  MessageAnswer answer;
};

class HistoryBeforeTheQuestion : public HistoryRecordTest,
                                 public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(HistoryBeforeTheQuestion, WriteIsRecordedBeforeTheAnswer) {
  const QuestionCase c = GetParam();
  // The block device is set to variant '4', version 1.0.0, so the variant '4' image is accepted.
  if (c.block) blockDevice.SetVersion('4', 1, 0, 0);
  StartWithImage(c.block ? &blockDevice : &pagedDevice, '4',
                 c.block ? kSmallImageFileSize : kLargeImageFileSize);
  const std::uint64_t start = loop.Now();
  std::size_t recordsAtQuestion = 0;
  std::uint64_t questionAt = 0;
  // The answer is scripted to take 30000 ms; the callback runs while the question is shown and
  // captures the record count and the virtual time.
  view.ScriptAnswer({c.answer, 30000, [&] {
                       recordsAtQuestion = history.records.size();
                       questionAt = loop.Now();
                     }});

  Controller().OnWriteFirmware();

  // Yes adds a restart record after the write, so at least one record is required, not exactly
  // one.
  ASSERT_GE(history.records.size(), 1u);
  const UpdateRecord& write = history.records[0];
  EXPECT_EQ(write.procedure, "write");
  EXPECT_EQ(recordsAtQuestion, 1u);
  EXPECT_TRUE(write.success);
  // The duration ends no later than the question, so the 30 s answer is never counted in it.
  EXPECT_LE(write.durationMs, questionAt - start);
  // An rfind at position 0 tests for the prefix; it accepts the paged and the block success texts
  // alike.
  EXPECT_EQ(write.message.rfind("Update ", 0), 0u) << write.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryBeforeTheQuestion,
                         ::testing::Values(QuestionCase{"PagedNo", false, MessageAnswer::kNo},
                                           QuestionCase{"PagedYes", false, MessageAnswer::kYes},
                                           QuestionCase{"BlockNo", true, MessageAnswer::kNo}),
                         [](const auto& test) { return std::string(test.param.name); });

struct FailureCase {
  const char* name;
  // The page that fails; the record's offset is (failingIndex - 16) * 512.
  std::uint16_t failingIndex;  // device page index 16 is image offset 0
  Fault fault;
  const char* message;
  std::uint32_t offset;
  bool deviceStays;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class HistoryWriteFailure : public HistoryRecordTest,
                            public ::testing::WithParamInterface<FailureCase> {};

// 128 * 512 = 0x10000 shows as 0x0000, and 239 * 512 = 0x1DE00 shows as 0xDE00. Page 4 gives 0x800
// in both the message and the record.
const FailureCase kWriteFailures[] = {
    // The message keeps 16 bits of the place; the record the whole offset.
    {"WriteFailsAt0x10000", 16 + 128, Fault::kStall, "Write failed at address 0x0000.", 0x10000,
     true},
    {"ReadBackDiffersAt0x1DE00", 16 + 239, Fault::kCorrupt, "Verify failed at address 0xDE00.",
     0x1DE00, true},
    {"UnpluggedMidWrite", 20, Fault::kVanish, "Write failed at address 0x0800.", 0x800, false},
};

TEST_P(HistoryWriteFailure, RecordsTheMessageAndTheWholeOffset) {
  const FailureCase& c = GetParam();
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  // Captured before the write, since a vanishing device leaves no current device to ask
  // afterwards.
  const std::string path = Controller().GetCurrentDevice()->GetInterfacePath();
  pagedDevice.AddFault(FaultRule(BootRequest::kWritePage, c.fault, c.failingIndex));

  Controller().OnWriteFirmware();

  EXPECT_EQ(Controller().GetCurrentDevice() != nullptr, c.deviceStays);
  const UpdateRecord& r = OnlyRecord();
  EXPECT_EQ(r.procedure, "write");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, c.message);
  EXPECT_EQ(r.failureOffset, c.offset);
  EXPECT_EQ(r.devicePath, path);  // where it was, also once it has gone
  EXPECT_EQ(r.versionOld, "1.0.0(k4)");
  // A failed write records no new version.
  EXPECT_EQ(r.versionNew, "");
  EXPECT_EQ(r.fileSha256, ImageFileSha256());
  EXPECT_FALSE(r.interrupted);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryWriteFailure, ::testing::ValuesIn(kWriteFailures),
                         CaseName());

TEST_F(HistoryRecordTest, InterruptionIsMarked) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  pagedDevice.AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 16 + 3));
  interrupted = true;  // as the tool's interrupt makes every request fail

  Controller().OnWriteFirmware();

  const UpdateRecord& r = OnlyRecord();
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.interrupted);
  // The stall is at image page 3, so the offset is 3 * 512 = 1536.
  EXPECT_EQ(r.failureOffset, 3u * 512);
}

TEST_F(HistoryRecordTest, BlockWriteRecordsItsClosingQuestionAndTheBlocksPlace) {
  blockDevice.SetVersion('4', 1, 0, 0);
  StartWithImage(&blockDevice, '4', kSmallImageFileSize);
  // The block write asks its own closing question, answered No here.
  view.ScriptAnswer({MessageAnswer::kNo, 0, {}});

  Controller().OnWriteFirmware();

  const UpdateRecord& good = OnlyRecord();
  EXPECT_TRUE(good.success);
  EXPECT_EQ(good.deviceKind, "block");
  EXPECT_EQ(good.layout.pageSize, 4096u);
  // The block success text names the version, unlike the paged one.
  EXPECT_EQ(good.message, "Update to 1.0.0(k4) successful.\r\nQuit Firmware Updater now ?");
  EXPECT_GT(good.durationMs, 1000u);  // the re-plug pause

  // Block 3 of the image read back wrong: its place is 3 * 4096.
  blockDevice.AddFault(FaultRule(BootRequest::kReadPage, Fault::kCorrupt, 8 + 3));
  // Second write on the same controller; its record is appended after the first.
  Controller().OnWriteFirmware();
  ASSERT_EQ(history.records.size(), 2u);
  const UpdateRecord& bad = history.records[1];
  EXPECT_FALSE(bad.success);
  // Block failures name the block number, not an address.
  EXPECT_EQ(bad.message, "Verify failed at block 3");
  EXPECT_EQ(bad.failureOffset, 3u * 4096);
}

TEST_F(HistoryRecordTest, VerifyRecordsSuccessAndTheFailingByte) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  Controller().OnVerifyFirmware();  // the flash does not hold the image

  ASSERT_EQ(history.records.size(), 1u);
  const UpdateRecord& failed = history.records[0];
  EXPECT_EQ(failed.procedure, "verify");
  EXPECT_FALSE(failed.success);
  EXPECT_EQ(failed.message, "Verify failed at address 0x0000.");
  EXPECT_EQ(failed.failureOffset, 0u);
  EXPECT_EQ(failed.fileName, "fw.bin");
  // Verify stops at the first page that differs, page 0, so the record's offset is 0.
  EXPECT_EQ(failed.durationMs, 20u);  // one read

  // Puts the image into flash from index 16, so only the injected fault can make the next verify
  // fail.
  pagedDevice.WriteFlash(16, ImageBytes(0x1E000));
  pagedDevice.AddFault(FaultRule(BootRequest::kReadPage, Fault::kCorrupt, 16 + 130));
  Controller().OnVerifyFirmware();
  ASSERT_EQ(history.records.size(), 2u);
  // 130 * 512 = 0x10400; the message keeps 0x0400 and the record keeps the whole offset.
  EXPECT_EQ(history.records[1].failureOffset, 130u * 512);
  EXPECT_EQ(history.records[1].message, "Verify failed at address 0x0400.");

  pagedDevice.ClearFaults();
  Controller().OnVerifyFirmware();
  ASSERT_EQ(history.records.size(), 3u);
  EXPECT_TRUE(history.records[2].success);
  EXPECT_EQ(history.records[2].message, "Verify success.");
  // Verify records no new version even on success.
  EXPECT_EQ(history.records[2].versionNew, "");
}

TEST_F(HistoryRecordTest, BackupRecordsTheFileWritten) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);

  Controller().OnDownload();

  const UpdateRecord& r = OnlyRecord();
  EXPECT_EQ(r.procedure, "backup");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.message, "Download success.");
  // The name carries the version the device reports (1.0.0), not the image's 1.2.3.
  EXPECT_EQ(r.fileName, "fw_backup_1_0_0-52.bin");
  const std::vector<std::uint8_t> written = ReadFileBytes(folder.Path() / r.fileName);
  // Size and hash come from the file actually written, header included.
  EXPECT_EQ(r.fileSize, written.size());
  EXPECT_EQ(r.fileSha256, Sha256OfBytes(written));
}

TEST_F(HistoryRecordTest, FailedBackupNamesNoFile) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  // A stall at image page 7 makes the download fail partway.
  pagedDevice.AddFault(FaultRule(BootRequest::kReadPage, Fault::kStall, 16 + 7));

  Controller().OnDownload();

  const UpdateRecord& r = OnlyRecord();
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.message, "Download failed.");
  EXPECT_EQ(r.fileName, "");
  // A failed backup records neither a file name nor a size.
  EXPECT_EQ(r.fileSize, std::nullopt);
}

// The service chord runs the download in the verify's place: one record,
// of the download.
TEST_F(HistoryRecordTest, ServiceChordRecordsTheBackupInsteadOfTheVerify) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  // The chord is typed before the verify command, which then runs the download instead.
  for (char key : {'D', 'U', 'M', 'P'}) keys.Press(key);

  Controller().OnVerifyFirmware();

  const UpdateRecord& r = OnlyRecord();
  EXPECT_EQ(r.procedure, "backup");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.fileName, "fw_backup_1_0_0-52.bin");
}

TEST_F(HistoryRecordTest, RefusedRestartUnpluggedByHandIsARestart) {
  // Added before start, so the refused restart request applies when the exit runs.
  pagedDevice.AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  const std::uint64_t start = loop.Now();
  // The device is pulled by hand 4200 ms after start; the record counts that as a successful
  // restart lasting 4200 ms.
  busOnLoop.UnplugAt(start + 4200, pagedDevice);

  Controller().ExitUpdater();

  const UpdateRecord& r = OnlyRecord();
  EXPECT_EQ(r.procedure, "restart");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.durationMs, 4200u);
}

TEST_F(HistoryRecordTest, NothingIsRecordedWithoutADevice) {
  StartWithImage(nullptr, '4', kSmallImageFileSize);
  Controller().OnWriteFirmware();
  Controller().OnVerifyFirmware();
  Controller().OnDownload();
  Controller().ExitUpdater();
  // appends counts every attempt, so none of the four commands even tried to write a record.
  EXPECT_EQ(history.appends, 0);
}

// A history that cannot be written: the same messages, the same flash, the
// same outcome; the front end is told once.
TEST_F(HistoryRecordTest, AnUnwritableHistoryChangesNothing) {
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  pagedDevice.AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 16 + 9));
  // Every append fails from here on.
  history.failing = true;

  Controller().OnWriteFirmware();
  Controller().OnVerifyFirmware();

  // 0x1200 is 9 * 512, the stalled page. The verify fails at the same place because pages from 9
  // on were never written.
  EXPECT_EQ(Messages(), (std::vector<Shown>{Warning("Write failed at address 0x1200."),
                                            Warning("Verify failed at address 0x1200.")}));
  // Both procedures still tried to append.
  EXPECT_EQ(history.appends, 2);
  EXPECT_EQ(appendFailuresTold, 1);
  EXPECT_TRUE(Controller().GetCurrentDevice() != nullptr);
  // The write is not left busy because its record could not be stored.
  EXPECT_FALSE(Controller().IsWriteBusy());
}

// The window's appends never wait for another updater's lock: a record the
// history did not take is kept and goes first at the next append, in the
// order the procedures began; the front end is told once; a record still
// kept when the window ends is tried once more.
TEST_F(HistoryRecordTest, TheWindowKeepsARecordTheHistoryRefusedForTheNextAppend) {
  // Turns on keeping refused records for a later append.
  ports.history.retryUnwritten = true;
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);

  history.failing = true;  // another updater holds the lock
  Controller().OnVerifyFirmware();
  Controller().OnWriteFirmware();  // its closing question answered No
  // Both records were refused, and only one failure was reported.
  EXPECT_TRUE(history.records.empty());
  EXPECT_EQ(appendFailuresTold, 1);
  history.failing = false;
  // This append first writes the two kept records, then its own.
  Controller().OnVerifyFirmware();

  std::vector<std::string> procedures;
  for (const UpdateRecord& r : history.records) procedures.push_back(r.procedure);
  EXPECT_EQ(procedures, (std::vector<std::string>{"verify", "write", "verify"}));
  // Kept records go in the order the procedures began, so times are nondecreasing.
  EXPECT_TRUE(std::is_sorted(history.records.begin(), history.records.end(),
                             [](const auto& a, const auto& b) { return a.time < b.time; }));

  history.failing = true;
  Controller().OnVerifyFirmware();
  history.failing = false;
  // Ending the controller tries the kept verify once more; it succeeds and no new failure is
  // reported.
  EndController();
  ASSERT_EQ(history.records.size(), 4u);
  EXPECT_EQ(history.records[3].procedure, "verify");
  EXPECT_EQ(appendFailuresTold, 1);
}

// A history that stays locked keeps a few records, not all: the oldest go.
TEST_F(HistoryRecordTest, TheWindowKeepsOnlyTheNewestOfManyRefusedRecords) {
  ports.history.retryUnwritten = true;
  StartWithImage(&pagedDevice, '4', kLargeImageFileSize);
  history.failing = true;
  std::vector<std::string> times;
  // 20 refused verifies 1000 ms apart, so each record's time text is distinct.
  for (int verify = 0; verify < 20; ++verify) {
    // Each record's expected time is the wall clock when its verify starts.
    times.push_back(UtcTimeText(kWallClockStart + static_cast<std::int64_t>(loop.Now())));
    Controller().OnVerifyFirmware();
    loop.RunFor(1000);
  }
  history.failing = false;
  // Ending the controller retries whatever is still kept.
  EndController();

  std::vector<std::string> kept;
  for (const UpdateRecord& r : history.records) kept.push_back(r.time);
  ASSERT_FALSE(kept.empty());
  ASSERT_LT(kept.size(), times.size());
  // The kept records must be exactly the newest N times, in order, with the oldest dropped.
  EXPECT_EQ(kept, std::vector<std::string>(times.end() - static_cast<std::ptrdiff_t>(kept.size()),
                                           times.end()));
}

}  // namespace
}  // namespace vexo::test
