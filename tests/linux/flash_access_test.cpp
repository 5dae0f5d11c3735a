#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "driver_fixture.h"

namespace vexo::test {
namespace {

constexpr int kDeviceCard = 3;

class FlashAccessTest : public DriverFixture {
 protected:
  bool RequestFlashAccess(DriverHandle on = kInvalidDriverHandle, bool look = false) {
    std::uint32_t returned = 0;
    return driver->IoControl(on == kInvalidDriverHandle ? handle : on,
                             DriverCode(look ? driver_function::kShareFlashAccess : 37), nullptr,
                             0, 0, returned);
  }
  // The holders' answer: 1 looks only, 0 a procedure or audio; -1 no answer.
  int Holders(DriverHandle on) {
    std::uint8_t reply[kHoldersReplySize] = {};
    std::uint32_t returned = 0;
    if (!driver->IoControl(on, DriverCode(driver_function::kFlashAccessHolders), reply, 0,
                           kHoldersReplySize, returned) ||
        returned != kHoldersReplySize) {
      return -1;
    }
    return static_cast<int>(LoadLe32(reply));
  }

  // The device node as the file behind it in the emulation, for a process
  // that bypasses the emulation's preload library.
  std::filesystem::path NodeFile() { return testbed.RootDir() + testbed.Devnode(device); }

  // Writes ALSA's status file of one substream, e.g. pcm0p/sub0.
  void SetSubstream(int card, const std::string& pcm, const std::string& status) {
    std::filesystem::path folder =
        Options().asoundRoot / ("card" + std::to_string(card)) / pcm / "sub0";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "status") << status;
  }
};

// Another process that holds a claim on a device node until it is told to let go.
class LockHolder {
 public:
  explicit LockHolder(const std::filesystem::path& nodeFile) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      // Raw system calls only: the parent has other threads, and umockdev's
      // preload wraps the libc calls with locks that one of them may hold.
      syscall(SYS_close, release_[1]);  // so that the read below ends when the parent closes
      long descriptor = syscall(SYS_openat, AT_FDCWD, nodeFile.c_str(), O_RDONLY);
      char result = descriptor >= 0 && syscall(SYS_flock, descriptor, LOCK_EX | LOCK_NB) == 0;
      syscall(SYS_write, ready[1], &result, 1);
      char ignored;
      syscall(SYS_read, release_[0], &ignored, 1);  // returns when the parent closes its end
      syscall(SYS_exit_group, 0);
    }
    close(ready[1]);
    close(release_[0]);
    char result = 0;
    holding_ = read(ready[0], &result, 1) == 1 && result == 1;
    close(ready[0]);
  }

  ~LockHolder() { Stop(); }

  bool Holding() const { return holding_; }

  void Stop() {
    if (child_ <= 0) return;
    close(release_[1]);
    waitpid(child_, nullptr, 0);
    child_ = -1;
  }

 private:
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holding_ = false;
};

TEST_F(FlashAccessTest, GrantedWhileNobodyElseHoldsTheDevice) {
  EXPECT_TRUE(RequestFlashAccess());
  EXPECT_TRUE(RequestFlashAccess());  // asking again keeps the grant
}

TEST_F(FlashAccessTest, RefusedWhileAnotherProcessHoldsTheDevice) {
  LockHolder other(NodeFile());
  ASSERT_TRUE(other.Holding());

  EXPECT_FALSE(RequestFlashAccess());

  other.Stop();
  EXPECT_TRUE(RequestFlashAccess());
}

TEST_F(FlashAccessTest, GrantIsHeldUntilTheChannelCloses) {
  ASSERT_TRUE(RequestFlashAccess());
  {
    LockHolder other(NodeFile());
    EXPECT_FALSE(other.Holding());
  }
  const DriverHandle second = OpenDevice();
  EXPECT_FALSE(RequestFlashAccess(second));

  driver->CloseChannel(handle);
  handle = kInvalidDriverHandle;
  EXPECT_TRUE(RequestFlashAccess(second));
  driver->CloseChannel(second);
}

TEST_F(FlashAccessTest, EachDeviceHasItsOwnLock) {
  ScriptedEndpoint otherEndpoint;
  auto otherDevice = testbed.Plug(otherEndpoint, {});
  const DriverHandle other = driver->OpenChannel(testbed.Devnode(otherDevice) + kFirmwareUpdateSuffix);
  ASSERT_NE(other, kInvalidDriverHandle);

  EXPECT_TRUE(RequestFlashAccess());
  EXPECT_TRUE(RequestFlashAccess(other));
  driver->CloseChannel(other);
  testbed.Unplug(otherDevice);
}

// Looks share a device's claim; a procedure holds it alone. A procedure
// refused is told whether looks only hold it (so that it may wait for them).
struct ClaimCase {
  const char* name;
  bool firstLooks;
  bool secondLooks;
  bool granted;
  int holders;  // as the second channel is told
};

TEST_F(FlashAccessTest, LooksShareTheClaimAndAProcedureHoldsItAlone) {
  const ClaimCase cases[] = {
      {"look beside a look", true, true, true, 1},
      {"procedure beside a look", true, false, false, 1},
      {"look beside a procedure", false, true, false, 0},
      {"procedure beside a procedure", false, false, false, 0},
  };
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DriverHandle first = OpenDevice();
    const DriverHandle second = OpenDevice();
    ASSERT_TRUE(RequestFlashAccess(first, c.firstLooks));

    EXPECT_EQ(RequestFlashAccess(second, c.secondLooks), c.granted);
    EXPECT_EQ(Holders(second), c.holders);

    driver->CloseChannel(first);
    EXPECT_TRUE(RequestFlashAccess(second, c.secondLooks));  // the holder's end frees it
    driver->CloseChannel(second);
  }
}

TEST_F(FlashAccessTest, AProcedureIsToldOfAnOpenAudioStreamAsOfAHolder) {
  testbed.AddSoundCard(device, kDeviceCard);
  SetSubstream(kDeviceCard, "pcm0p", "state: RUNNING\n");
  EXPECT_FALSE(RequestFlashAccess(handle, true));
  EXPECT_EQ(Holders(handle), 0);
}

struct StreamCase {
  const char* name;
  int card;
  const char* pcm;
  const char* status;
  bool granted;
};

TEST_F(FlashAccessTest, RefusedWhileAnAudioStreamOfTheDeviceIsOpen) {
  testbed.AddSoundCard(device, kDeviceCard);
  const StreamCase cases[] = {
      {"playback running", kDeviceCard, "pcm0p", "state: RUNNING\nowner_pid   : 42\n", false},
      {"capture prepared", kDeviceCard, "pcm1c", "state: PREPARED\n", false},
      {"every substream closed", kDeviceCard, "pcm0p", "closed\n", true},
      {"another card's stream", 5, "pcm0p", "state: RUNNING\n", true},
      {"not a pcm folder", kDeviceCard, "pcm0x", "state: RUNNING\n", true},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Options().asoundRoot);
    SetSubstream(c.card, c.pcm, c.status);
    const DriverHandle channel = OpenDevice();

    EXPECT_EQ(RequestFlashAccess(channel), c.granted);

    driver->CloseChannel(channel);
  }
}

TEST_F(FlashAccessTest, RefusalForAnOpenStreamKeepsNoClaim) {
  testbed.AddSoundCard(device, kDeviceCard);
  SetSubstream(kDeviceCard, "pcm0p", "state: RUNNING\n");
  ASSERT_FALSE(RequestFlashAccess());

  LockHolder other(NodeFile());
  EXPECT_TRUE(other.Holding());
}

TEST_F(FlashAccessTest, StreamOpenedAfterTheGrantRefusesTheNextRequest) {
  testbed.AddSoundCard(device, kDeviceCard);
  SetSubstream(kDeviceCard, "pcm0p", "closed\n");
  ASSERT_TRUE(RequestFlashAccess());

  SetSubstream(kDeviceCard, "pcm0p", "state: RUNNING\n");
  EXPECT_FALSE(RequestFlashAccess());

  // The device stays claimed for this channel meanwhile.
  LockHolder other(NodeFile());
  EXPECT_FALSE(other.Holding());
}

}  // namespace
}  // namespace vexo::test
