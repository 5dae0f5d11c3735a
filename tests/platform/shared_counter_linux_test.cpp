/*
 * These tests check LinuxSharedCounter, the counter file that InstanceCounter attaches to, across
 * real processes made with fork. A Participant pairs its own counter with one InstanceCounter, as
 * a separate process would have, and Attach answers the number it got. The tests show that numbers
 * follow the live holders, and that a count left by a process that died without detaching is
 * dropped only once nobody holds the file. They also show that processes attaching at once get
 * distinct numbers, and that folders or counter files others could have planted are refused.
 * DefaultCounterFolders and the refusal messages are checked against the environment and the
 * user's home.
 */
#include "platform/linux/shared_counter_linux.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "device/instance_counter.h"
#include "platform/linux/private_folder.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

// One participant: its own open of the counter file, as a process has.
struct Participant {
  explicit Participant(const std::filesystem::path& folder) : counter(folder) {}
  // The folders are tried in order, and a refused one is passed over for the next.
  explicit Participant(std::vector<std::filesystem::path> folders) : counter(std::move(folders)) {}
  // The result of GetInstanceNumber is not looked at. `value` stays 0 when no number was got,
  // which is why callers treat 0 as failure.
  std::int32_t Attach() {
    instance.Attach(counter);
    std::int32_t value = 0;
    instance.GetInstanceNumber(value);
    return value;
  }
  // Declared before `instance`, so it is built before it and destroyed after it.
  LinuxSharedCounter counter;
  InstanceCounter instance;
};

class LinuxSharedCounterTest : public ::testing::Test {
 protected:
  // Runs `attach` in a child process that ends without detaching, and waits for it.
  void RunVanishingHolder() {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Participant holder(folder.Path());
      _exit(holder.Attach() > 0 ? 0 : 1);  // no detach, no destructors
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child exits with 0 only if it got a positive number.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  TempDir folder;
};

TEST_F(LinuxSharedCounterTest, NumbersFollowTheHoldersAndTheFileIsNamedAfterTheCounter) {
  Participant first(folder.Path()), second(folder.Path()), third(folder.Path());
  EXPECT_EQ(first.Attach(), 1);
  EXPECT_EQ(second.Attach(), 2);
  first.instance.Detach();
  // After `first` detaches, one holder is left, so `third` gets 2: the number is the count after
  // attaching, not a freed slot.
  EXPECT_EQ(third.Attach(), 2);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.Path() / "com-ambrelo-vexo"));
  second.instance.Detach();
  third.instance.Detach();
}

TEST_F(LinuxSharedCounterTest, ACountLeftByAVanishedHolderIsClearedOnceNobodyHoldsIt) {
  RunVanishingHolder();
  Participant next(folder.Path());
  // No live process holds the file, so the vanished child's 1 is cleared and `next` gets 1, not 2.
  EXPECT_EQ(next.Attach(), 1);
  next.instance.Detach();
}

TEST_F(LinuxSharedCounterTest, ACountLeftByAVanishedHolderStaysWhileAnotherHoldsIt) {
  Participant first(folder.Path());
  EXPECT_EQ(first.Attach(), 1);
  RunVanishingHolder();
  Participant next(folder.Path());
  // `first` still holds the file, so the dead child's count stays: 1 + 1 + next = 3.
  EXPECT_EQ(next.Attach(), 3);
  next.instance.Detach();
  first.instance.Detach();
}

TEST_F(LinuxSharedCounterTest, ProcessesStartingTogetherGetDifferentNumbers) {
  constexpr int kProcesses = 4;
  // `numbers` carries each child's number to the parent. `release` keeps every child attached
  // until all four have reported.
  int numbers[2], release[2];
  ASSERT_EQ(pipe(numbers), 0);
  ASSERT_EQ(pipe(release), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(numbers[0]);
      // The children drop their write ends of `release`, so the parent's close alone brings them
      // end of file.
      close(release[1]);
      Participant participant(folder.Path());
      const std::int32_t number = participant.Attach();
      const bool sent = write(numbers[1], &number, sizeof number) == sizeof number;
      char ignored = 0;
      const bool released = read(release[0], &ignored, 1) == 0;  // end of file: all have attached
      participant.instance.Detach();
      _exit(sent && released ? 0 : 1);
    }
    children.push_back(child);
  }
  // The parent must close its own write end, or the read loop would never see end of file.
  close(numbers[1]);
  close(release[0]);
  std::vector<std::int32_t> received;
  std::int32_t number = 0;
  while (read(numbers[0], &number, sizeof number) == sizeof number) {
    received.push_back(number);
    // Closing `release[1]` after the fourth number frees the children. All four were attached at
    // the same time, so the numbers must all differ.
    if (received.size() == kProcesses) close(release[1]);
  }
  close(numbers[0]);
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::sort(received.begin(), received.end());
  // Sorted, the numbers are exactly 1 to 4, with no duplicates and no gap.
  EXPECT_EQ(received, (std::vector<std::int32_t>{1, 2, 3, 4}));
  Participant after(folder.Path());
  // All have detached, so the count is back to 0.
  EXPECT_EQ(after.Attach(), 1);
  after.instance.Detach();
}

TEST_F(LinuxSharedCounterTest, FoldersAndFilesOthersCouldHavePlantedAreRefused) {
  const std::filesystem::path real = folder.Path() / "real";
  std::filesystem::create_directory(real);
  std::filesystem::permissions(real, std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(real, folder.Path() / "link");
  const std::filesystem::path open = folder.Path() / "open";
  std::filesystem::create_directory(open);
  // Mode 0750 lets the group in, so the folder is refused.
  std::filesystem::permissions(open, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
  const std::filesystem::path planted = folder.Path() / "planted";
  std::filesystem::create_directory(planted);
  std::filesystem::permissions(planted, std::filesystem::perms::owner_all);
  // The counter's own file name is a link to a path that does not exist.
  std::filesystem::create_symlink(real / "elsewhere", planted / "com-ambrelo-vexo");

  struct Case {
    std::filesystem::path folder;
    bool opens;
  };
  const Case cases[] = {
      {real, true},
      {folder.Path() / "link", false},    // the folder is a symbolic link
      {open, false},                      // others may enter the folder
      {planted, false},                   // the counter file is a symbolic link
      {folder.Path() / "missing", true},  // created, private
  };
  for (const Case& c : cases) {
    LinuxSharedCounter counter(c.folder);
    EXPECT_EQ(counter.Open(kInstanceCounterName), c.opens) << c.folder;
  }
  // The refused link was not followed, so its target was never created.
  EXPECT_FALSE(std::filesystem::exists(real / "elsewhere"));
  struct stat info {};
  ASSERT_EQ(stat((folder.Path() / "missing").c_str(), &info), 0);
  // A missing folder is created with mode 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// A runtime folder that belongs to someone else, as with `sudo -E`, is
// passed over for the next folder.
TEST_F(LinuxSharedCounterTest, AFolderOfAnotherUserGivesWayToTheNextFolder) {
  const std::filesystem::path others = folder.Path() / "others";
  std::filesystem::create_directory(others);
  std::filesystem::permissions(others, std::filesystem::perms::owner_all);
  // As root the folder goes to 65534. Otherwise it goes to uid 0, which fails for an ordinary user
  // and skips the test.
  const uid_t otherUser = geteuid() == 0 ? 65534 : 0;
  if (chown(others.c_str(), otherUser, static_cast<gid_t>(-1)) != 0) {
    GTEST_SKIP() << "handing a folder to another user needs root";
  }
  const std::filesystem::path own = folder.Path() / "own";

  Participant first(std::vector<std::filesystem::path>{others, own});
  EXPECT_EQ(first.Attach(), 1);
  EXPECT_TRUE(std::filesystem::exists(own / "com-ambrelo-vexo"));
  // Nothing was created in the foreign folder.
  EXPECT_TRUE(std::filesystem::is_empty(others));
  Participant second(std::vector<std::filesystem::path>{others, own});
  // `second` also falls through to `own` and meets `first`'s count.
  EXPECT_EQ(second.Attach(), 2);
  second.instance.Detach();
  first.instance.Detach();
}

// The runtime folder when it is set; else a folder in the user's own home,
// which no other user can make first; the shared /tmp only for a user
// without a home.
TEST(DefaultCounterFoldersTest, TheRuntimeFolderComesFirstThenOneInTheUsersHome) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string earlier = saved != nullptr ? saved : "";
  // The last fallback: /tmp/vexo-<effective uid>.
  const std::filesystem::path perUser = "/tmp/vexo-" + std::to_string(geteuid());
  const passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::filesystem::path home = user->pw_dir;

  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  std::vector<std::filesystem::path> folders = DefaultCounterFolders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders.front(), "/run/user/4242");
  // A relative or empty value is not used, leaving two folders.
  for (const char* runtime : {"relative", ""}) {
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    EXPECT_EQ(DefaultCounterFolders().size(), 2u) << runtime;
  }
  unsetenv("XDG_RUNTIME_DIR");
  folders = DefaultCounterFolders();
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders.front().parent_path(), home / ".cache");
  EXPECT_TRUE(folders.front().filename().string().starts_with("vexo-"));
  EXPECT_EQ(folders.back(), perUser);

  // If the variable was unset before, it stays unset from the line above.
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", earlier.c_str(), 1);
}

// A refused folder is named with why, so that the user can mend it.
TEST_F(LinuxSharedCounterTest, ARefusedFolderIsNamedWithWhy) {
  const std::filesystem::path file = folder.Path() / "file";
  std::ofstream(file) << "x";
  const std::filesystem::path open = folder.Path() / "open";
  std::filesystem::create_directory(open);
  // Others get read and execute, so the message shows mode 0705.
  std::filesystem::permissions(open, std::filesystem::perms::owner_all |
                                         std::filesystem::perms::others_read |
                                         std::filesystem::perms::others_exec);
  // The link is reported as a link, not by the mode of the folder it points to.
  std::filesystem::create_directory_symlink(open, folder.Path() / "link");
  const std::filesystem::path fine = folder.Path() / "fine";

  struct Case {
    std::filesystem::path folder;
    std::string why;  // empty: it serves
  };
  const Case cases[] = {
      {file, file.string() + " is not a folder"},
      {open, open.string() + " is open to other users (mode 0705)"},
      {folder.Path() / "link", (folder.Path() / "link").string() + " is a symbolic link"},
      {fine, ""},
  };
  for (const Case& c : cases) {
    LinuxSharedCounter counter(c.folder);
    // Open runs before PrivateFolderProblem, so `fine` already exists, created by Open, when it is
    // checked.
    EXPECT_EQ(counter.Open(kInstanceCounterName), c.why.empty()) << c.folder;
    EXPECT_EQ(PrivateFolderProblem(c.folder), c.why);
  }
  EXPECT_EQ(CounterFolderProblem({fine}), "");
  // Each folder's reason is joined with "; ", in the order given, inside the one message.
  EXPECT_EQ(CounterFolderProblem({file, open}),
            "cannot tell whether another updater runs: no private folder for the count of "
            "running updaters (" + cases[0].why + "; " + cases[1].why + ")");
}

TEST_F(LinuxSharedCounterTest, AClosedCounterChangesNothing) {
  LinuxSharedCounter counter(folder.Path());
  std::int32_t value = 5;
  // The counter was never opened, so both calls fail and leave `value` untouched.
  EXPECT_FALSE(counter.Increment(value));
  EXPECT_FALSE(counter.Decrement(value));
  EXPECT_EQ(value, 5);
  counter.Close();
}

}  // namespace
}  // namespace vexo::test
