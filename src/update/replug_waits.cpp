#include <memory>

#include "device/interface_enumerator.h"
#include "device/usb_device.h"
#include "update/procedure_texts.h"
#include "update/update_procedures.h"

namespace vexo {
namespace {

// Whether the device node is still there with its driver loaded or started.
bool IsNodeActive(InterfaceEnumerator& enumerator, std::uint32_t deviceInstance) {
  std::uint32_t status = 0;
  return enumerator.GetNodeStatus(deviceInstance, status) &&
         (status & (kNodeDriverLoaded | kNodeStarted)) != 0;
}

// Whether the device node has an interface listed again: a device that
// restarted and came back under the same device instance (as on Windows).
bool IsInterfaceListed(InterfaceEnumerator& enumerator, std::uint32_t deviceInstance) {
  InterfaceInfo info;
  for (std::uint32_t index = 0;; ++index) {
    const EnumerationResult found = enumerator.InterfaceAt(kVexoInterfaceClass, index, info);
    if (found == EnumerationResult::kEnd) return false;
    if (found == EnumerationResult::kFound && info.deviceInstance == deviceInstance) return true;
  }
}

// The node is still on its way out: active, and not yet back.
bool IsNodeLeaving(InterfaceEnumerator& enumerator, std::uint32_t deviceInstance) {
  return IsNodeActive(enumerator, deviceInstance) && !IsInterfaceListed(enumerator, deviceInstance);
}

}  // namespace

// Has the current device restart and waits until it has gone: at once when
// it accepts, else behind the unplug prompt until it is removed. A node that
// still reports its driver afterwards is polled with a modeless copy of the
// prompt in view; only that copy's messages are dispatched meanwhile. The
// polling ends when the node has gone, when the device is back (its
// interface listed again under the same node) or at its limit, so that a
// device which never leaves its node cannot keep it going for ever.
void UpdateProcedures::WaitForUnplug(const std::string& caption, const std::string& text) {
  const std::unique_ptr<ReplugPrompt> prompt = host.OpenPrompt(PromptRole::kUnplug, caption);
  if (host.CurrentDevice() == nullptr) return;
  const std::uint32_t deviceInstance = host.CurrentDevice()->GetDeviceInstance();
  const std::unique_ptr<ReplugPrompt> copy = host.OpenPrompt(PromptRole::kCopy, {});
  // Accepted, the removal is reported inside the call and ends the prompt
  // before it is shown; the device object may be gone afterwards.
  if (host.CurrentDevice()->RestartDevice()) {
    if (host.CurrentDevice() != nullptr) host.DropCurrentDevice();
  } else {
    prompt->RunWithText(host.CurrentDevice(), text);
    InterfaceEnumerator& enumerator = host.Enumerator();
    if (IsNodeLeaving(enumerator, deviceInstance)) {
      copy->ShowModelessCopyOf(*prompt);
      std::uint32_t polledMs = 0;
      do {
        copy->DispatchOwnMessages();
        host.SleepMs(kNodePollMs);
        polledMs += kNodePollMs;
      } while (polledMs < kNodePollLimitMs && IsNodeLeaving(enumerator, deviceInstance));
    }
  }
  copy->Destroy();
  prompt->Destroy();
}

// Waits behind the plug prompt for a device to be accepted again. The
// arrival handling ends the prompt; a device that is not back within the
// prompt's limit ends the wait without one.
bool UpdateProcedures::WaitForPlug(const std::string& caption, const std::string& text) {
  if (host.CurrentDevice() != nullptr) return true;
  const std::unique_ptr<ReplugPrompt> prompt = host.OpenPrompt(PromptRole::kPlug, caption);
  prompt->RunWithText(nullptr, text);
  return host.CurrentDevice() != nullptr;
}

}  // namespace vexo
