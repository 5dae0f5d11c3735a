// The user interrupts (Ctrl-C, a terminate or hang-up signal) at each point
// of a run: the tool says what the device really holds, shows none of the
// failures that the interruption itself caused, and exits 6, with one JSON
// object at the end under --json.
#include <gmock/gmock.h>

#include <sstream>

#include "device/boot_requests.h"
#include "device/driver_functions.h"
#include "support/image_files.h"
#include "tool_fixture.h"

namespace vexo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::EndsWith;
using ::testing::StartsWith;
using ::testing::Not;

// The driver under the tool, raising the interruption once `count` control
// transfers have been answered (of one request and direction, when given):
// the one after it is the first refused.
class InterruptingDriver final : public DriverPort {
 public:
  // Whether a call to the driver counts (its code and input).
  using Counts = std::function<bool(std::uint32_t, const std::uint8_t*, std::uint32_t)>;
  // A count of 1 sets the flag on the first counted call. Without a predicate, each control
  // transfer counts.
  InterruptingDriver(ToolTest& t, int count, Counts counts = IsControlTransfer)
      : t_(t), left_(count), counts_(std::move(counts)) {}
  // Only the driver code decides; the buffer and its size are ignored.
  static bool IsControlTransfer(std::uint32_t code, const std::uint8_t*, std::uint32_t) {
    return code == DriverCode(driver_function::kControlTransfer);
  }
  DriverHandle OpenChannel(const std::string& name) override { return t_.driver.OpenChannel(name); }
  bool IoControl(DriverHandle handle, std::uint32_t code, std::uint8_t* buffer,
                 std::uint32_t inputSize, std::uint32_t outputSize,
                 std::uint32_t& bytesReturned) override {
    // The real driver answers first, so the counted transfer itself completes normally. Only calls
    // after it meet the raised interruption.
    const bool ok = t_.driver.IoControl(handle, code, buffer, inputSize, outputSize, bytesReturned);
    // left_ drops only on calls that count, and the flag is set on the one that brings it to zero.
    // Later counted calls push it below zero, so the flag is set once.
    if (counts_(code, buffer, inputSize) && --left_ == 0) t_.interrupted = true;
    // The real driver's result is passed back unchanged, so the wrapper adds no failure of its
    // own.
    return ok;
  }
  bool LastOpenDenied() const override { return t_.driver.LastOpenDenied(); }
  void CloseChannel(DriverHandle handle) override { t_.driver.CloseChannel(handle); }

 private:
  // Refers to the fixture, which owns this driver through `interrupting` and so outlives it.
  ToolTest& t_;
  // Counted calls still to be answered before the interruption is raised.
  int left_;
  Counts counts_;
};

// Declared ahead so that each case's `arrange` can take the fixture by reference.
class ToolInterruptionTest;

// One row of the parameterised tests below. The name becomes the test's suffix, so each name must
// be unique.
struct InterruptionCase {
  const char* name;
  // Sets the devices up and when the interruption comes; answers the arguments.
  std::function<std::vector<std::string>(ToolInterruptionTest&)> arrange;
  // Text that must appear somewhere on standard error.
  const char* says;
  const char* json;  // the "interrupted" object, or the start of it
  // Whether any page write must have reached any device.
  bool flashWritten;
};

class ToolInterruptionTest : public ToolTest,
                             public ::testing::WithParamInterface<InterruptionCase> {
 public:
  // The flag is raised by the fixture's virtual time once it reaches `ms`, wherever the run then
  // is.
  void InterruptAt(std::uint64_t ms) {
    time.At(ms, [this] { interrupted = true; });
  }
  void InterruptAfterTransfers(int count) {
    // The wrapper forwards every call to the fixture's own driver, so the devices see the same
    // traffic; only the interruption flag differs.
    interrupting = std::make_unique<InterruptingDriver>(*this, count);
    driverInUse = interrupting.get();
  }
  // Once the device has answered the `count`th request of its kind.
  void InterruptAfter(std::uint8_t request, bool in, int count) {
    InterruptAfterCalls(count, [request, in](std::uint32_t code, const std::uint8_t* buffer,
                                             std::uint32_t size) {
      // The setup packet's second byte is the request and the top bit of its first byte the
      // direction (set for IN). For example, (kBootRequestPage, false, 1) counts only page
      // requests sent to the device.
      return InterruptingDriver::IsControlTransfer(code, buffer, size) && size >= 2 &&
             buffer[1] == request && ((buffer[0] & 0x80) != 0) == in;
    });
  }
  // Any predicate over code, buffer and input size can choose which calls count.
  void InterruptAfterCalls(int count, InterruptingDriver::Counts counts) {
    interrupting = std::make_unique<InterruptingDriver>(*this, count, std::move(counts));
    driverInUse = interrupting.get();
  }
  std::size_t WorkFoldersLeft() const {
    std::size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      // Counts each scratch folder left behind by its name's prefix. The tests expect none, even
      // after an interruption.
      if (entry.path().filename().string().starts_with(".vexo-fwtool-work")) ++left;
    }
    return left;
  }

  // Null until one of the InterruptAfter methods installs it.
  std::unique_ptr<InterruptingDriver> interrupting;
};

std::vector<std::string> WritePaged(ToolInterruptionTest& t) {
  return {"write", t.PagedImage().string()};
}

std::vector<std::string> WriteBlock(ToolInterruptionTest& t) {
  return {"write", t.BlockImage().string()};
}

// The message for runs whose interruption came before any flash was written.
constexpr const char* kUnchanged = "interrupted: the device's flash was not changed.";

const InterruptionCase kCases[] = {
    {"WriteBeforeItsFirstPage",
     [](ToolInterruptionTest& t) {
       t.PlugPaged();
       // At 1 ms of virtual time, before the write sends its first page.
       t.InterruptAt(1);
       return WritePaged(t);
     },
     kUnchanged, "{\"flash\":\"unchanged\"}", false},
    {"WriteInItsFirstPage",
     [](ToolInterruptionTest& t) {
       t.PlugPaged();
       t.InterruptAfter(kBootRequestPage, false, 1);  // its first page sent, not read back
       return WritePaged(t);
     },
     "interrupted: the write stopped in its first page, before any page was confirmed. The "
     "device's flash holds the old image, except perhaps its first page, so its firmware cannot "
     "be trusted until a write completes.",
     "{\"flash\":\"partly written\",\"writtenTo\":0,", true},
    {"WritePartWay",
     [](ToolInterruptionTest& t) {
       t.PlugPaged();
       // At 300 ms, partway through the pages, so only the start of the offset message is fixed.
       t.InterruptAt(300);
       return WritePaged(t);
     },
     "interrupted: the write stopped part-way, at offset 0x",
     "{\"flash\":\"partly written\",\"writtenTo\":", true},
    {"PagedWrittenButItsRestartRefused",
     [](ToolInterruptionTest& t) {
       // The stalled restart keeps the run past the write until the interruption at 5000 ms.
       t.PlugPaged().AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
       t.InterruptAt(5000);
       return WritePaged(t);
     },
     "interrupted: every page of the image was written and read back, but the device has not "
     "restarted yet",
     "{\"flash\":\"written\",\"restart\":\"pending\"}", true},
    {"BlockWrittenButItsRestartRefused",
     [](ToolInterruptionTest& t) {
       t.PlugBlock().AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
       t.InterruptAt(3000);
       return WriteBlock(t);
     },
     "interrupted: every block of the image was written and read back, but the device has not "
     "restarted yet; it installs and runs the new firmware once it restarts",
     "{\"flash\":\"written\",\"restart\":\"pending\"}", true},
    {"BlockWaitingForItsReturn",
     [](ToolInterruptionTest& t) {
       t.PlugBlock();
       // The device stays away for 60 s, so the interruption at 3000 ms comes while the tool waits
       // for its return.
       t.bus.SetReturnDelayMs(60000);
       t.InterruptAt(3000);
       return WriteBlock(t);
     },
     "interrupted while the device restarted: every block of the image was written and read back",
     "{\"flash\":\"written\",\"restart\":\"accepted\"}", true},
    {"BlockRestartingIntoItsCheckedFirmware",
     [](ToolInterruptionTest& t) {
       t.PlugBlock();
       // The first restart installs the blocks, which are then verified;
       // the second runs the new firmware.
       t.InterruptAfter(kBootRequestRestart, false, 2);
       return WriteBlock(t);
     },
     "interrupted while the device restarted: the new firmware was installed and verified, and "
     "the device accepted its restart into it; the tool did not wait for the device to come back.",
     "{\"flash\":\"written\",\"restart\":\"accepted\"}", true},
    {"RestartRefusedAndNotUnplugged",
     [](ToolInterruptionTest& t) {
       // A bare restart command against a stalling restart sends no image, so the flash stays
       // unchanged.
       t.PlugPaged().AddFault(FaultRule(BootRequest::kRestart, Fault::kStall));
       t.InterruptAt(5000);
       return std::vector<std::string>{"restart"};
     },
     kUnchanged, "{\"flash\":\"unchanged\"}", false},
    {"VerifyPartWay",
     [](ToolInterruptionTest& t) {
       VirtualDevice& device = t.PlugPaged();
       const auto image = t.PagedImage();
       // The flash holds the image: only the interruption can stop the verify.
       const std::vector<std::uint8_t> file = ImageFile(9 + 0x1E000, 0, "vexv1.204");
       // Skips the first 9 bytes of the file and writes the rest at flash offset 16.
       device.WriteFlash(16, {file.begin() + 9, file.end()});
       t.InterruptAt(300);
       return std::vector<std::string>{"verify", image.string()};
     },
     kUnchanged, "{\"flash\":\"unchanged\"}", false},
    {"BackupPartWay",
     [](ToolInterruptionTest& t) {
       t.PlugPaged();
       // The 60th control transfer lands inside the backup's reads. The test then expects no b.bin
       // to be left.
       t.InterruptAfterTransfers(60);
       return std::vector<std::string>{"backup", (t.folder.Path() / "b.bin").string()};
     },
     kUnchanged, "{\"flash\":\"unchanged\"}", false},
    {"ListBetweenTwoDevices",
     [](ToolInterruptionTest& t) {
       t.PlugPaged();
       t.PlugPaged();
       // The third control transfer comes while the two devices are being listed.
       t.InterruptAfterTransfers(3);
       return std::vector<std::string>{"list"};
     },
     kUnchanged, "{\"flash\":\"unchanged\"}", false},
};

// Sums page writes over every device, so flashWritten covers runs with several devices.
std::size_t AllPageWrites(const ToolTest& t) {
  std::size_t writes = 0;
  for (const VirtualDevice& device : t.devices) writes += ToolTest::PageWrites(device);
  return writes;
}

TEST_P(ToolInterruptionTest, SaysWhatTheFlashHoldsAndNoFailureItCaused) {
  const std::vector<std::string> arguments = GetParam().arrange(*this);

  // Standard error is shown on failure, to tell which message was printed instead.
  EXPECT_EQ(Run(arguments), 6) << err.str();

  EXPECT_THAT(err.str(), HasSubstr(GetParam().says));
  // Besides the failure texts, a verify success and a restart report must not appear either, since
  // the run did not finish them.
  for (const char* failure :
       {"failed at address", "failed at block", "Update failed", "Download failed",
        "Verify success", " restarts.\n"}) {
    EXPECT_THAT(err.str() + out.str(), Not(HasSubstr(failure)));
  }
  EXPECT_EQ(AllPageWrites(*this) > 0, GetParam().flashWritten);
  // No case may leave a backup file, partial or whole.
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "b.bin"));
  EXPECT_EQ(WorkFoldersLeft(), 0u);
}

TEST_P(ToolInterruptionTest, JsonEndsWithOneResultObject) {
  // A copy, so that --json can be appended.
  std::vector<std::string> arguments = GetParam().arrange(*this);
  arguments.push_back("--json");

  EXPECT_EQ(Run(arguments), 6);

  // Event lines first, then one result object that tells the interruption.
  std::vector<std::string> lines;
  std::istringstream stream(out.str());
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  // Every line except the last must be an event.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_THAT(lines[i], StartsWith("{\"event\":"));
  }
  EXPECT_THAT(lines.back(), StartsWith("{\"command\":"));
  // Cases that give only the start of the object, ending in a comma, match as a prefix. The whole
  // object matches for the others.
  EXPECT_THAT(lines.back(), HasSubstr(",\"interrupted\":" + std::string(GetParam().json)));
  EXPECT_THAT(lines.back(), HasSubstr("},\"status\":6,\"ok\":false,\"messages\":"));
  EXPECT_THAT(lines.back(), HasSubstr(",\"errors\":[\"interrupted"));
  EXPECT_THAT(lines.back(), EndsWith("]}"));
  // The output ends with a newline after its last object.
  EXPECT_TRUE(out.str().ends_with("\n"));
  EXPECT_THAT(out.str(), Not(HasSubstr("\"failure\":true")));
}

// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(Cases, ToolInterruptionTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A signal in a run's first moments makes the device's requests and its
// claim fail: none of that is told, only the interruption.
struct EarlyRun final : ToolInterruptionTest {
  // The empty body lets a plain TEST build the fixture directly, once per case and command.
  void TestBody() override {}
};

TEST(ToolEarlyInterruptionTest, SaysOnlyThat) {
  struct Case {
    const char* name;
    std::function<void(EarlyRun&)> arrange;
  };
  const Case cases[] = {
      {"InIdentification", [](EarlyRun& t) { t.InterruptAfterTransfers(1); }},
      {"WhileARequestWaitsForAMuteDevice",
       [](EarlyRun& t) {
         // Answers no request at all, so the first request waits until the interruption comes.
         t.devices.front().StopAnsweringAfter(0);
         t.InterruptAfterTransfers(1);
       }},
      {"WhileAnotherUpdaterHoldsTheClaim",
       [](EarlyRun& t) {
         // The claim for flash access fails, as when another updater holds it. The interruption
         // comes right after that failing call.
         t.driver.FailFunction(driver_function::kPrepareFlashAccess);
         t.InterruptAfterCalls(1, [](std::uint32_t code, const std::uint8_t*, std::uint32_t) {
           return code == DriverCode(driver_function::kPrepareFlashAccess);
         });
       }},
  };
  for (const Case& c : cases) {
    for (const char* command : {"write", "verify", "backup", "restart"}) {
      SCOPED_TRACE(std::string(c.name) + " " + command);
      // A fresh fixture for each case and command, 3 × 4 runs, so no device or flag carries over.
      EarlyRun t;
      t.PlugPaged();
      std::vector<std::string> arguments = {command};
      if (arguments[0] == "write" || arguments[0] == "verify") {
        arguments.push_back(t.PagedImage().string());
      }
      if (arguments[0] == "backup") arguments.push_back((t.folder.Path() / "b.bin").string());
      // Arranged after plugging, since the mute case needs the device to exist.
      c.arrange(t);

      EXPECT_EQ(t.Run(arguments), 6);

      // Exact equality: standard error holds this one line and nothing that the interruption
      // caused.
      EXPECT_EQ(t.err.str(), "vexo-fwtool: interrupted: the device's flash was not changed.\n");
    }
  }
}

}  // namespace
}  // namespace vexo::test
