/*
 * Turns a stream of byte positions into progress output for a write pass followed by a verify
 * pass. Expect sets the image size and the largest jump that may be drawn. SetPosition maps each
 * position to a phase and a byte count, and Render either draws a bar on a terminal or prints one
 * line per tenth otherwise. A position past the image size counts as verify progress, so one
 * counter covers both phases. Each phase change ends the previous bar and restarts the clock used
 * for the time left.
 */
#include "cli/progress_renderer.h"

#include <cstdio>

namespace vexo::cli {
namespace {

constexpr int kBarWidth = 30;

const char* PhaseName(bool verifying) { return verifying ? "Verifying" : "Writing"; }

// A zero total answers 100. The product is widened to 64 bits so that large byte counts times 100
// cannot overflow: 512 of 2048 gives 25.
int PerCent(std::uint32_t bytes, std::uint32_t total) {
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
  if (silent_ || total_ == 0) return;
  if (position == 0) {
    console_.EndBar();
    phase_ = Phase::kNone;
    return;
  }
  Phase phase = Phase::kWriting;
  std::uint32_t bytes = position;
  // With total 2048, position 3000 is verifying at 952 bytes. Position 2048 is the end of writing
  // unless only verifying or writing already finished, in which case it starts verification at 0.
  if (position > total_) {
    phase = Phase::kVerifying;
    bytes = position - total_;
  } else if (position == total_ && (verifyOnly_ || writeFinished_)) {
    phase = Phase::kVerifying;
    bytes = 0;
  }
  if (bytes > total_) bytes = total_;
  if (phase != phase_) StartPhase(phase);
  // A position behind the last drawn one, or ahead of it by more than largestStep_, is not drawn
  // and leaves shownBytes_ unchanged.
  if (bytes < shownBytes_ || bytes - shownBytes_ > largestStep_) return;  // the closing fill
  shownBytes_ = bytes;
  Render(bytes);
  if (bytes == total_) {
    if (phase == Phase::kWriting) writeFinished_ = true;
    console_.EndBar();
  }
}

void ProgressRenderer::StartPhase(Phase phase) {
  console_.EndBar();
  phase_ = phase;
  shownBytes_ = 0;
  // On a terminal, -1 lets 0% draw the first bar; without a terminal, starting at 0 keeps the 0%
  // tenth from being printed.
  shownStep_ = terminal_ ? -1 : 0;  // lines start at the first tenth
  phaseStartMs_ = clock_.NowMs();
}

void ProgressRenderer::Render(std::uint32_t bytes) {
  const bool verifying = phase_ == Phase::kVerifying;
  const int perCent = PerCent(bytes, total_);
  if (!terminal_) {
    const int tenth = perCent / 10;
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

std::string ProgressRenderer::BarLine(std::uint32_t bytes) const {
  const int perCent = PerCent(bytes, total_);
  // At 50%, 50 * 30 / 100 gives 15 filled cells.
  const int filled = perCent * kBarWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
  std::string left = "";
  const std::uint64_t elapsed = clock_.NowMs() - phaseStartMs_;
  if (bytes > 0 && bytes < total_) {
    // If 1000 of 5000 bytes took 4000 ms, the rest is estimated at 16000 ms and shown rounded up,
    // as 16 s.
    const std::uint64_t leftMs = elapsed * (total_ - bytes) / bytes;
    left = "  " + std::to_string((leftMs + 999) / 1000) + " s left";
  }
  char line[160];
  std::snprintf(line, sizeof line, "%-9s [%s] %u/%u bytes %3d%%%s",
                PhaseName(phase_ == Phase::kVerifying), bar.c_str(), bytes, total_, perCent,
                left.c_str());
  return line;
}

}  // namespace vexo::cli
