#include "linux_device_site.h"

#include <errno.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>


namespace vexo::cli {
namespace {

constexpr std::string_view kUsbfsPrefix = "/dev/bus/usb/";

// Where the rules lie: beside the program, as the release archive and an
// install put them (<folder>/lib/udev/rules.d), else where the build's
// install would put them.
std::string RulesFolder() {
  std::error_code error;
  const std::filesystem::path beside =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / "lib/udev/rules.d";
  if (!error && std::filesystem::is_regular_file(beside / "70-vexo-updater.rules", error)) {
    return beside.string();
  }
  return VEXO_UDEV_RULES_DIR;
}

// udev reads the rules under <prefix>/lib/udev/rules.d only for the prefix
// /usr; elsewhere they are copied where udev looks.
std::string UdevRuleFix() {
  const std::string rules = RulesFolder();
  return "Its device node belongs to root: the udev rule that lets the user of the desktop "
         "session open VEXO devices is not in force. The install put it in " +
         rules +
         "/70-vexo-updater.rules; udev reads it there only for the prefix "
         "/usr, so otherwise copy it, then reload the rules and unplug and plug in the device:\n"
         "  sudo cp " +
         rules +
         "/70-vexo-updater.rules /etc/udev/rules.d/\n"
         "  sudo udevadm control --reload && sudo udevadm trigger --subsystem-match=usb\n"
         "(the rule: SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"0a4a\", "
         "TAG+=\"uaccess\"). Outside a desktop session, as over ssh, that rule grants nothing: "
         "copy " +
         rules +
         "/70-vexo-updater-plugdev.rules the same way (GROUP=\"plugdev\", "
         "MODE=\"0660\") and be a member of plugdev.";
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
  fix = UdevRuleFix();
  return false;
}

}  // namespace vexo::cli
