// scripts/install-desktop-entry on an updater unpacked into folders whose
// names hold the characters a desktop entry's Exec key must quote or escape.
// Every folder it writes is the test's own: the data home and the rules'
// target are given through its environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "run_program.h"
#include "support/temp_dir.h"

namespace vexo::test {
namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program an Exec value names, read by the rules of desktop entries:
// the string's escapes first (\\ is one backslash), then one quoted
// argument in which a backslash takes the next character as it is, and %%
// is one percent sign. Empty when the value is not one quoted argument.
std::string ExecProgram(const std::string& value) {
  std::string unescaped;
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] == '\\' && at + 1 < value.size() && value[at + 1] == '\\') ++at;
    unescaped += value[at];
  }
  if (unescaped.size() < 2 || unescaped.front() != '"' || unescaped.back() != '"') return {};
  std::string program;
  for (std::size_t at = 1; at + 1 < unescaped.size(); ++at) {
    const char c = unescaped[at];
    if (c == '"' || c == '`' || c == '$') return {};  // unescaped: reserved
    if (c == '\\') {
      const char next = unescaped[++at];
      if (next != '"' && next != '`' && next != '$' && next != '\\') return {};
      program += next;
    } else if (c == '%') {
      if (unescaped[++at] != '%') return {};  // a field code
      program += '%';
    } else {
      program += c;
    }
  }
  return program;
}

TEST(InstallDesktopEntryTest, NamesTheProgramWhateverItsFoldersName) {
  const char* const names[] = {"plain", "with space", "a&b", "50%", "say \"hi\"", "a|b",
                               "back\\slash", "cost $HOME", "tick`id`", "all &%\"|\\$`'"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const TempDir scratch;
    const fs::path prefix = scratch.Path() / name;
    WriteText(prefix / "vexo-updater", "#!/bin/sh\n");
    chmod((prefix / "vexo-updater").c_str(), 0755);
    WriteText(prefix / "lib/udev/rules.d/70-vexo-updater.rules", "# the seat's rule\n");
    WriteText(prefix / "lib/udev/rules.d/70-vexo-updater-plugdev.rules", "# the group's\n");
    WriteText(prefix / "share/applications/vexo-updater.desktop",
              "[Desktop Entry]\nType=Application\nName=VEXO Updater\nExec=vexo-updater\n"
              "Icon=vexo-updater\n");
    WriteText(prefix / "share/icons/hicolor/16x16/apps/vexo-updater.png", "png");
    const fs::path data = scratch.Path() / "data";
    const fs::path rules = scratch.Path() / "no such folder yet" / "rules.d";

    const RunResult run = RunProgram(
        {"sh", "-c", "exec \"$0\" \"$1\" 2>&1", VEXO_INSTALL_DESKTOP_ENTRY_PATH, prefix.string()},
        {"HOME=" + scratch.Path().string(), "XDG_DATA_HOME=" + data.string(),
         "VEXO_RULES_TARGET=" + rules.string()});

    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string entry = ReadText(data / "applications/vexo-updater.desktop");
    const std::size_t exec = entry.find("\nExec=");
    ASSERT_NE(exec, std::string::npos) << entry;
    const std::size_t start = exec + 6;
    EXPECT_EQ(ExecProgram(entry.substr(start, entry.find('\n', start) - start)),
              (prefix / "vexo-updater").string())
        << entry;
    EXPECT_NE(entry.find("\nIcon=vexo-updater\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(data / "icons/hicolor/16x16/apps/vexo-updater.png"));
    EXPECT_EQ(ReadText(rules / "70-vexo-updater.rules"), "# the seat's rule\n");
    EXPECT_FALSE(fs::exists(rules / "70-vexo-updater-plugdev.rules"));  // only with --plugdev

    // Taken away again: no empty icon folder stays behind.
    const RunResult removed = RunProgram(
        {"sh", "-c", "exec \"$0\" --uninstall 2>&1", VEXO_INSTALL_DESKTOP_ENTRY_PATH},
        {"HOME=" + scratch.Path().string(), "XDG_DATA_HOME=" + data.string(),
         "VEXO_RULES_TARGET=" + rules.string()});
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_FALSE(fs::exists(data / "applications/vexo-updater.desktop"));
    EXPECT_FALSE(fs::exists(data / "icons/hicolor"));
    EXPECT_FALSE(fs::exists(rules / "70-vexo-updater.rules"));
  }
}

}  // namespace
}  // namespace vexo::test
