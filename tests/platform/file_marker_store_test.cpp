#include "platform/linux/file_marker_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "app/fw_updater_dlg.h"
#include "as_other_user.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

class FileMarkerStoreTest : public ::testing::Test {
 protected:
  FileMarkerStoreTest() { fs::create_directory(Registry()); }
  // The store's root lies one level down, so that a path escaping it would
  // still land inside the test's own folder.
  fs::path Registry() const { return root.Path() / "registry"; }
  fs::path KeyFolder() const {
    return Registry() / "HKEY_LOCAL_MACHINE" / "System" / "CurrentControlSet" / "SERVICES" /
           "KORVENAU_VEXO";
  }
  static std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Every file below a folder, for "nothing was written" checks.
  static std::vector<fs::path> Files(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (!entry.is_directory()) files.push_back(entry.path());
    }
    return files;
  }

  TempDir root;
  TempDir outside;
  FileMarkerStore store{root.Path() / "registry"};
};

TEST_F(FileMarkerStoreTest, WritesTheValueLittleEndianInTheKeyFolder) {
  fs::create_directories(KeyFolder());
  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 0x12345678));
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"),
            (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
}

TEST_F(FileMarkerStoreTest, ReplacesALongerValueFile) {
  fs::create_directories(KeyFolder());
  std::ofstream(KeyFolder() / "FWUPDATER") << "a longer leftover";
  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 0));
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"), (std::vector<std::uint8_t>{0, 0, 0, 0}));
}

TEST_F(FileMarkerStoreTest, KeyFoldersMatchWithoutRegardToCase) {
  const fs::path folder = Registry() / "HKEY_LOCAL_MACHINE" / "system" / "CurrentControlSet" /
                          "Services" / "korvenau_vexo";
  fs::create_directories(folder);
  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));
  EXPECT_EQ(ReadBytes(folder / "FWUPDATER"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

TEST_F(FileMarkerStoreTest, MissingKeyWritesNothingAndCreatesNothing) {
  fs::create_directories(Registry() / "HKEY_LOCAL_MACHINE" / "System" / "CurrentControlSet");
  EXPECT_FALSE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));
  EXPECT_FALSE(
      fs::exists(Registry() / "HKEY_LOCAL_MACHINE" / "System" / "CurrentControlSet" / "SERVICES"));
  EXPECT_TRUE(Files(root.Path()).empty());
}

TEST_F(FileMarkerStoreTest, MissingRootWritesNothing) {
  FileMarkerStore absent(root.Path() / "no-such-folder");
  EXPECT_FALSE(absent.SetValue(kServiceKeyPath, "FWUPDATER", 1));
  EXPECT_FALSE(fs::exists(root.Path() / "no-such-folder"));
}

// A key that is read-only even for its owner, here nobody: the store writes
// nothing; made writable, it writes. Run as nobody, since permissions do not
// bind root.
TEST_F(FileMarkerStoreTest, ReadOnlyKeyWritesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  fs::create_directories(KeyFolder());
  OpenToEveryone(root.Path());
  ASSERT_EQ(chown(KeyFolder().c_str(), Nobody().uid, Nobody().gid), 0);
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  fs::permissions(KeyFolder(), readOnly);
  EXPECT_EQ(RunProbeAsNobody({"marker", Registry().string(), "1"}), "refused");
  EXPECT_TRUE(Files(root.Path()).empty());

  fs::permissions(KeyFolder(), readOnly | fs::perms::owner_write);
  EXPECT_EQ(RunProbeAsNobody({"marker", Registry().string(), "1"}), "written");
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

// Key paths and value names that would lead out of the key tree.
struct EscapeCase {
  const char* name;
  const char* keyPath;
  const char* valueName;
};

void PrintTo(const EscapeCase& c, std::ostream* out) { *out << c.name; }

const EscapeCase kEscapeCases[] = {
    {"DotDotComponents", "..\\..\\outside", "FWUPDATER"},
    {"DotDotInside", "System\\..\\..\\outside", "FWUPDATER"},
    {"DotComponent", ".\\System", "FWUPDATER"},
    {"SlashInComponent", "System/../../outside", "FWUPDATER"},
    {"AbsoluteComponent", "\\outside", "FWUPDATER"},
    {"EmptyPath", "", "FWUPDATER"},
    {"TrailingSeparator", "System\\", "FWUPDATER"},
    {"ValueNameWithSlash", "System", "../../../outside/FWUPDATER"},
    {"ValueNameDotDot", "System", ".."},
};

class FileMarkerStoreEscapeTest : public FileMarkerStoreTest,
                                  public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(FileMarkerStoreEscapeTest, StaysInsideTheRoot) {
  const EscapeCase& c = GetParam();
  fs::create_directories(Registry() / "HKEY_LOCAL_MACHINE" / "System");
  // What a path that escaped would reach: folders "outside" beside the root
  // and beside the key tree.
  fs::create_directories(root.Path() / "outside");
  fs::create_directories(Registry() / "outside");
  EXPECT_FALSE(store.SetValue(c.keyPath, c.valueName, 1));
  EXPECT_TRUE(Files(root.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(KeyPaths, FileMarkerStoreEscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileMarkerStoreTest, SymbolicLinksAreNotFollowed) {
  // A key folder that is a link to a folder outside the root.
  fs::create_directories(KeyFolder().parent_path());
  fs::create_directory_symlink(outside.Path(), KeyFolder());
  EXPECT_FALSE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));
  EXPECT_TRUE(Files(outside.Path()).empty());
}

// Whatever lies under the value's name is replaced by a regular file holding
// the value, without being opened: a link is not written through, a pipe
// does not hang the updater. A folder there is left alone.
struct PlantedCase {
  const char* name;
  void (*plant)(const fs::path& value, const fs::path& outside);
  bool written;
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.name; }

const PlantedCase kPlantedCases[] = {
    {"LinkToAFileOutside",
     [](const fs::path& value, const fs::path& outside) {
       std::ofstream(outside / "target") << "keep";
       fs::create_symlink(outside / "target", value);
     },
     true},
    {"LinkToAMissingFile",
     [](const fs::path& value, const fs::path& outside) {
       fs::create_symlink(outside / "missing", value);
     },
     true},
    {"Pipe",
     [](const fs::path& value, const fs::path&) { ASSERT_EQ(mkfifo(value.c_str(), 0666), 0); },
     true},
    {"Folder", [](const fs::path& value, const fs::path&) { fs::create_directory(value); }, false},
};

class FileMarkerStorePlantedTest : public FileMarkerStoreTest,
                                   public ::testing::WithParamInterface<PlantedCase> {};

TEST_P(FileMarkerStorePlantedTest, IsReplacedNeverOpened) {
  const PlantedCase& c = GetParam();
  fs::create_directories(KeyFolder());
  const fs::path value = KeyFolder() / "FWUPDATER";
  c.plant(value, outside.Path());

  EXPECT_EQ(store.SetValue(kServiceKeyPath, "FWUPDATER", 1), c.written);

  if (c.written) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(value)));
    EXPECT_EQ(ReadBytes(value), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  } else {
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(value)));
  }
  // No temporary file is left behind.
  EXPECT_EQ(Files(KeyFolder()), c.written ? std::vector<fs::path>{value} : std::vector<fs::path>{});
  if (fs::exists(outside.Path() / "target")) {
    EXPECT_EQ(ReadBytes(outside.Path() / "target"),
              (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  }
  EXPECT_FALSE(fs::exists(outside.Path() / "missing"));
}

INSTANTIATE_TEST_SUITE_P(Plants, FileMarkerStorePlantedTest, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(FileMarkerStoreTest, EveryReaderCanReadTheValueWhateverTheUmask) {
  fs::create_directories(KeyFolder());
  const mode_t earlier = umask(077);
  const bool written = store.SetValue(kServiceKeyPath, "FWUPDATER", 1);
  umask(earlier);
  EXPECT_TRUE(written);
  EXPECT_EQ(fs::status(KeyFolder() / "FWUPDATER").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// A user outside the key folder's group may not write the key: nothing is
// written and nothing is left behind.
TEST_F(FileMarkerStoreTest, AUserWhoMayNotWriteTheKeyWritesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  fs::create_directories(KeyFolder());
  OpenToEveryone(root.Path());
  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));
  EXPECT_EQ(RunProbeAsNobody({"marker", Registry().string(), "0"}), "refused");
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(Files(KeyFolder()), std::vector<fs::path>{KeyFolder() / "FWUPDATER"});
}

// The set-up of the README: the key folder belongs to a group of the users
// who run the updater (here nogroup) and that group may write it.
TEST_F(FileMarkerStoreTest, EveryUserOfTheKeysGroupSetsTheValue) {
  if (geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  fs::create_directories(KeyFolder());
  OpenToEveryone(root.Path());
  ASSERT_EQ(chown(KeyFolder().c_str(), 0, Nobody().gid), 0);
  fs::permissions(KeyFolder(), fs::perms::owner_all | fs::perms::group_all |
                                   fs::perms::others_read | fs::perms::others_exec |
                                   fs::perms::set_gid);

  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));  // the first user: root
  EXPECT_EQ(RunProbeAsNobody({"marker", Registry().string(), "0"}), "written");
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(Files(KeyFolder()), std::vector<fs::path>{KeyFolder() / "FWUPDATER"});
  EXPECT_TRUE(store.SetValue(kServiceKeyPath, "FWUPDATER", 1));  // and back
  EXPECT_EQ(ReadBytes(KeyFolder() / "FWUPDATER"), (std::vector<std::uint8_t>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace vexo::test
