#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vexo::cli {

// The full byte offset within the image of the place a procedure's failure
// message names, which the message itself reduces: an address keeps only
// its low 16 bits, a block is a number. `progressBytes` is where the run's
// last step left the progress bar (ProgressRenderer::LastStepBytes): the
// failing page lies within a page of it, and pages never straddle a 64 KiB
// boundary, so the one offset with those low bits nearest to it is the
// place. Nothing for a message that names no place.
std::optional<std::uint32_t> FailureOffset(const std::string& text, std::uint32_t progressBytes,
                                           std::uint32_t pageSize);

}  // namespace vexo::cli
