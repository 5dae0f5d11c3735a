// restart: the device restarted into its firmware, and waited for.
#include <system_error>

#include "cli/commands/command_run.h"
#include "cli/runs/device_return.h"
#include "cli/commands/image_file_reasons.h"
#include "cli/commands/version_guard.h"
#include "device/usb_device.h"
#include "update/procedure_texts.h"

namespace vexo::cli {

ExitStatus CommandRun::Restart() {
  Choice choice;
  if (const auto refused = ChooseDevice(true, choice)) return Finish(*refused, nullptr);
  ControllerRun run(platform_, console_, SetupFor(choice));
  std::uint32_t restarted = choice.device->info.deviceInstance;
  // Nothing was updated: a device that refuses the restart is asked for in
  // words of its own.
  run.Reword(kPromptTemplateText, "The device at " + LocationText(*choice.device) +
                                      " refused the restart request: unplug it now to restart it.");
  ExitStatus status = Drive(run, *choice.device, [&](CFWUpdaterDlg& controller) {
    restarted = controller.GetCurrentDevice()->GetDeviceInstance();
    controller.ExitUpdater();
    return ExitStatus::kDone;
  });
  const std::string location = Where(*choice.device);
  if (platform_.interrupted()) {
    // Finish tells the interruption.
  } else if (run.WaitRanOut()) {
    Error("the device at " + location + " did not restart within " + SecondsText(kPromptWaitLimitMs) +
          ": it refused the restart request and was not unplugged, so it runs as before.");
    status = ExitStatus::kTimedOut;
  } else if (status == ExitStatus::kDone) {
    Note("The device at " + location + " restarts.");
    // One that refused and was unplugged by hand is not waited for.
    if (run.Driver().RestartAccepted()) {
      status = AwaitReturn(choice, restarted, "the device restarted");
    }
  }
  return Finish(status, &run.Messages());
}

}  // namespace vexo::cli
