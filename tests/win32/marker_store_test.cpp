/*
 * Tests that RegistryMarkerStore writes a DWORD value into a key under HKEY_LOCAL_MACHINE only
 * when that key already exists. The fixture names its key after the process id and reads the
 * registry back through the raw API. Its destructor removes the whole tree, so no test leaves the
 * key behind.
 */
#include "platform/win32/registry_marker_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

namespace vexo {
namespace {

// A key of its own under HKEY_LOCAL_MACHINE\Software, removed afterwards.
class RegistryMarkerStoreTest : public ::testing::Test {
 protected:
  // Widening byte by byte is enough here because keyPath_ holds only ASCII: a fixed prefix and
  // decimal digits.
  RegistryMarkerStoreTest()
      : keyPath_("Software\\vexo-test-" + std::to_string(GetCurrentProcessId())),
        wideKeyPath_(keyPath_.begin(), keyPath_.end()) {}
  // The tree delete also removes subkeys; its result is ignored because a test that never created
  // the key has nothing to delete.
  ~RegistryMarkerStoreTest() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, wideKeyPath_.c_str()); }

  bool CreateKey() {
    HKEY key = nullptr;
    // The handle is only needed to make the key exist, so it is closed at once.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, wideKeyPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  bool KeyExists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wideKeyPath_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }

  // The value's type and data, if it exists.
  std::optional<std::pair<DWORD, DWORD>> ReadValue(const wchar_t* name) const {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    // RRF_RT_ANY accepts any type, so a wrong type shows up in the comparison rather than as a
    // read failure; data that is not exactly four bytes gives nullopt.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, wideKeyPath_.c_str(), name, RRF_RT_ANY, &type, &data,
                     &size) != ERROR_SUCCESS ||
        size != sizeof(data)) {
      return std::nullopt;
    }
    return std::make_pair(type, data);
  }

  std::string keyPath_;
  std::wstring wideKeyPath_;
  RegistryMarkerStore store_;
};

TEST_F(RegistryMarkerStoreTest, SetsADwordInAnExistingKey) {
  ASSERT_TRUE(CreateKey());
  // Zero checks that the value is written rather than skipped, and four distinct bytes check that
  // the byte order survives.
  for (const std::uint32_t value : {1U, 0U, 0x12345678U}) {
    EXPECT_TRUE(store_.SetValue(keyPath_, "FWUPDATER", value));
    EXPECT_EQ(ReadValue(L"FWUPDATER"), std::make_pair(DWORD{REG_DWORD}, DWORD{value}));
  }
}

TEST_F(RegistryMarkerStoreTest, NeverCreatesAMissingKey) {
  EXPECT_FALSE(store_.SetValue(keyPath_, "FWUPDATER", 1));
  EXPECT_FALSE(KeyExists());
  // A path one level below the missing key must fail too, without creating the parent on the way.
  EXPECT_FALSE(store_.SetValue(keyPath_ + "\\Below", "FWUPDATER", 1));
  EXPECT_FALSE(KeyExists());
}

}  // namespace
}  // namespace vexo
