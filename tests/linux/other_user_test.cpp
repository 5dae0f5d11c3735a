// The driver layer as a second, unprivileged user sees a device that this
// process (root, as CI runs) has on the emulated bus: the subject runs as
// nobody through setpriv, under the emulation's preload library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver_fixture.h"
#include "run_program.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

class OtherUserTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Everything of the emulation readable and usable by anyone, as a udev
    // rule would leave a device node; the node itself is set per test.
    OpenToEveryone(testbed.RootDir());
    fs::permissions(userRuntime.Path(), fs::perms::all);
  }

  static void OpenToEveryone(const fs::path& root) {
    std::error_code error;
    fs::permissions(root, fs::perms::all, error);
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_symlink()) continue;
      fs::permissions(it->path(), fs::perms::all, error);
    }
  }

  void SetNodeMode(fs::perms mode) {
    fs::permissions(testbed.RootDir() + testbed.Devnode(device), mode);
  }

  // The probe as nobody, with a runtime folder of its own.
  std::string AsOtherUser(const char* mode) {
    RunResult run = RunProgram(
        {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", VEXO_DRIVER_USER_PROBE_PATH,
         mode, testbed.Devnode(device)},
        {"XDG_RUNTIME_DIR=" + userRuntime.Path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
  }

  bool RequestFlashAccess() {
    std::uint32_t returned = 0;
    return driver->IoControl(handle, DriverCode(37), nullptr, 0, 0, returned);
  }

  TempDir userRuntime;
};

// Without the udev rule the node is root's alone: the other user's open is
// told apart as denied, and at once, without waiting for libusb's list.
TEST_F(OtherUserTest, DeviceTheUserMayNotOpenIsDeniedWithoutWaiting) {
  SetNodeMode(fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(AsOtherUser("open"), "denied waits=0\n");
}

// The claim for an update is one per device whoever asks, and it leaves no
// file anywhere.
TEST_F(OtherUserTest, FlashClaimIsSharedAcrossUsersAndLeavesNothingBehind) {
  SetNodeMode(fs::perms::all);
  ASSERT_TRUE(RequestFlashAccess());
  EXPECT_EQ(AsOtherUser("claim"), "opened waits=0 refused\n");

  driver->CloseChannel(handle);
  handle = kInvalidDriverHandle;
  EXPECT_EQ(AsOtherUser("claim"), "opened waits=0 granted\n");
  EXPECT_TRUE(fs::is_empty(userRuntime.Path()));
  EXPECT_TRUE(fs::is_empty(temp.Path()));
}

}  // namespace
}  // namespace vexo::test
