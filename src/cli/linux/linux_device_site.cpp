#include "linux_device_site.h"

#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>


namespace vexo::cli {
namespace {

constexpr std::string_view kUsbfsPrefix = "/dev/bus/usb/";
constexpr const char* kRuleName = "70-vexo-updater.rules";
constexpr const char* kPlugdevRuleName = "70-vexo-updater-plugdev.rules";

// Where the rules really lie, and how they came there.
struct RulesPlace {
  std::filesystem::path folder;  // empty: no copy of the rules was found
  const char* how = "";
};

bool HoldsRules(const std::filesystem::path& folder) {
  std::error_code error;
  return std::filesystem::is_regular_file(folder / kRuleName, error);
}

// Beside the program (an install, or the release archive unpacked), one
// folder up (the archive's demo/), where the build's install puts them when
// an install happened there, and else the source tree's copy (a program in
// its build tree).
RulesPlace FindRules() {
  std::error_code error;
  const std::filesystem::path program =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (!error) {
    for (const auto& folder : {program / "lib/udev/rules.d",
                               program.parent_path() / "lib/udev/rules.d"}) {
      if (HoldsRules(folder)) return {folder.lexically_normal(), "lies in"};
    }
  }
  if (HoldsRules(VEXO_UDEV_RULES_DIR)) return {VEXO_UDEV_RULES_DIR, "was installed in"};
  if (HoldsRules(VEXO_SOURCE_RULES_DIR)) return {VEXO_SOURCE_RULES_DIR, "lies in the source tree, in"};
  return {};
}

// The node is the plugdev rule's (group plugdev, read and write for the
// group) and this user is not a member: the rule is in force.
bool IsPlugdevNodeOfAnother(const std::string& node) {
  struct stat facts {};
  const struct group* plugdev = getgrnam("plugdev");
  if (plugdev == nullptr || stat(node.c_str(), &facts) != 0) return false;
  if (facts.st_gid != plugdev->gr_gid || (facts.st_mode & 060) != 060) return false;
  if (getegid() == plugdev->gr_gid) return false;
  const int count = getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
  if (count > 0 && getgroups(count, groups.data()) < 0) return false;
  return std::find(groups.begin(), groups.end(), plugdev->gr_gid) == groups.end();
}

std::string UserName() {
  const struct passwd* user = getpwuid(geteuid());
  return user != nullptr ? user->pw_name : "$USER";
}

std::string PlugdevFix() {
  const std::string user = UserName();
  return "Its device node belongs to the group plugdev (mode 660), and " + user +
         " is not a member of plugdev. Add " + user +
         " to the group, then log in again (a new ssh session will do):\n"
         "  sudo usermod -aG plugdev " + user;
}

// udev reads the rules under <prefix>/lib/udev/rules.d only for the prefix
// /usr; elsewhere they are copied where udev looks.
std::string UdevRuleFix() {
  const RulesPlace rules = FindRules();
  const std::string reload =
      "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=usb\n";
  const std::string head =
      "Its device node belongs to root: the udev rule that lets the user of the desktop "
      "session open VEXO devices is not in force. ";
  const std::string rule =
      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"0a4a\", "
      "TAG+=\"uaccess\"";
  if (rules.folder.empty()) {
    return head + "Write it into /etc/udev/rules.d/" + kRuleName +
           ", then reload the rules and unplug and plug in the device:\n  " + rule + "\n" +
           reload +
           "Outside a desktop session, as over ssh, that rule grants nothing: write "
           "/etc/udev/rules.d/" + kPlugdevRuleName +
           " with the same line ending in GROUP=\"plugdev\", MODE=\"0660\" in place of the "
           "TAG, and be a member of plugdev.";
  }
  const std::string folder = rules.folder.string();
  return head + "The rule " + rules.how + " " + folder + "/" + kRuleName +
         "; udev reads it only from its own folders, so copy it, then reload the rules and "
         "unplug and plug in the device:\n  sudo cp " + folder + "/" + kRuleName +
         " /etc/udev/rules.d/\n" + reload + "(the rule: " + rule +
         "). Outside a desktop session, as over ssh, that rule grants nothing: copy " + folder +
         "/" + kPlugdevRuleName +
         " the same way (GROUP=\"plugdev\", MODE=\"0660\") and be a member of plugdev.";
}


}  // namespace

std::optional<DeviceLocation> LinuxDeviceSite::Locate(const InterfaceInfo& info) const {
  std::string_view path = info.path;
  if (!path.starts_with(kUsbfsPrefix)) return std::nullopt;
  path.remove_prefix(kUsbfsPrefix.size());
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return ParseLocation(std::string(path.substr(0, slash)) + ":" +
                       std::string(path.substr(slash + 1)));
}

// Only a refusal is a matter of permission: a node that has vanished with
// its device is left to the open, which tells the device has gone.
bool LinuxDeviceSite::MayOpen(const InterfaceInfo& info, std::string& fix) const {
  if (access(info.path.c_str(), R_OK | W_OK) == 0) return true;
  if (errno != EACCES && errno != EPERM && errno != EROFS) return true;
  fix = IsPlugdevNodeOfAnother(info.path) ? PlugdevFix() : UdevRuleFix();
  return false;
}

}  // namespace vexo::cli
