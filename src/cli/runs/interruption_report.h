#pragma once

#include <cstdint>
#include <string>

#include "cli/runs/flash_traffic.h"
#include "cli/output/json_text.h"
#include "image/flash_geometry.h"

namespace vexo::cli {

// What the device holds after the user interrupted a run, from the requests
// that reached it.
struct FlashAfterInterruption {
  enum class State {
    kUnchanged,      // no page was written: verify, backup, list, or a write before its first page
    kPartlyWritten,  // the write stopped part-way
    kWritten,        // every page or block written and read back
  };
  State state = State::kUnchanged;
  std::uint32_t writtenTo = 0;  // partly written: image bytes written and read back, from 0
  std::uint32_t imageSize = 0;
  bool blocks = false;     // the block device, which installs its image when it restarts
  bool restarted = false;  // written: the device accepted its restart
  // Written, by blocks: the device installed the image, came back, and its
  // flash was verified against the image before the last restart.
  bool checked = false;
};

FlashAfterInterruption FlashStateOf(const FlashTraffic& traffic, const FlashGeometry& geometry);

// The tool's one line about it ("interrupted: ..."), and its JSON.
std::string InterruptionText(const FlashAfterInterruption& flash);
// Where a write that stopped part-way stopped, and what the flash holds
// since ("the write stopped part-way, at offset 0x9200 of 0x1E000. The
// device's flash now holds ..."), for the interruption's line and for a
// device that stopped answering or was unplugged.
std::string PartlyWrittenText(const FlashAfterInterruption& flash);
JsonObject InterruptionJson(const FlashAfterInterruption& flash);

}  // namespace vexo::cli
