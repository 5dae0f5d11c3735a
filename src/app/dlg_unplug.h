#pragma once

#include <memory>
#include <string>

#include "app/prompt_window.h"

namespace vexo {

class CFWUpdaterDlg;
class USBDevice;

// The re-plug prompt: asks the user to unplug or plug in the device while
// the updater waits for it to leave or come back. The user cannot dismiss
// it; it ends through EndPrompt (the controller's device handling) or when
// its watch timer finds the owner without a current device. A device it
// holds gets one more restart request at the prompt's first tick.
// Every prompt is a local object of the operation that shows it.
class DlgUnplug final : private PromptEvents {
 public:
  // `owner` may be null: the prompt then never ends by itself.
  DlgUnplug(PromptFactory& factory, const CFWUpdaterDlg* owner, PromptParent parent,
            const std::string& caption = {});
  ~DlgUnplug() override;
  DlgUnplug(const DlgUnplug&) = delete;
  DlgUnplug& operator=(const DlgUnplug&) = delete;

  // Restarts the device; shows the prompt modally unless that already ended
  // it; then closes the device and drops the prompt's reference.
  void RunWithDevice(USBDevice* device);
  // Shows the prompt modally with `text`, holding `device` (may be null)
  // until the restart tick.
  void RunWithText(USBDevice* device, const std::string& text);
  // Ends the prompt for good: a run now in progress ends, and no later run
  // shows anything.
  void EndPrompt();
  // Makes the prompt wait for a device to come back: its watch ticks no
  // longer end it while the owner has no current device; it ends through
  // EndPrompt or kPlugWaitLimitMs after it was shown, whichever comes first.
  // A device that the user re-plugs by hand needs far longer than the watch
  // tick's one second. Set before the run.
  void SetPlugWait() { plugWait = true; }

  bool HasWindow() const { return window->HasWindow(); }
  bool IsEnded() const { return ended; }
  const std::string& GetCaption() const { return caption; }
  const std::string& GetMessage() const { return message; }

  // The modeless copy that the unplug wait keeps in view while it polls.
  void CopyTextsFrom(const DlgUnplug& other);
  bool CreateModeless() { return window->CreateModeless(); }
  void Show() { window->Show(); }
  void DispatchOwnMessages() { window->DispatchOwnMessages(); }
  void Destroy() { window->Destroy(); }

 private:
  void OnInitDialog() override;
  void OnTimer(unsigned timerId) override;
  void OnCloseRequest() override;
  void OnDestroyWindow() override;
  void ReleaseHeldDevice();

  std::string caption;
  std::string message;
  bool ended = false;
  unsigned restartTimer = 0;
  unsigned watchTimer = 0;
  unsigned limitTimer = 0;  // the plug wait's limit, 0 when not running
  bool plugWait = false;
  USBDevice* heldDevice = nullptr;  // the prompt holds one reference
  const CFWUpdaterDlg* owner;
  std::unique_ptr<PromptWindow> window;
};

}  // namespace vexo
