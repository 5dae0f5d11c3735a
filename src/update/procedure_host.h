#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/interface_enumerator.h"
#include "image/executable_path.h"
#include "image/file_access.h"
#include "image/firmware_version.h"
#include "image/flash_geometry.h"
#include "image/image_work_area.h"
#include "image/loaded_image.h"

namespace vexo {

class USBDevice;

// One re-plug prompt as the waits use it. The host that opened it keeps it
// where its device handling can end it, until the prompt is destroyed.
class ReplugPrompt {
 public:
  virtual ~ReplugPrompt() = default;

  // Shows `text` and runs modally until the prompt ends. A device given is
  // held by the prompt, which asks it to restart on its first tick.
  virtual void RunWithText(USBDevice* device, const std::string& text) = 0;
  // Takes the caption and text of `shown` (a prompt of the same host) and
  // shows them in a modeless window.
  virtual void ShowModelessCopyOf(const ReplugPrompt& shown) = 0;
  // Dispatches the messages of this prompt's own window, and no others.
  virtual void DispatchOwnMessages() = 0;
  virtual void Destroy() = 0;
};

enum class PromptRole {
  kUnplug,  // ended by the removal of the current device
  kPlug,    // a plug wait with its limit, ended by the arrival handling
  kCopy,    // a modeless copy that nothing else ends
};

// What the update procedures take from the controller that runs them: its
// state, the ports it was given, its window, and the decisions that are
// the controller's own (the closing question, the history, the download
// handler). Everything runs on the UI thread. The current device may change,
// or go, inside any call that runs a nested loop (a message box, a prompt,
// a restart): the procedures ask for it again after such a call.
class ProcedureHost {
 public:
  virtual ~ProcedureHost() = default;

  // The state.
  virtual USBDevice* CurrentDevice() const = 0;
  // Closes and releases the current device; none is current afterwards.
  virtual void DropCurrentDevice() = 0;
  virtual const FlashGeometry& Geometry() const = 0;
  virtual void SetGeometry(const FlashGeometry& geometry) = 0;
  virtual const FirmwareVersion& DeviceVersion() const = 0;
  virtual void SetDeviceVersion(const FirmwareVersion& version) = 0;
  virtual const LoadedImage& Image() const = 0;
  virtual ImageWorkArea& WorkArea() = 0;

  // The ports. SleepMs waits without dispatching anything.
  virtual void SleepMs(std::uint32_t ms) = 0;
  virtual bool IsKeyDown(char letter) const = 0;
  virtual InterfaceEnumerator& Enumerator() = 0;
  virtual FileAccess& Files() = 0;
  virtual const ExecutablePath& Executable() const = 0;

  // The main window. A message box runs a nested loop until it is answered.
  virtual void SetProgressRange(std::uint32_t lower, std::uint32_t upper) = 0;
  virtual void SetProgressPosition(std::uint32_t position) = 0;
  virtual void BeginWaitCursor() = 0;
  virtual void EndWaitCursor() = 0;
  // The status line shows `status`, both procedure buttons are enabled and
  // the bar stands at 0.
  virtual void ShowDeviceVersion(const std::string& status) = 0;
  virtual void DisableWriteButton() = 0;
  virtual void ShowWarning(const std::string& text) = 0;
  virtual void ShowInformation(const std::string& text) = 0;

  // The controller's part.
  // Where in the image the failure a procedure is about to show lies.
  virtual void NoteFailureOffset(std::uint32_t offset) = 0;
  // The closing question of a write; may end the dialog from inside.
  virtual void AskToQuit(const std::string& question, bool success) = 0;
  // The download as its handler runs it.
  virtual void OnDownload() = 0;
  // Forgets the prompts that device events would end.
  virtual void ClearPromptReferences() = 0;
  // A prompt over the main window; kCopy has no caption of its own.
  virtual std::unique_ptr<ReplugPrompt> OpenPrompt(PromptRole role, const std::string& caption) = 0;
};

// Holds the wait cursor over the main window for a scope.
class ProcedureWaitCursor {
 public:
  explicit ProcedureWaitCursor(ProcedureHost& host) : host_(host) { host_.BeginWaitCursor(); }
  ~ProcedureWaitCursor() { host_.EndWaitCursor(); }
  ProcedureWaitCursor(const ProcedureWaitCursor&) = delete;
  ProcedureWaitCursor& operator=(const ProcedureWaitCursor&) = delete;

 private:
  ProcedureHost& host_;
};

}  // namespace vexo
