// The controller's side of the update procedures: its state, ports and
// window as the procedures see them, and the re-plug prompts they open.
#include <memory>

#include "app/dlg_unplug.h"
#include "app/fw_updater_dlg.h"
#include "device/usb_device.h"

namespace vexo {
namespace {

// A re-plug prompt over the main window. An unplug or plug prompt is where
// the controller's device handling finds it from its opening to its end.
class ControllerPrompt final : public ReplugPrompt {
 public:
  ControllerPrompt(PromptFactory& factory, const CFWUpdaterDlg* owner, PromptRole role,
                   const std::string& caption, DlgUnplug** where)
      : dialog(factory, owner, PromptParent::kMainWindow, caption), registered(where) {
    if (role == PromptRole::kPlug) dialog.SetPlugWait();
    if (registered != nullptr) *registered = &dialog;
  }
  ~ControllerPrompt() override {
    if (registered != nullptr) *registered = nullptr;
  }
  ControllerPrompt(const ControllerPrompt&) = delete;
  ControllerPrompt& operator=(const ControllerPrompt&) = delete;

  void RunWithText(USBDevice* device, const std::string& text) override {
    dialog.RunWithText(device, text);
  }
  // Every prompt the procedures hold was opened by this controller.
  void ShowModelessCopyOf(const ReplugPrompt& shown) override {
    dialog.CopyTextsFrom(static_cast<const ControllerPrompt&>(shown).dialog);
    dialog.CreateModeless();
    dialog.Show();
  }
  void DispatchOwnMessages() override { dialog.DispatchOwnMessages(); }
  void Destroy() override { dialog.Destroy(); }

 private:
  DlgUnplug dialog;
  DlgUnplug** registered;  // the controller's field that names it, if any
};

}  // namespace

void CFWUpdaterDlg::DropCurrentDevice() {
  if (currentDevice == nullptr) return;
  currentDevice->Close();
  currentDevice->Release();
  currentDevice = nullptr;
}

void CFWUpdaterDlg::SetProgressRange(std::uint32_t lower, std::uint32_t upper) {
  ports.view.SetProgressRange(lower, upper);
}

void CFWUpdaterDlg::SetProgressPosition(std::uint32_t position) {
  ports.view.SetProgressPosition(position);
}

void CFWUpdaterDlg::ShowDeviceVersion(const std::string& status) {
  ports.view.SetControlText(ControlId::kStatusLine, status);
  ports.view.EnableControl(ControlId::kWriteButton, true);
  ports.view.EnableControl(ControlId::kVerifyButton, true);
  ports.view.SetProgressPosition(0);
}

void CFWUpdaterDlg::DisableWriteButton() {
  ports.view.EnableControl(ControlId::kWriteButton, false);
}

void CFWUpdaterDlg::ShowWarning(const std::string& text) {
  ShowMessage(text, MessageIcon::kWarning);
}

void CFWUpdaterDlg::ShowInformation(const std::string& text) {
  ShowMessage(text, MessageIcon::kInformation);
}

// The closing question of a write. Yes may end the dialog from inside this
// nested call; the caller then only tidies up and returns.
void CFWUpdaterDlg::AskToQuit(const std::string& question, bool success) {
  recorder.NoteMessage(question);
  EndWriteRecord(success);
  if (ShowMessage(question, MessageIcon::kInformation, MessageButtons::kYesNo) ==
      MessageAnswer::kYes) {
    ExitUpdater();
  } else {
    QueryFirmwareVersion();
  }
}

void CFWUpdaterDlg::ClearPromptReferences() {
  unplugPrompt = nullptr;
  plugPrompt = nullptr;
}

std::unique_ptr<ReplugPrompt> CFWUpdaterDlg::OpenPrompt(PromptRole role,
                                                        const std::string& caption) {
  DlgUnplug** registered = role == PromptRole::kUnplug ? &unplugPrompt
                           : role == PromptRole::kPlug ? &plugPrompt
                                                       : nullptr;
  return std::make_unique<ControllerPrompt>(ports.prompts, this, role, caption, registered);
}

}  // namespace vexo
