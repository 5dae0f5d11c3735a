/*
 * Builds the pieces of one controller run and runs the updater's controller modally with one tool
 * command. Each request to the device passes the request trace, then the interruptible driver,
 * then the claiming driver. Run picks the marker store, and RunController hands the controller its
 * ports and gives the command to the view. IsStopped is the one stop check shared by the
 * enumerator, the driver and the claim's patience.
 */
#include "cli/runs/controller_run.h"

#include <optional>

#include "cli/runs/shared_marker.h"
#include "cli/runs/tool_history.h"
#include "update/procedure_texts.h"

namespace vexo::cli {

// Members are built in the header's declaration order, which this list follows. view_, prompts_,
// driver_ and claim_ take references to members declared before them, so moving a member would
// hand out an object not yet built.
ControllerRun::ControllerRun(const CliPlatform& platform, Console& console, const RunSetup& setup)
    : platform_(platform),
      setup_(setup),
      loop_(platform.clock, platform.notices, platform.interrupted),
      messages_(console, setup.printMessages, setup.quiet),
      progress_(console, platform.clock, platform.errIsTerminal),
      view_(loop_, messages_, progress_),
      board_(console),
      prompts_(loop_, board_),
      enumerator_(platform.enumerator, platform.site, setup.chosen, [this] { return IsStopped(); }),
      trace_(platform.driver, platform.clock, console, setup.verbose),
      driver_(
          trace_, [this] { return IsStopped(); },
          [this](const std::string& path) { return enumerator_.StillChosenAt(path); }),
      claim_(driver_) {
  loop_.LimitWaits(kPromptWaitLimitMs, [this](std::uint32_t limitMs) {
    // The limit shows in whole seconds, truncated: a 2500 ms limit reads as 2 s.
    board_.Show("(waiting at most " + std::to_string(limitMs / 1000) + " s)");
  });
  // "Plug the device now." asks the user only when the device did not
  // restart by itself.
  board_.SayWith([this](const std::string& text) -> std::string {
    // The restart case is checked before the Reword table, so it wins even if the plug text was
    // reworded; a text with no entry passes unchanged.
    if (text == kPlugNowText && claim_.RestartAccepted()) {
      return "The device restarts by itself; waiting for it to come back.";
    }
    const auto own = toolWords_.find(text);
    return own != toolWords_.end() ? own->second : text;
  });
  if (setup.quiet) progress_.Silence();
  claim_.BePatient(platform.clock, setup.claimPatienceMs, [this] { return IsStopped(); });
  if (setup.look) claim_.Look();
  if (setup.image) view_.Firmware().Pin(*setup.image);
  if (setup.endMs) driver_.EndAt(platform.clock, *setup.endMs);
}

bool ControllerRun::IsStopped() const { return platform_.interrupted() || loop_.WaitRanOut(); }

// The run's own marker leaves (and may write the last 0) once its
// controller is gone.
bool ControllerRun::Run(const std::function<void(CFWUpdaterDlg&)>& command) {
  std::optional<SharedMarker::Hold> marker;
  if (platform_.sharedMarker != nullptr) marker.emplace(*platform_.sharedMarker);
  return RunController(command, marker ? *marker : platform_.markers);
}

bool ControllerRun::RunController(const std::function<void(CFWUpdaterDlg&)>& command,
                                  MarkerStore& markers) {
  const ControllerPorts ports{
      .view = view_,
      .prompts = prompts_,
      .ui = UiServices{platform_.clock, keys_},
      .listener = ListenerPorts{enumerator_, claim_, loop_},
      .markers = markers,
      .executable = setup_.program != nullptr ? *setup_.program : noProgram_,
      .files = setup_.files != nullptr ? *setup_.files : platform_.files,
      .getInstanceNumber = platform_.getInstanceNumber,
      .getOwnVersionText = {},
      .history = ToolHistoryPorts(platform_, setup_.history),
      .demoImages = platform_.demoImages,
  };
  CFWUpdaterDlg controller(ports);
  bool started = false;
  // The command runs from the view's callback. Identification is ended first, and started records
  // that the command ran, which is what Run answers.
  view_.SetCommand([&] {
    started = true;
    claim_.EndIdentification();
    command(controller);
    if (!view_.IsEnded()) controller.CloseUpdater();
  });
  controller.RunModal();
  return started;
}

}  // namespace vexo::cli
