#pragma once

#include <cstdint>
#include <string>

#include "app/ui_services.h"
#include "cli/output/console.h"

namespace vexo::cli {

// Turns the progress bar's positions into the tool's progress display: a
// bar with bytes, percentage and time left on a terminal, or one line per
// tenth otherwise.
//
// The procedures move the bar over the image's bytes: a write from 0 to the
// image size, a verify from the image size to twice that. Each advances by
// at most one step (a page, or a pair of blocks) at a time; a larger jump
// is the bar filled at the end of a run, also after a failure, and is not
// shown as progress. Position 0 ends a run. A phase is shown from its first
// step on: the position that only opens it (a verify's start, or a write's
// end when no verify follows) shows nothing.
//
// The bar fits the terminal's width as it is at each redraw.
class ProgressRenderer {
 public:
  ProgressRenderer(Console& console, const Clock& clock, bool terminal);

  // Shows nothing from now on.
  void Silence() { silent_ = true; }
  // What the next run's positions mean. `verifyOnly`: a position equal to
  // the image size starts a verify rather than ending a write.
  void Expect(std::uint32_t imageSize, std::uint32_t largestStep, bool verifyOnly);
  void SetPosition(std::uint32_t position);

  // Where the last step of the run left the bar: the bytes done in its phase
  // (also when silent). A failure's page lies within a step of it.
  std::uint32_t LastStepBytes() const { return shownBytes_; }

 private:
  enum class Phase { kNone, kWriting, kVerifying };

  void StartPhase(Phase phase);
  void Render(std::uint32_t bytes);
  std::string BarLine(std::uint32_t bytes) const;

  Console& console_;
  const Clock& clock_;
  bool terminal_;
  bool silent_ = false;
  std::uint32_t total_ = 0;
  std::uint32_t largestStep_ = 0;
  bool verifyOnly_ = false;
  bool writeFinished_ = false;
  Phase phase_ = Phase::kNone;
  std::uint32_t shownBytes_ = 0;
  int shownStep_ = -1;  // tenth (lines) or percent (bar) last shown
  std::uint64_t phaseStartMs_ = 0;
};

}  // namespace vexo::cli
