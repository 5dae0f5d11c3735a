/*
 * Works out what the device's flash holds after an interruption, from a run's FlashTraffic and the
 * image's geometry, and turns that into the tool's line and its JSON. FlashStateOf fills every
 * field except checked, which the caller sets before the text is made.
 */
#include "cli/runs/interruption_report.h"

#include "image/text_format.h"

namespace vexo::cli {

// Pages are written in order and the write stops at its first failure, so
// the last page confirmed by its read-back ends a run of confirmed pages
// that starts at the image's first.
FlashAfterInterruption FlashStateOf(const FlashTraffic& traffic, const FlashGeometry& geometry) {
  FlashAfterInterruption flash;
  flash.imageSize = geometry.imageSize;
  flash.blocks = geometry.blockMode;
  // With no page written, or a zero page size, the state stays kUnchanged.
  if (!traffic.AnyPageWritten() || geometry.pageSize == 0) return flash;
  const auto first = static_cast<std::uint32_t>(geometry.writeIndex);
  const std::uint32_t pageCount = geometry.imageSize / geometry.pageSize;
  const std::optional<std::uint32_t> confirmed = traffic.LastConfirmedPage();
  // Worked example: writeIndex 16, 512-byte pages and a 0x1E000-byte image give 240 pages. A last
  // confirmed index of 33 gives 18 pages done and writtenTo 0x2400. A confirmed index below the
  // first counts as none, and the count never exceeds the image's pages.
  const std::uint32_t pagesDone =
      confirmed && *confirmed >= first ? std::min(*confirmed - first + 1, pageCount) : 0;
  // An image smaller than one page has no pages, so it is reported as partly written at 0 rather
  // than written.
  if (pageCount > 0 && pagesDone == pageCount) {
    flash.state = FlashAfterInterruption::State::kWritten;
    // Restart acceptance is reported only for a complete write.
    flash.restarted = traffic.RestartAccepted();
    return flash;
  }
  flash.state = FlashAfterInterruption::State::kPartlyWritten;
  flash.writtenTo = pagesDone * geometry.pageSize;
  return flash;
}

std::string PartlyWrittenText(const FlashAfterInterruption& flash) {
  const char* unit = flash.blocks ? "block" : "page";
  // A write that reached the device but had none of its pages confirmed
  // may have changed the first of them only.
  const std::string holds =
      flash.writtenTo == 0
          ? FormatText("the write stopped in its first %s, before any %s was confirmed. The "
                       "device's flash holds the old image, except perhaps its first %s",
                       unit, unit, unit)
          : FormatText("the write stopped part-way, at offset 0x%X of 0x%X. The device's flash "
                       "now holds part of the new image and part of the old one",
                       static_cast<unsigned>(flash.writtenTo),
                       static_cast<unsigned>(flash.imageSize));
  return holds + ", so its firmware cannot be trusted until a write completes";
}

std::string InterruptionText(const FlashAfterInterruption& flash) {
  const char* unit = flash.blocks ? "block" : "page";
  switch (flash.state) {
    case FlashAfterInterruption::State::kPartlyWritten:
      return "interrupted: " + PartlyWrittenText(flash) +
             ". Write the image again (vexo-fwtool write IMAGE); the device keeps answering to "
             "updates meanwhile.";
    case FlashAfterInterruption::State::kWritten:
      // With both restarted and checked, the block image was installed and verified, so the line
      // leaves the user nothing to do.
      if (flash.restarted && flash.checked) {
        return "interrupted while the device restarted: the new firmware was installed and "
               "verified, and the device accepted its restart into it; the tool did not wait for "
               "the device to come back.";
      }
      if (flash.restarted) {
        return FormatText(
            "interrupted while the device restarted: every %s of the image was written and read "
            "back, and the device accepted its restart. %s",
            unit,
            flash.blocks ? "It installs the new firmware as it restarts, which was not checked: "
                           "check it with vexo-fwtool verify IMAGE once the device is back."
                         : "It runs the new firmware once it is back.");
      }
      // The device has not restarted: a block device still has its install ahead, so the line adds
      // the verify step.
      return FormatText(
          "interrupted: every %s of the image was written and read back, but the device has not "
          "restarted yet; it %s the new firmware once it restarts (vexo-fwtool restart, or unplug "
          "it and plug it in again)%s.",
          unit, flash.blocks ? "installs and runs" : "runs",
          flash.blocks ? ", after which vexo-fwtool verify IMAGE checks it" : "");
    // The unchanged state leaves the switch and takes the line after it.
    case FlashAfterInterruption::State::kUnchanged:
      break;
  }
  return "interrupted: the device's flash was not changed.";
}

JsonObject InterruptionJson(const FlashAfterInterruption& flash) {
  JsonObject json;
  // Sizes go out as 64-bit integers; checked does not appear in the JSON.
  switch (flash.state) {
    case FlashAfterInterruption::State::kUnchanged:
      json.Add("flash", "unchanged");
      break;
    case FlashAfterInterruption::State::kPartlyWritten:
      json.Add("flash", "partly written")
          .Add("writtenTo", std::int64_t{flash.writtenTo})
          .Add("imageSize", std::int64_t{flash.imageSize});
      break;
    case FlashAfterInterruption::State::kWritten:
      json.Add("flash", "written").Add("restart", flash.restarted ? "accepted" : "pending");
      break;
  }
  return json;
}

}  // namespace vexo::cli
