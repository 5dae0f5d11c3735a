// The tool's records in the update history, and its history command, over
// the emulator in virtual time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "history/history_line.h"
#include "support/host_file_access.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

// The history's file in memory: the bytes a store would hold.
class MemoryHistoryStore final : public HistoryStore {
 public:
  // Counts every call, failing or not. When failing, it sets the problem and stores nothing;
  // otherwise it appends the record as one encoded line ending in '\n', one record per line as the
  // file would hold them.
  bool AppendRecord(const UpdateRecord& record, std::string& problem) override {
    ++appends;
    if (failing) {
      problem = "/state/history.jsonl could not be written: No space left on device";
      return false;
    }
    bytes += EncodeHistoryLine(record) + "\n";
    return true;
  }
  // Hands the whole content to the caller, keeps the same copy in kept, then empties the history.
  // When failing, both bytes and kept stay as they were.
  bool Clear(std::string& cleared, std::string& problem) override {
    if (failing) {
      problem = "/state/history.jsonl.cleared could not be written: No space left on device";
      return false;
    }
    kept = cleared = bytes;
    bytes.clear();
    return true;
  }
  // Copies the bytes out even when unreadable, so only the return value and the problem tell the
  // caller not to use them.
  bool ReadAll(std::string& into, std::string& problem) override {
    if (!readable) problem = "/state/history.jsonl is not a regular file; it was not read";
    into = bytes;
    return readable;
  }
  std::string Location() const override { return "/state/history.jsonl"; }
  std::string ClearedLocation() const override { return "/state/history.jsonl.cleared"; }

  // Parses what has been appended so far, the way the tool reads the history back.
  std::vector<UpdateRecord> Records() const { return ParseHistory(bytes).records; }

  // The history file's content: one encoded record per line, plus whatever a test appends by hand.
  std::string bytes;
  std::string kept;  // the copy of the last Clear
  int appends = 0;
  bool failing = false;
  bool readable = true;
};

class ToolHistoryTest : public ToolTest {
 protected:
  // Points the fixture's history at the in-memory store. The store is already constructed when
  // this body runs, since members are built before it.
  ToolHistoryTest() { history = &store; }

  // Between the cases of a table: every device back from its restart, then
  // gone, and nothing of the last run kept.
  void ClearBus() {
    // 70 s of virtual time lets any device still due back from a restart return. RunDue fires
    // those bus events before the present devices are unplugged.
    time.SleepMs(70000);
    bus.RunDue(time.NowMs());
    for (VirtualDevice& device : devices) {
      if (bus.IsPresent(device)) bus.Unplug(device);
    }
    // Runs the unplugs just queued, so the next case plugs into an empty bus.
    bus.RunDue(time.NowMs());
    // Undoes any return delay the previous case set.
    bus.SetReturnDelayMs(VirtualBus::kDefaultReturnDelayMs);
    // Empties the records and streams and lowers the interrupt flag, so a case sees only its own
    // run.
    store.bytes.clear();
    out.str("");
    err.str("");
    interrupted = false;
  }

  // The result object: the last line of standard output.
  std::string LastLine() const {
    std::string text = out.str();
    // One trailing newline is dropped first. If no other newline remains, rfind gives npos and
    // npos + 1 wraps to 0, so the whole text is returned.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  MemoryHistoryStore store;
};

TEST_F(ToolHistoryTest, AWriteRecordsTheWriteAndTheRestartThatFollows) {
  PlugPaged();
  const auto image = PagedImage();

  ASSERT_EQ(Run({"write", image.string()}), 0) << err.str();

  // A successful write records itself and then the restart it asked for, in that order.
  const std::vector<UpdateRecord> records = store.Records();
  ASSERT_EQ(records.size(), 2u);
  const UpdateRecord& write = records[0];
  EXPECT_EQ(write.procedure, "write");
  EXPECT_EQ(write.frontend, "vexo-fwtool");
  EXPECT_FALSE(write.frontendVersion.empty());
  // The time comes from the fixture's virtual clock, in ISO form with milliseconds and a Z.
  EXPECT_EQ(write.time, "2026-12-17T12:34:56.000Z");
  EXPECT_EQ(write.deviceLocation, "001:001");
  EXPECT_EQ(write.versionOld, "1.0.0(k4)");
  EXPECT_EQ(write.versionNew, "1.2.0(k4)");
  EXPECT_EQ(write.fileName, "paged.bin");
  EXPECT_EQ(write.fileSha256.size(), 64u);
  EXPECT_TRUE(write.success);
  EXPECT_EQ(records[1].procedure, "restart");
  EXPECT_TRUE(records[1].success);
  // A history written without trouble is never mentioned on standard error.
  EXPECT_EQ(err.str().find("history"), std::string::npos);
}

TEST_F(ToolHistoryTest, AFailureKeepsItsWholeOffsetAndAnInterruptionIsMarked) {
  VirtualDevice& device = PlugPaged();
  // The fault hits page index 16 + 130, so the write fails after 130 pages. failureOffset keeps
  // the whole 130 × 512 = 66560 (0x10400), while the message's address shows 0x0400.
  device.AddFault(FaultRule(BootRequest::kWritePage, Fault::kStall, 16 + 130));
  const auto image = PagedImage();
  ASSERT_EQ(Run({"write", image.string()}), 1);
  {
    const std::vector<UpdateRecord> records = store.Records();
    ASSERT_EQ(records.size(), 1u);  // a failed write asks no restart
    EXPECT_FALSE(records[0].success);
    EXPECT_EQ(records[0].message, "Write failed at address 0x0400.");
    EXPECT_EQ(records[0].failureOffset, 130u * 512);
    EXPECT_FALSE(records[0].interrupted);
  }

  // The second run clears the faults and drops the first record, so the single record left is the
  // interrupted one. The interrupt comes 500 ms after the clock's current time.
  device.ClearFaults();
  store.bytes.clear();
  time.At(time.NowMs() + 500, [this] { interrupted = true; });
  Run({"write", image.string()});
  const std::vector<UpdateRecord> records = store.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].success);
  EXPECT_TRUE(records[0].interrupted);
}

// A record's message is what the user was told: after an interruption the
// tool's line about it, never the failures its own stop made the
// procedures see.
TEST_F(ToolHistoryTest, AnInterruptedRecordSaysWhatTheToolSaid) {
  struct Case {
    const char* name;
    std::function<std::vector<std::string>(ToolHistoryTest&)> arrange;
  };
  const Case cases[] = {
      {"WritePartWay",
       [](ToolHistoryTest& t) {
         t.PlugPaged();
         t.time.At(300, [&t] { t.interrupted = true; });
         return std::vector<std::string>{"write", t.PagedImage().string()};
       }},
      {"WriteBeforeItsFirstPage",
       [](ToolHistoryTest& t) {
         t.PlugPaged();
         t.time.At(1, [&t] { t.interrupted = true; });
         return std::vector<std::string>{"write", t.PagedImage().string()};
       }},
      {"VerifyPartWay",
       [](ToolHistoryTest& t) {
         t.PlugPaged();
         t.time.At(300, [&t] { t.interrupted = true; });
         return std::vector<std::string>{"verify", t.PagedImage().string()};
       }},
      {"BackupPartWay",
       [](ToolHistoryTest& t) {
         t.PlugPaged();
         t.time.At(300, [&t] { t.interrupted = true; });
         return std::vector<std::string>{"backup", (t.folder.Path() / "b.bin").string()};
       }},
      {"BlockWriteInItsPlugWait",
       [](ToolHistoryTest& t) {
         t.PlugBlock();
         t.bus.SetReturnDelayMs(60000);
         t.time.At(3000, [&t] { t.interrupted = true; });
         return std::vector<std::string>{"write", t.BlockImage().string()};
       }},
  };
  // All cases share one fixture, so each starts from ClearBus.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBus();
    // arrange plugs the device and schedules the interruption, then returns the command's
    // arguments.
    const std::vector<std::string> arguments = c.arrange(*this);

    ASSERT_EQ(Run(arguments), 6) << err.str();

    const std::vector<UpdateRecord> records = store.Records();
    ASSERT_EQ(records.size(), 1u);
    const UpdateRecord& r = records[0];
    EXPECT_TRUE(r.interrupted);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.starts_with("interrupted")) << r.message;
    // The message is found on standard error behind the tool's name, so the record holds the exact
    // line the user saw.
    EXPECT_EQ(err.str().find("vexo-fwtool: " + r.message + "\n") == std::string::npos, false)
        << err.str();
    // The stop was the tool's own, so no failure offset is recorded and no new version is claimed.
    EXPECT_FALSE(r.failureOffset.has_value());
    EXPECT_EQ(r.versionNew, "");
  }
}

// A restart ends when the device is back, or when the tool stopped waiting
// for it: the record tells which, and its time takes in the wait.
TEST_F(ToolHistoryTest, ARestartIsRecordedWithItsReturn) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::uint64_t returnDelayMs;
    std::optional<std::uint64_t> interruptAfterMs;  // from the run's start
    int status;
    bool success;
    bool interrupted;
    std::uint64_t waitedMs;  // at least
  };
  // NotBackInTime: the device would take 15 s, and a duration of at least 10000 ms shows the tool
  // waited its full time before status 7. InterruptedWhileWaiting ends on the interruption at 3 s
  // with status 6.
  const Case cases[] = {
      {"Back", {"restart"}, 500, std::nullopt, 0, true, false, 500},
      {"NotBackInTime", {"restart"}, 15000, std::nullopt, 7, false, false, 10000},
      {"InterruptedWhileWaiting", {"restart"}, 15000, 3000, 6, false, true, 2500},
      {"AfterAWriteNotBackInTime", {"write", ""}, 15000, std::nullopt, 7, false, false, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearBus();
    PlugPaged();
    bus.SetReturnDelayMs(c.returnDelayMs);
    std::vector<std::string> arguments = c.arguments;
    // The empty placeholder in the write case is replaced by a freshly made image's path.
    if (arguments.size() > 1) arguments[1] = PagedImage().string();
    // Times count from this start, since every ClearBus moves the clock 70 s on.
    const std::uint64_t start = time.NowMs();
    if (c.interruptAfterMs) time.At(start + *c.interruptAfterMs, [this] { interrupted = true; });

    ASSERT_EQ(Run(arguments), c.status) << err.str();

    const std::vector<UpdateRecord> records = store.Records();
    ASSERT_FALSE(records.empty());
    // The restart's record is the last one; after a write it follows the write's own.
    const UpdateRecord& r = records.back();
    EXPECT_EQ(r.procedure, "restart");
    EXPECT_EQ(r.success, c.success);
    EXPECT_EQ(r.interrupted, c.interrupted);
    EXPECT_GE(r.durationMs, c.waitedMs);  // the wait for its return included
    if (c.status != 0) {
      // A failed restart's record message is the very line the user was given.
      EXPECT_NE(err.str().find("vexo-fwtool: " + r.message + "\n"), std::string::npos)
          << r.message << "\n" << err.str();
    }
  }
}

// A block device that refuses its restart and is never unplugged is not
// checked: the record says so, with no version it never ran and no place
// of a failure.
TEST_F(ToolHistoryTest, ABlockWriteWhoseDeviceNeverRestartedRecordsNoNewVersion) {
  // A block device whose restart stalls and that is never unplugged makes the write end with
  // status 7, with no check of its flash.
  PlugBlock().AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));

  ASSERT_EQ(Run({"write", BlockImage().string()}), 7) << err.str();

  EXPECT_EQ(err.str().find("Verify failed"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("so it has not installed the new firmware and the firmware was not "
                           "checked"),
            std::string::npos)
      << err.str();
  const std::vector<UpdateRecord> records = store.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(records[0].success);
  EXPECT_EQ(records[0].versionNew, "");
  EXPECT_FALSE(records[0].failureOffset.has_value());
  EXPECT_NE(err.str().find("vexo-fwtool: " + records[0].message + "\n"), std::string::npos)
      << records[0].message;
}

TEST_F(ToolHistoryTest, VerifyAndBackupAreRecordedAndListed) {
  PlugPaged();
  const auto image = PagedImage();
  // The flash was never written, so verify fails at its first byte: status 1 and failureOffset 0.
  ASSERT_EQ(Run({"verify", image.string()}), 1);
  const auto backup = folder.Path() / "saved.bin";
  ASSERT_EQ(Run({"backup", backup.string()}), 0) << err.str();

  const std::vector<UpdateRecord> records = store.Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].procedure, "verify");
  EXPECT_EQ(records[0].failureOffset, 0u);
  EXPECT_EQ(records[1].procedure, "backup");
  // The record's file name differs from the saved.bin that was given, while fileSize must still
  // match the file on disk.
  EXPECT_EQ(records[1].fileName, "fw_backup_1_0_0-52.bin");
  EXPECT_EQ(records[1].fileSize, std::filesystem::file_size(backup));

  out.str("");
  ASSERT_EQ(Run({"history"}), 0) << err.str();
  const std::string table = out.str();
  EXPECT_NE(table.find("TIME (UTC)"), std::string::npos);
  // The table shows the time without T, milliseconds or Z, then the procedure, location and old
  // version in padded columns.
  EXPECT_NE(table.find("2026-12-17 12:34:56  verify     001:001   1.0.0(k4)"), std::string::npos)
      << table;
  EXPECT_NE(table.find("Verify failed at address 0x0000. (offset 0)"), std::string::npos);
  EXPECT_NE(table.find("backup"), std::string::npos);
}

struct FileFailureCase {
  const char* name;
  void (*fault)(FaultyFileAccess& files);
  const char* reason;  // as the user is told it; null: the system's for a missing folder
};

// Every write through the file access fails with the full disk's text.
void FullDisk(FaultyFileAccess& files) {
  files.failWrites = true;
  files.writeProblem = "No space left on device";
}
// Windows removes no folder while a file in it is open, as the tool's work
// file beside the backup is: there the folder cannot go.
#ifndef _WIN32
void FolderGone(FaultyFileAccess& files) { files.folderGoesOnCreate = true; }
#endif

class ToolBackupFileFailureTest : public ToolHistoryTest,
                                  public ::testing::WithParamInterface<FileFailureCase> {};

// A backup whose file cannot be written failed for that reason, though the
// device answered every request: the user is told so and why, and its
// record says what the user was told, not the download's failure.
TEST_P(ToolBackupFileFailureTest, IsToldAndRecordedWithItsReason) {
  // Wraps the host's file access so only the chosen fault differs. filesInUse points at this
  // local, which outlives the Run below.
  FaultyFileAccess files(HostFileAccess());
  GetParam().fault(files);
  filesInUse = &files;
  PlugPaged();

  ASSERT_EQ(Run({"backup", (folder.Path() / "b.bin").string()}), 1);

  const std::vector<UpdateRecord> records = store.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].procedure, "backup");
  EXPECT_FALSE(records[0].success);
  EXPECT_FALSE(records[0].failureOffset.has_value());
  // With no reason given, the expected text is what the host's own CheckTarget says for a target
  // under a missing folder. The check therefore follows the platform's wording instead of fixing
  // it here.
  const std::string reason =
      GetParam().reason != nullptr
          ? GetParam().reason
          : HostFileAccess().CheckTarget(folder.Path() / "gone" / "b.bin").reason;
  ASSERT_FALSE(reason.empty());
  // The record says the flash was read and only the file failed, ending in the reason the user was
  // told.
  EXPECT_THAT(records[0].message,
              ::testing::AllOf(::testing::StartsWith("the flash was read, but the backup could "
                                                     "not be written in "),
                               ::testing::EndsWith(": " + reason)));
  EXPECT_THAT(err.str(), ::testing::HasSubstr("vexo-fwtool: " + records[0].message + "\n"));
}

const FileFailureCase kFileFailureCases[] = {
    {"FullDisk", &FullDisk, "No space left on device"},
#ifndef _WIN32
    {"FolderGone", &FolderGone, nullptr},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolBackupFileFailureTest, ::testing::ValuesIn(kFileFailureCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Every row lines up, whatever the length of its names: a record that
// names its device by a long interface path, a file with a long name.
TEST_F(ToolHistoryTest, TheTableColumnsFitTheirContents) {
  // Two records whose names differ much in length. The second adds a long device path, a long file
  // name and a failure.
  UpdateRecord record;
  record.time = "2026-12-17T10:00:00.000Z";
  record.procedure = "write";
  record.success = true;
  record.versionOld = "1.0.0(k4)";
  record.fileName = "fw.bin";
  store.Append(record);
  record.devicePath =
      "\\\\?\\usb#vid_0a4a&pid_6a02#5&2c1b3f4a&0&3#{fdd1052e-7e3f-4b31-b0bd-acf3709c581d}";
  record.fileName = "a-firmware-image-with-a-long-name-1.2.0.bin";
  record.procedure = "verify";
  record.success = false;
  store.Append(record);

  ASSERT_EQ(Run({"history"}), 0) << err.str();
  // Collects each line's result column: "RESULT" in the header, the text after "  ok" in a good
  // row, and "FAILED" in a failed one. All three must be equal.
  std::vector<std::size_t> resultColumn;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find("RESULT");
    // On a failed row, find("  ok") may give npos, and npos + 2 wraps to 1. The FAILED check on
    // the next line then overwrites that value.
    if (at == std::string::npos) at = line.find("  ok") + 2;
    if (line.find("FAILED") != std::string::npos) at = line.find("FAILED");
    resultColumn.push_back(at);
  }
  ASSERT_EQ(resultColumn.size(), 3u) << out.str();
  EXPECT_EQ(resultColumn[1], resultColumn[0]) << out.str();
  EXPECT_EQ(resultColumn[2], resultColumn[0]) << out.str();
}

// The history touches no device: it is shown while a window holds them.
TEST_F(ToolHistoryTest, IsShownBesideAWindow) {
  UpdateRecord record;
  record.time = "2026-12-17T10:00:00.000Z";
  record.procedure = "write";
  record.frontend = "vexo-updater";
  record.success = true;
  store.Append(record);
  // Instance number 2 stands for a window holding the devices; history touches none and still runs
  // without a word on standard error.
  instanceNumber = 2;

  ASSERT_EQ(Run({"history"}), 0) << err.str();
  EXPECT_NE(out.str().find("2026-12-17 10:00:00  write"), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "");
}

TEST_F(ToolHistoryTest, JsonGivesTheRecordsAsTheFileHasThem) {
  PlugPaged();
  ASSERT_EQ(Run({"verify", PagedImage().string()}), 1);
  // A damaged line is appended after the verify's record. It is counted in skipped, not shown.
  store.bytes += "{\"time\":\"damaged\n";

  out.str("");
  ASSERT_EQ(Run({"history", "--json"}), 0);
  // The first line of the file, the verify's record, must appear byte for byte in records.
  const std::string line = store.bytes.substr(0, store.bytes.find('\n'));
  EXPECT_EQ(LastLine(), "{\"command\":\"history\",\"file\":\"/state/history.jsonl\",\"records\":[" +
                            line +
                            "],\"skipped\":1,\"status\":0,\"ok\":true,\"messages\":[],"
                            "\"errors\":[]}");
}

TEST_F(ToolHistoryTest, DeviceAndLastChooseTheRecords) {
  UpdateRecord record;
  record.time = "2026-12-17T10:00:00.000Z";
  record.procedure = "verify";
  record.success = true;
  // Each call changes the shared record's device fields and message in place before appending it,
  // so n1 to n4 tell the records apart.
  const auto add = [&](const char* location, const char* port, const char* serial, int n) {
    record.deviceLocation = location;
    record.devicePort = port;
    record.deviceSerial = serial;
    record.message = "n" + std::to_string(n);
    store.Append(record);
  };
  add("001:004", "1-2", "A1", 1);
  add("001:005", "1-3", "B2", 2);
  add("001:006", "1-2", "A1", 3);
  add("001:007", "1-2", "A1", 4);

  struct Case {
    std::vector<std::string> arguments;
    std::string expected;  // the records' messages
  };
  // --device matches a port path (1-2), a serial (A1, B2) or a location (001:006). --last keeps
  // the newest N after that filter, and options may come before the command.
  const Case cases[] = {
      {{"history"}, "n1 n2 n3 n4"},
      {{"history", "--last", "2"}, "n3 n4"},
      {{"history", "--last=0"}, ""},
      {{"history", "--device", "1-2"}, "n1 n3 n4"},
      {{"history", "-d", "B2"}, "n2"},
      {{"history", "--device=001:006"}, "n3"},
      {{"history", "--device", "A1", "--last", "1"}, "n4"},
      {{"--device", "1-2", "history"}, "n1 n3 n4"},
      {{"history", "-d", "none"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--json");
    out.str("");
    ASSERT_EQ(Run(arguments), 0) << err.str();
    std::string found;
    // 11 is the length of "message":" so at lands on the message's first character, and each
    // message ends at the next quote.
    for (std::size_t at = 0; (at = LastLine().find("\"message\":\"", at)) != std::string::npos;) {
      at += 11;
      found += (found.empty() ? "" : " ") + LastLine().substr(at, LastLine().find('"', at) - at);
    }
    EXPECT_EQ(found, c.expected) << c.arguments.back();
  }
}

TEST_F(ToolHistoryTest, UsageErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"history", "--last"}, "--last needs N"},
      {{"history", "--last", "two"}, "--last wants a number of records, not \"two\""},
      {{"list", "--last", "2"}, "--last applies to history only"},
      {{"history", "-d", "1:"}, "--device wants BUS:ADDR (for example 001:004), a port path"},
      {{"history", "-d", "1-1", "-d", "1-2"}, "history takes one device at most"},
      {{"history", "extra"}, "wrong number of arguments for history"},
  };
  for (const auto& [arguments, error] : cases) {
    err.str("");
    // Every malformed history or --last use is a usage error with status 2 and its own sentence.
    EXPECT_EQ(Run(arguments), 2);
    EXPECT_NE(err.str().find(error), std::string::npos) << err.str();
  }
}

TEST_F(ToolHistoryTest, AHistoryThatCannotBeReadIsSaid) {
  // A history that exists but cannot be read gives status 2 and the store's problem, said once.
  store.readable = false;
  EXPECT_EQ(Run({"history"}), 2);
  EXPECT_EQ(err.str(),
            "vexo-fwtool: the update history could not be read: /state/history.jsonl is not a "
            "regular file; it was not read\n");
  // With no history store at all, history gives status 1 instead.
  history = nullptr;
  err.str("");
  EXPECT_EQ(Run({"history"}), 1);
}

// A tool of its own, for comparing two runs.
struct SeparateTool final : ToolTest {
  // Each instance has its own folder, store, bus and streams, so two complete runs can be made in
  // one test and compared.
  SeparateTool() { history = &store; }
  void TestBody() override {}
  MemoryHistoryStore store;
};

// The same run with a history that takes nothing: the same status and
// output; standard error says it once.
TEST(ToolHistoryFailureTest, AnUnwritableHistoryChangesNoOutcome) {
  SeparateTool kept;
  kept.PlugPaged();
  ASSERT_EQ(kept.Run({"write", kept.PagedImage().string(), "--json"}), 0);

  SeparateTool lost;
  // The second run's store refuses every record.
  lost.store.failing = true;
  lost.PlugPaged();
  ASSERT_EQ(lost.Run({"write", lost.PagedImage().string(), "--json"}), 0);

  // Each in a folder of its own.
  const auto same = [](const SeparateTool& tool, std::string text) {
    // Each tool has its own folder, so both the JSON-escaped form of its path and the raw form are
    // replaced by FOLDER before the outputs are compared.
    std::string folder = tool.folder.Path().string();
    std::string escaped;  // as JSON writes it (Windows' backslashes doubled)
    for (const char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    for (const std::string& name : {escaped, folder}) {
      for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
        text.replace(at, name.size(), "FOLDER");
      }
    }
    return text;
  };
  // Both records were still offered, the write's and the restart's, though neither was kept.
  EXPECT_EQ(lost.store.appends, 2);  // the write and the restart
  EXPECT_EQ(same(lost, lost.out.str()), same(kept, kept.out.str()));
  const std::string told =
      "vexo-fwtool: the update history could not be written to /state/history.jsonl: "
      "/state/history.jsonl could not be written: No space left on device; the procedures went "
      "on without it\n";
  std::string errWithout = lost.err.str();
  ASSERT_NE(errWithout.find(told), std::string::npos);
  // Removes the single warning; what remains must equal the run whose history worked.
  errWithout.erase(errWithout.find(told), told.size());
  EXPECT_EQ(errWithout, kept.err.str());  // told once, and nothing else changes
}

// history --clear empties the history into a kept copy, says where, and
// says why when it cannot.
TEST_F(ToolHistoryTest, ClearKeepsTheRecordsInACopyAndSaysWhere) {
  PlugPaged();
  ASSERT_EQ(Run({"write", PagedImage().string()}), 0) << err.str();
  // The write's two records, to be compared with the copy Clear keeps.
  const std::string before = store.bytes;
  out.str("");

  EXPECT_EQ(Run({"history", "--clear"}), 0) << err.str();
  EXPECT_EQ(out.str(),
            "Cleared 2 records from the update history; they are kept in "
            "/state/history.jsonl.cleared until the next clear.\n");
  EXPECT_EQ(store.kept, before);
  out.str("");
  EXPECT_EQ(Run({"history"}), 0);
  EXPECT_THAT(out.str(), ::testing::StartsWith("No procedures recorded"));

  // --clear with --last is refused as usage, status 2. A store that cannot keep the copy gives
  // status 1 and says why.
  EXPECT_EQ(Run({"history", "--clear", "--last", "2"}), 2);
  store.failing = true;
  EXPECT_EQ(Run({"history", "--clear"}), 1);
  EXPECT_THAT(err.str(), ::testing::HasSubstr(
                             "the update history could not be cleared: "
                             "/state/history.jsonl.cleared could not be written: No space left"));
}

}  // namespace
}  // namespace vexo::test
