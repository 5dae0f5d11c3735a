/*
 * Turns the demo program's arguments into DemoOptions in one pass. Each argument must be either a
 * device kind or a `--restart` pair not yet seen. The first argument that is neither ends the
 * parse with `error` set.
 */
#include "sim/demo/demo_options.h"

namespace vexo {

std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& arguments,
                                            std::string& error) {
  DemoOptions options;
  // These flags stop a second kind or a second `--restart` from matching, so a repeat falls to the
  // bad-argument branch: `paged block` fails on `block`.
  bool kindGiven = false;
  bool restartGiven = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if ((argument == "paged" || argument == "block") && !kindGiven) {
      options.kind = argument == "paged" ? DeviceKind::kPaged : DeviceKind::kBlock;
      kindGiven = true;
    } else if (argument == "--restart" && !restartGiven) {
      if (at + 1 >= arguments.size()) {
        error = "option without a value: --restart";
        return std::nullopt;
      }
      // The value is taken here, so the loop's ++at then moves past it.
      const std::string& value = arguments[++at];
      if (value != "accept" && value != "refuse") {
        error = "bad option: --restart " + value;
        return std::nullopt;
      }
      options.refuseRestart = value == "refuse";
      restartGiven = true;
    } else {
      error = "bad argument: " + argument;
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace vexo
