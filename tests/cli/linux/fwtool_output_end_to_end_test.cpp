// What the real program writes where only the real program shows it: a
// standard output that cannot take the text, a terminal on standard error
// (through a pseudo-terminal: its width, a resize, TERM=dumb), a file this
// user may not read, and the -v trace of a device that stops answering. In
// real time; nothing here asserts how long anything takes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vexo::test {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// How the program's standard streams are set up.
struct Streams {
  std::vector<std::string> environment;  // NAME=VALUE added
  // Standard output: a pipe read by the test, a file under a size limit
  // (SIGXFSZ ignored, as a shell's `trap '' XFSZ` leaves it), or a pipe
  // whose reader has gone.
  enum class Out { kPipe, kLimitedFile, kClosedPipe } out = Out::kPipe;
  std::filesystem::path file;
  // Standard error on a pseudo-terminal of this width (0: a pipe).
  unsigned short columns = 0;
  // Sees the terminal's output as it comes, with the terminal's side to
  // resize it.
  std::function<void(const std::string& soFar, int terminal)> onErr;
};

void SetWidth(int terminal, unsigned short columns) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  ioctl(terminal, TIOCSWINSZ, &size);
}

Outcome RunProgram(const std::vector<std::string>& arguments, const Streams& setup) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (pipe(out) != 0) return {};
  int terminal = -1;
  int errWriter = -1;
  if (setup.columns > 0) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    SetWidth(terminal, setup.columns);
  } else {
    if (pipe(err) != 0) return {};
    errWriter = err[1];
  }
  const std::string terminalName = terminal >= 0 ? ptsname(terminal) : "";
  // The test holds the terminal open until the program's output ends, so
  // that it does not hang up before the program has opened it.
  int held = terminal >= 0 ? open(terminalName.c_str(), O_RDWR | O_NOCTTY) : -1;
  if (setup.out == Streams::Out::kClosedPipe) {
    close(out[0]);
    out[0] = -1;
  }

  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child == 0) {
    for (const std::string& entry : setup.environment) putenv(const_cast<char*>(entry.c_str()));
    if (terminal >= 0) {
      close(held);
      setsid();
      errWriter = open(terminalName.c_str(), O_RDWR);  // becomes the controlling terminal
    }
    if (setup.out == Streams::Out::kLimitedFile) {
      const int file = open(setup.file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(file, STDOUT_FILENO);
      const rlimit limit{16, 16};
      setrlimit(RLIMIT_FSIZE, &limit);
      signal(SIGXFSZ, SIG_IGN);
    } else {
      dup2(out[1], STDOUT_FILENO);
    }
    dup2(errWriter, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (err[1] >= 0) close(err[1]);

  Outcome outcome;
  std::vector<pollfd> fds;
  if (out[0] >= 0) fds.push_back({out[0], POLLIN, 0});
  fds.push_back({terminal >= 0 ? terminal : err[0], POLLIN, 0});
  for (std::size_t open = fds.size(); open > 0;) {
    if (poll(fds.data(), fds.size(), -1) < 0) break;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      char chunk[4096];
      const ssize_t n = read(fd.fd, chunk, sizeof chunk);
      if (n <= 0) {  // a terminal whose last writer is gone answers EIO
        if (fd.fd == out[0] && held >= 0) {
          close(held);
          held = -1;
        }
        close(fd.fd);
        fd.fd = -1;
        --open;
        continue;
      }
      if (fd.fd == out[0]) {
        outcome.out.append(chunk, static_cast<std::size_t>(n));
      } else {
        outcome.err.append(chunk, static_cast<std::size_t>(n));
        if (setup.onErr) setup.onErr(outcome.err, fd.fd);
      }
    }
  }
  int status = 0;
  if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  }
  return outcome;
}

class FwtoolOutputEndToEndTest : public ::testing::Test {
 protected:
  FwtoolOutputEndToEndTest() {
    const std::string make = std::string(VEXO_DEMO_IMAGES_PATH) + " " + images.Path().string();
    EXPECT_EQ(std::system(make.c_str()), 0);
  }

  // devsim with `devsimOptions`, running the tool with `arguments`.
  Outcome UnderDevsim(std::vector<std::string> devsimOptions,
                      const std::vector<std::string>& arguments, Streams setup = {}) {
    devsimOptions.insert(devsimOptions.begin(), VEXO_DEVSIM_PATH);
    devsimOptions.push_back("--");
    devsimOptions.push_back(VEXO_FWTOOL_PATH);
    devsimOptions.insert(devsimOptions.end(), arguments.begin(), arguments.end());
    setup.environment.push_back("XDG_RUNTIME_DIR=" + runtime.Path().string());
    setup.environment.push_back("XDG_STATE_HOME=" + (runtime.Path() / "state").string());
    return RunProgram(devsimOptions, setup);
  }
  std::string Image(const char* name) const { return (images.Path() / name).string(); }

  TempDir images;
  TempDir runtime;
};

struct LostOutputCase {
  const char* name;
  Streams::Out out;
  const char* reason;
};

class LostOutputTest : public FwtoolOutputEndToEndTest,
                       public ::testing::WithParamInterface<LostOutputCase> {};

// Output that does not arrive is a failure with the system's reason, not a
// silent success nor a death by signal.
TEST_P(LostOutputTest, IsAnErrorWithTheSystemsReason) {
  const TempDir folder;
  Streams setup;
  setup.out = GetParam().out;
  setup.file = folder.Path() / "out.txt";
  const Outcome outcome = RunProgram({VEXO_FWTOOL_PATH, "help"}, setup);

  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr(std::string("vexo-fwtool: the output could not be written to "
                                                 "standard output: ") +
                                     GetParam().reason + "\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostOutputTest,
    ::testing::Values(LostOutputCase{"FileSizeLimit", Streams::Out::kLimitedFile, "File too large"},
                      LostOutputCase{"ReaderGone", Streams::Out::kClosedPipe, "Broken pipe"}),
    [](const auto& param) { return std::string(param.param.name); });

// The redraws of the bar: what follows each carriage return up to the
// erasure of the line's rest.
std::vector<std::string> BarRedraws(const std::string& text) {
  std::vector<std::string> redraws;
  for (std::size_t at = text.find('\r'); at != std::string::npos; at = text.find('\r', at + 1)) {
    const std::size_t end = text.find("\x1b[K", at);
    if (end == std::string::npos) break;
    const std::string line = text.substr(at + 1, end - at - 1);
    if (line.find_first_of("\r\n") == std::string::npos) redraws.push_back(line);
  }
  return redraws;
}

TEST_F(FwtoolOutputEndToEndTest, BarOnATerminalFitsItsWidthAndFollowsAResize) {
  Streams setup;
  setup.environment = {"TERM=xterm"};
  setup.columns = 64;
  bool resized = false;
  setup.onErr = [&](const std::string& soFar, int terminal) {
    if (!resized && soFar.find(" 30%") != std::string::npos) {
      resized = true;
      SetWidth(terminal, 32);  // the kernel tells the terminal's processes: SIGWINCH
    }
  };
  const Outcome outcome = UnderDevsim({}, {"write", Image("vexo-demo-1.2.0.bin")}, setup);

  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_TRUE(resized);
  const std::vector<std::string> redraws = BarRedraws(outcome.err);
  ASSERT_FALSE(redraws.empty()) << outcome.err;
  bool narrowed = false;
  for (const std::string& line : redraws) {
    narrowed = narrowed || line.size() < 40;
    EXPECT_LE(line.size(), narrowed ? 31u : 63u) << line;
    EXPECT_THAT(line, Not(HasSubstr("Verifying"))) << line;
  }
  EXPECT_TRUE(narrowed) << outcome.err;
  EXPECT_THAT(redraws.back(), ::testing::EndsWith(" 100%"));
}

TEST_F(FwtoolOutputEndToEndTest, DumbTerminalGetsLines) {
  Streams setup;
  setup.environment = {"TERM=dumb"};
  setup.columns = 80;
  const Outcome outcome = UnderDevsim({}, {"write", Image("vexo-demo-1.2.0.bin")}, setup);

  EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr("Writing: 10% (12288 of 122880 bytes)\r\n"));
  EXPECT_THAT(outcome.err, Not(HasSubstr("\x1b[K")));
}

struct UnreadableCase {
  const char* name;
  mode_t folderMode;
  mode_t fileMode;
  const char* says;  // before the file's name
};

class UnreadableImageTest : public FwtoolOutputEndToEndTest,
                            public ::testing::WithParamInterface<UnreadableCase> {};

// Run as nobody: root reads every file.
TEST_P(UnreadableImageTest, SaysTheSystemsReason) {
  const TempDir outer;
  const std::filesystem::path folder = outer.Path() / "images";
  std::filesystem::create_directory(folder);
  const std::filesystem::path image = folder / "image.bin";
  std::filesystem::copy_file(Image("vexo-demo-1.2.0.bin"), image);
  chmod(outer.Path().c_str(), 0755);
  chmod(image.c_str(), GetParam().fileMode);
  chmod(folder.c_str(), GetParam().folderMode);

  const Outcome outcome = RunProgram(
      {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/env",
       "-u", "XDG_RUNTIME_DIR", VEXO_FWTOOL_PATH, "write", image.string()},
      {});
  chmod(folder.c_str(), 0755);

  EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
  EXPECT_THAT(outcome.err, HasSubstr(GetParam().says + image.string() + ": Permission denied"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableImageTest,
    ::testing::Values(UnreadableCase{"FileNotReadable", 0755, 0000, "cannot read "},
                      UnreadableCase{"FolderNotSearchable", 0700, 0644, "cannot open "}),
    [](const auto& param) { return std::string(param.param.name); });

// A device that stops answering: each request it does not answer is a line
// that tells its failure and its time, so the wait is not silence.
TEST_F(FwtoolOutputEndToEndTest, VerboseTellsTheRequestThatGotNoAnswer) {
  const Outcome outcome =
      UnderDevsim({"--mute-after", "40"}, {"write", "-v", Image("vexo-demo-1.2.0.bin")});

  EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
  EXPECT_THAT(outcome.err,
              ContainsRegex("request 0x220008 \\(control out 0x55, value 0x[0-9A-F]{4}, "
                            "index 0x[0-9A-F]{4}\\) length 512: ok, [0-9]+ bytes back, "
                            "[0-9]+ ms\n"));
  EXPECT_THAT(outcome.err, ContainsRegex("request 0x220008 \\([^)]*\\) length [0-9]+: failed, 0 "
                                         "bytes back, [0-9]+ ms\n"));
}

}  // namespace
}  // namespace vexo::test
