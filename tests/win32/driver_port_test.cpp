#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "device/byte_order.h"
#include "device/driver_functions.h"
#include "platform/win32/win32_driver_port.h"
#include "platform/win32/win32_flash_access_lock.h"
#include "platform/win32/win32_interface_enumerator.h"
#include "platform/win32/win32_text.h"

namespace vexo {
namespace {

// A named pipe's wait for a client (as ConnectNamedPipe sends it).
constexpr DWORD kPipeListen = CTL_CODE(FILE_DEVICE_NAMED_PIPE, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);

TEST(Win32DriverPortTest, RefusesAChannelThatDoesNotExist) {
  Win32DriverPort driver;
  for (const char* name : {"\\\\?\\usb#vid_0a4a&pid_0001#none#{fdd1052e-7e3f-4b31-b0bd-acf3709c581d}\\FW_UPDATE",
                           "C:\\no such folder\\FW_UPDATE", ""}) {
    EXPECT_EQ(driver.OpenChannel(name), kInvalidDriverHandle) << name;
  }
}

TEST(Win32DriverPortTest, RequestsOnAClosedChannelFailAndReportNothing) {
  Win32DriverPort driver;
  std::array<std::uint8_t, 16> buffer{};
  std::uint32_t returned = 99;
  EXPECT_FALSE(driver.IoControl(kInvalidDriverHandle, DriverCode(38), buffer.data(), 16, 16, returned));
  EXPECT_EQ(returned, 0U);
  driver.CloseChannel(kInvalidDriverHandle);  // nothing to close; must not fail
}

// A device's channel name, unique to this process so that nothing else
// meets its claim.
std::string ChannelName(const char* device) {
  return std::string("\\\\?\\usb#vid_0a4a&pid_0001#") + device + "-" +
         std::to_string(GetCurrentProcessId()) + "#{fdd1052e-7e3f-4b31-b0bd-acf3709c581d}\\FW_UPDATE";
}

// Looks share a device's claim; an update holds it alone. An update refused
// is told whether looks only hold it (so that it may wait for them); the
// holder's end frees the claim.
struct ClaimCase {
  const char* name;
  bool firstLooks;
  bool secondLooks;
  bool granted;
  bool noneAlone;  // as the second one is told
};

TEST(Win32FlashAccessLockTest, LooksShareTheClaimAndAnUpdateHoldsItAlone) {
  const ClaimCase cases[] = {
      {"look beside a look", true, true, true, true},
      {"update beside a look", true, false, false, true},
      {"look beside an update", false, true, false, false},
      {"update beside an update", false, false, false, false},
  };
  const std::string channel = ChannelName("claims");
  for (const ClaimCase& c : cases) {
    SCOPED_TRACE(c.name);
    Win32FlashAccessLock first;
    Win32FlashAccessLock second;
    ASSERT_TRUE(first.Acquire(channel, c.firstLooks));

    EXPECT_EQ(second.Acquire(channel, c.secondLooks), c.granted);
    EXPECT_EQ(second.IsHeld(), c.granted);
    EXPECT_EQ(Win32FlashAccessLock::NoneHoldsAlone(channel), c.noneAlone);

    first.Release();
    EXPECT_TRUE(second.Acquire(channel, c.secondLooks));
    second.Release();
    EXPECT_TRUE(Win32FlashAccessLock::NoneHoldsAlone(channel));
  }
}

TEST(Win32FlashAccessLockTest, EachDeviceHasItsOwnClaimWhateverTheCaseOfItsName) {
  const std::string channel = ChannelName("own");
  std::string shouted = channel;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Win32FlashAccessLock update;
  ASSERT_TRUE(update.Acquire(channel));

  Win32FlashAccessLock other;
  EXPECT_FALSE(other.Acquire(shouted));
  EXPECT_TRUE(other.Acquire(ChannelName("other")));
  EXPECT_TRUE(update.Acquire(channel));  // held already
}

// A look asked to hold the device alone gives its share up first; beside
// another look it is refused and holds nothing, alone it holds the device.
TEST(Win32FlashAccessLockTest, ALookAskedAloneHoldsTheDeviceOnlyWhereNoOtherLooks) {
  const std::string channel = ChannelName("upgrade");
  Win32FlashAccessLock look;
  Win32FlashAccessLock other;
  ASSERT_TRUE(look.Acquire(channel, true));
  ASSERT_TRUE(other.Acquire(channel, true));
  EXPECT_FALSE(look.Acquire(channel));
  EXPECT_FALSE(look.IsHeld());

  other.Release();
  ASSERT_TRUE(look.Acquire(channel, true));
  EXPECT_TRUE(look.Acquire(channel));
  EXPECT_FALSE(Win32FlashAccessLock::NoneHoldsAlone(channel));
  EXPECT_FALSE(other.Acquire(channel, true));
}

// The port in front of the maker's driver: a regular file in a folder of the
// test's own stands for a channel whose driver refuses every request.
class Win32DriverPortClaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              (L"vexo-claims-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    const std::filesystem::path file = folder_ / L"FW_UPDATE";
    std::ofstream(file).put('x');
    name_ = Utf8FromWide(file.wstring());
    handle_ = driver_.OpenChannel(name_);
    ASSERT_NE(handle_, kInvalidDriverHandle);
  }
  void TearDown() override {
    driver_.CloseChannel(handle_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  bool Claim(bool look) {
    std::uint32_t returned = 0;
    return driver_.IoControl(
        handle_,
        DriverCode(look ? driver_function::kShareFlashAccess : driver_function::kPrepareFlashAccess),
        nullptr, 0, 0, returned);
  }
  // The holders' answer: 1 looks only or nobody, 0 an update; -1 no answer.
  int Holders() {
    std::array<std::uint8_t, kHoldersReplySize> reply{};
    std::uint32_t returned = 0;
    if (!driver_.IoControl(handle_, DriverCode(driver_function::kFlashAccessHolders), reply.data(),
                           0, kHoldersReplySize, returned) ||
        returned != kHoldersReplySize) {
      return -1;
    }
    return static_cast<int>(LoadLe32(reply.data()));
  }

  std::filesystem::path folder_;
  std::string name_;
  Win32DriverPort driver_;
  DriverHandle handle_ = kInvalidDriverHandle;
};

// The program's runs' claim is asked first: held by another, the maker's
// driver is not asked, and who holds it is told.
TEST_F(Win32DriverPortClaimTest, AClaimThatAnotherRunHoldsIsRefusedAndItsHoldersTold) {
  for (const bool otherLooks : {true, false}) {
    SCOPED_TRACE(otherLooks ? "another run looks" : "another run updates");
    Win32FlashAccessLock other;
    ASSERT_TRUE(other.Acquire(name_, otherLooks));
    EXPECT_FALSE(Claim(false));
    EXPECT_EQ(Holders(), otherLooks ? 1 : 0);
  }
}

// Refused by the maker's driver, the claim is not kept, and who holds the
// device cannot be told: the run gives the device its usual patience.
TEST_F(Win32DriverPortClaimTest, AClaimTheMakersDriverRefusesIsNotKept) {
  for (const bool look : {true, false}) {
    SCOPED_TRACE(look ? "a look" : "an update");
    EXPECT_FALSE(Claim(look));
    EXPECT_EQ(Holders(), -1);
    Win32FlashAccessLock other;
    EXPECT_TRUE(other.Acquire(name_));
  }
}

// A request that is never answered (here a pipe's wait for a client that
// never comes) is given up at the limit set, not waited for without end.
TEST(Win32DriverPortTest, ARequestNotAnsweredEndsAtTheLimit) {
  const std::wstring name =
      L"\\\\.\\pipe\\vexo-driver-port-test-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const auto channel = reinterpret_cast<DriverHandle>(pipe);
  Win32DriverPort driver;
  driver.SetRequestTimeLimit(10);
  std::uint32_t returned = 99;
  EXPECT_FALSE(driver.IoControl(channel, kPipeListen, nullptr, 0, 0, returned));
  EXPECT_EQ(returned, 0U);
  driver.CloseChannel(channel);
}

TEST(Win32InterfaceEnumeratorTest, AClassWithoutDevicesEndsAtOnce) {
  Win32InterfaceEnumerator enumerator;
  InterfaceInfo info{"untouched", 7};
  EXPECT_EQ(enumerator.InterfaceAt(kVexoInterfaceClass, 0, info), EnumerationResult::kEnd);
  EXPECT_EQ(enumerator.InterfaceAt(kVexoInterfaceClass, 5, info), EnumerationResult::kEnd);
  EXPECT_EQ(info.path, "untouched");
}

}  // namespace
}  // namespace vexo
