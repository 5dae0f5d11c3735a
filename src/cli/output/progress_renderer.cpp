/*
 * Maps bar positions to a phase and a byte count, ignores backward moves and jumps larger than one
 * step, and renders either a terminal bar or a line per tenth. SetPosition keeps the state across
 * calls; StartPhase resets the counters and start time that Render and BarLine use for percentages
 * and time left.
 */
#include "cli/output/progress_renderer.h"

#include <algorithm>
#include <cstdio>

namespace vexo::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr int kMinBarWidth = 10;

const char* PhaseName(bool verifying) { return verifying ? "Verifying" : "Writing"; }

int PerCent(std::uint32_t bytes, std::uint32_t total) {
  // A product in 64 bits keeps bytes * 100 from overflowing; an empty total counts as done.
  return total == 0 ? 100 : static_cast<int>(std::uint64_t{bytes} * 100 / total);
}

}  // namespace

ProgressRenderer::ProgressRenderer(Console& console, const Clock& clock, bool terminal)
    : console_(console), clock_(clock), terminal_(terminal) {}

void ProgressRenderer::Expect(std::uint32_t imageSize, std::uint32_t largestStep,
                              bool verifyOnly) {
  total_ = imageSize;
  largestStep_ = largestStep;
  verifyOnly_ = verifyOnly;
  writeFinished_ = false;
  phase_ = Phase::kNone;
}

void ProgressRenderer::SetPosition(std::uint32_t position) {
  if (total_ == 0) return;
  if (position == 0) {
    if (!silent_) console_.EndBar();
    phase_ = Phase::kNone;
    return;
  }
  Phase phase = Phase::kWriting;
  std::uint32_t bytes = position;
  // With an image of 1000 bytes, position 400 is 400 written, 1400 is 400 verified, and 1000 after
  // a finished write opens the verify at 0.
  if (position > total_) {
    phase = Phase::kVerifying;
    bytes = position - total_;
  } else if (position == total_ && (verifyOnly_ || writeFinished_)) {
    phase = Phase::kVerifying;
    bytes = 0;
  }
  if (bytes > total_) bytes = total_;
  if (phase != phase_) StartPhase(phase);
  // With a step of 256 and 600 bytes shown, a jump to 1000 is skipped, so LastStepBytes stays at
  // the last real step.
  if (bytes < shownBytes_ || bytes - shownBytes_ > largestStep_) return;  // the closing fill
  shownBytes_ = bytes;
  if (bytes == total_ && phase == Phase::kWriting) writeFinished_ = true;
  // shownBytes_ is kept even when silent or at 0, so FailureOffset still has its position.
  if (silent_ || bytes == 0) return;
  Render(bytes);
  if (bytes == total_) console_.EndBar();
}

void ProgressRenderer::StartPhase(Phase phase) {
  if (!silent_) console_.EndBar();
  phase_ = phase;
  shownBytes_ = 0;
  shownStep_ = terminal_ ? -1 : 0;  // lines start at the first tenth
  phaseStartMs_ = clock_.NowMs();
}

void ProgressRenderer::Render(std::uint32_t bytes) {
  const bool verifying = phase_ == Phase::kVerifying;
  const int perCent = PerCent(bytes, total_);
  if (!terminal_) {
    const int tenth = perCent / 10;
    // At 37% the tenth is 3; later positions up to 39% print nothing more.
    if (tenth <= shownStep_) return;
    shownStep_ = tenth;
    char line[96];
    std::snprintf(line, sizeof line, "%s: %d%% (%u of %u bytes)", PhaseName(verifying), perCent,
                  bytes, total_);
    console_.Err(line);
    return;
  }
  if (perCent == shownStep_) return;
  shownStep_ = perCent;
  console_.DrawBar(BarLine(bytes));
}

// The fullest line that fits: the bar narrows down to kMinBarWidth, then
// goes; then the time left, then the byte counts; the rest is cut.
std::string ProgressRenderer::BarLine(std::uint32_t bytes) const {
  const int perCent = PerCent(bytes, total_);
  std::string left;
  const std::uint64_t elapsed = clock_.NowMs() - phaseStartMs_;
  if (bytes > 0 && bytes < total_) {
    // Linear extrapolation: 4000 ms for 250 of 1000 bytes leaves 12000 ms, rounded up to whole
    // seconds as "12 s left".
    const std::uint64_t leftMs = elapsed * (total_ - bytes) / bytes;
    left = "  " + std::to_string((leftMs + 999) / 1000) + " s left";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%-9s", PhaseName(phase_ == Phase::kVerifying));
  const std::string name = text;
  std::snprintf(text, sizeof text, " %u/%u bytes", bytes, total_);
  const std::string counts = text;
  std::snprintf(text, sizeof text, " %3d%%", perCent);
  const std::string percent = text;

  // The last column stays free: a line that fills it wraps on some terminals.
  const int room = console_.Columns() - 1;
  const int withoutBar =
      static_cast<int>(name.size() + counts.size() + percent.size() + left.size());
  // Three columns go to the bar's " [" and "]".
  const int barWidth = std::min(kBarWidth, room - withoutBar - 3);
  if (barWidth >= kMinBarWidth) {
    // At 50% and a width of 30, 15 cells are filled.
    const int filled = perCent * barWidth / 100;
    std::string bar = " [";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(barWidth - filled), '-');
    bar += ']';
    return name + bar + counts + percent + left;
  }
  for (const std::string& line :
       {name + counts + percent + left, name + counts + percent, name + percent}) {
    if (static_cast<int>(line.size()) <= room) return line;
  }
  const std::string shortest = name + percent;
  // At least one character is kept even when the console reports one column or fewer.
  return shortest.substr(0, static_cast<std::size_t>(std::max(room, 1)));
}

}  // namespace vexo::cli
