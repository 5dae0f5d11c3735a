// backup FILE destroys nothing it is given: what lies at FILE is looked at
// before the device is read, and only a new name or (with --force) a
// writable regular file is ever written. The hostile things are made here,
// in the test's own folder (this runs as root, which may mknod).
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "tool_fixture.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A device number that no driver answers: even a tool that opened the node
// could do nothing through it.
const dev_t kUnusedDevice = makedev(240, 77);

void MakeNode(const fs::path& path) {
  ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, kUnusedDevice), 0);
}
void MakePipe(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }
void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(fd);
}
void MakeFolder(const fs::path& path) { fs::create_directory(path); }
void MakeRegular(const fs::path& path) { std::ofstream(path) << "kept"; }
// A link in the folder to a thing made beside it.
template <void (*kMake)(const fs::path&)>
void MakeLinkTo(const fs::path& path) {
  fs::path target = path;
  target += ".target";
  kMake(target);
  fs::create_symlink(target.filename(), path);
}
void MakeLinkLoop(const fs::path& path) { fs::create_symlink(path.filename(), path); }
void MakeDanglingLink(const fs::path& path) { fs::create_symlink("gone", path); }

// What lies at a path, as lstat tells it, to see that it stayed as it was.
struct Entry {
  mode_t mode = 0;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Entry&) const = default;
};
Entry EntryAt(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return {};
  return {info.st_mode, info.st_rdev, info.st_ino};
}

struct HostileCase {
  const char* name;
  void (*make)(const fs::path&);
};

const HostileCase kHostileCases[] = {
    {"DeviceNode", &MakeNode},
    {"LinkToADeviceNode", &MakeLinkTo<&MakeNode>},
    {"Pipe", &MakePipe},
    {"LinkToAPipe", &MakeLinkTo<&MakePipe>},
    {"Socket", &MakeSocket},
    {"Folder", &MakeFolder},
    {"LinkToAFolder", &MakeLinkTo<&MakeFolder>},
    // Even to a file that --force could replace: the link may lead anywhere.
    {"LinkToARegularFile", &MakeLinkTo<&MakeRegular>},
    {"LinkLoop", &MakeLinkLoop},
    {"DanglingLink", &MakeDanglingLink},
};

class BackupTargetTest : public ToolTest {
 protected:
  // The page reads the device was sent: the flash read of a backup.
  std::size_t PageReads() const {
    std::size_t reads = 0;
    for (const VirtualDevice& device : devices) {
      for (const SetupPacket& p : device.ControlLog()) reads += p.IsIn() && p.request == 0x55;
    }
    return reads;
  }
  std::vector<std::uint8_t> Backup(VirtualDevice& device) {
    std::vector<std::uint8_t> bytes{'v', 'e', 'x', 'v', '1', '.', '0', '0', '4'};
    const std::vector<std::uint8_t> flash = device.ReadFlash(16, 240);
    bytes.insert(bytes.end(), flash.begin(), flash.end());
    return bytes;
  }
  // Nothing but what the test put there: no work folder, no part file.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

class BackupHostileTargetTest : public BackupTargetTest,
                                public ::testing::WithParamInterface<HostileCase> {};

TEST_P(BackupHostileTargetTest, IsRefusedBeforeTheReadAndLeftAsItWas) {
  if (geteuid() != 0 && GetParam().make == &MakeNode) GTEST_SKIP() << "mknod needs root";
  PlugPaged();
  const fs::path target = folder.Path() / "target.bin";
  GetParam().make(target);
  const Entry before = EntryAt(target);
  const std::vector<std::string> names = Names();

  for (const bool force : {false, true}) {
    std::vector<std::string> arguments{"backup", target.string()};
    if (force) arguments.push_back("--force");
    EXPECT_EQ(Run(arguments), 2) << err.str();
  }

  EXPECT_THAT(err.str(), HasSubstr("not a regular file: " + target.string()));
  EXPECT_EQ(PageReads(), 0u);
  EXPECT_EQ(EntryAt(target), before);
  EXPECT_EQ(Names(), names);
  fs::path linked = target;
  linked += ".target";
  if (fs::is_regular_file(fs::symlink_status(linked))) {
    EXPECT_EQ(FileBytes(linked), (std::vector<std::uint8_t>{'k', 'e', 'p', 't'}));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, BackupHostileTargetTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& param) { return std::string(param.param.name); });

struct FileCase {
  const char* name;
  mode_t mode;  // of the earlier file
  bool force;
  int status;
  const char* says;  // on standard error; null: nothing
};

const FileCase kFileCases[] = {
    {"ExistingWithoutForce", 0644, false, 2, "exists; give --force to replace it"},
    {"ExistingWithForce", 0644, true, 0, nullptr},
    {"ReadOnlyWithoutForce", 0444, false, 2,
     "is read-only; it is never replaced, not even with --force"},
    {"ReadOnlyWithForce", 0444, true, 2,
     "is read-only; it is never replaced, not even with --force"},
};

class BackupExistingFileTest : public BackupTargetTest,
                               public ::testing::WithParamInterface<FileCase> {};

TEST_P(BackupExistingFileTest, IsReplacedOnlyWithForceAndNeverWhenReadOnly) {
  const FileCase& c = GetParam();
  VirtualDevice& device = PlugPaged();
  const fs::path earlier = folder.WriteFile("earlier.bin", {1, 2, 3});
  fs::permissions(earlier, static_cast<fs::perms>(c.mode));
  std::vector<std::string> arguments{"backup", earlier.string()};
  if (c.force) arguments.push_back("--force");

  EXPECT_EQ(Run(arguments), c.status) << err.str();

  if (c.status == 0) {
    EXPECT_EQ(FileBytes(earlier), Backup(device));
  } else {
    EXPECT_THAT(err.str(), HasSubstr(earlier.string() + " " + c.says));
    EXPECT_EQ(FileBytes(earlier), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(PageReads(), 0u);
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"earlier.bin"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupExistingFileTest, ::testing::ValuesIn(kFileCases),
                         [](const auto& param) { return std::string(param.param.name); });

// As cp keeps them: the file that takes the place of the replaced one has
// its mode and, since this runs as root, its owner and group.
TEST_F(BackupTargetTest, AFileReplacedWithForceKeepsItsModeAndOwner) {
  VirtualDevice& device = PlugPaged();
  const fs::path earlier = folder.WriteFile("earlier.bin", {1, 2, 3});
  ASSERT_EQ(chmod(earlier.c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(earlier.c_str(), 65534, 65534), 0);
  }

  EXPECT_EQ(Run({"backup", earlier.string(), "--force"}), 0) << err.str();

  EXPECT_EQ(FileBytes(earlier), Backup(device));
  struct stat info {};
  ASSERT_EQ(stat(earlier.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
}

TEST_F(BackupTargetTest, AMissingFolderIsRefusedWithTheSystemsReason) {
  PlugPaged();

  EXPECT_EQ(Run({"backup", (folder.Path() / "gone" / "b.bin").string()}), 2);

  EXPECT_THAT(err.str(), HasSubstr("does not take new files (No such file or directory)"));
  EXPECT_EQ(PageReads(), 0u);
}

TEST_F(BackupTargetTest, DashWritesTheBackupToStandardOutputAndTheMessagesToStandardError) {
  VirtualDevice& device = PlugPaged();

  EXPECT_EQ(Run({"backup", "-"}), 0) << err.str();

  const std::string bytes = out.str();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), Backup(device));
  EXPECT_THAT(err.str(), HasSubstr("Download success."));
  EXPECT_FALSE(fs::exists("-"));
}

// Binary data on a terminal could steer it: refused before the read unless
// the user insists.
TEST_F(BackupTargetTest, DashOntoATerminalIsRefusedUnlessForced) {
  VirtualDevice& device = PlugPaged();
  const Streams terminal{.outIsTerminal = true};

  EXPECT_EQ(RunWith({"backup", "-"}, terminal), 2);
  EXPECT_THAT(err.str(), HasSubstr("standard output is a terminal"));
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(PageReads(), 0u);

  EXPECT_EQ(RunWith({"backup", "-", "--force"}, terminal), 0) << err.str();
  const std::string bytes = out.str();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), Backup(device));
}

TEST_F(BackupTargetTest, DashWithJsonIsAUsageError) {
  PlugPaged();

  EXPECT_EQ(Run({"backup", "-", "--json"}), 2);

  EXPECT_THAT(out.str(), HasSubstr("\"command\":\"usage\""));
  EXPECT_EQ(PageReads(), 0u);
}

}  // namespace
}  // namespace vexo::test
