// NOT YET BUILT: the update procedures (paged and block write, the re-plug
// waits, verify, flash read and download) come with the next piece of work.
// Until then each of them does nothing and reports failure.
#include "app/fw_updater_dlg.h"

namespace vexo {

bool CFWUpdaterDlg::WriteFirmware() { return false; }

bool CFWUpdaterDlg::VerifyFirmware(bool /*quiet*/) { return false; }

void CFWUpdaterDlg::DownloadFirmware() {}

bool CFWUpdaterDlg::ReadFlash(std::span<std::uint8_t> /*destination*/) { return false; }

void CFWUpdaterDlg::WaitForUnplug(const std::string& /*caption*/, const std::string& /*text*/) {}

bool CFWUpdaterDlg::WaitForPlug(const std::string& /*caption*/, const std::string& /*text*/) {
  return false;
}

}  // namespace vexo
