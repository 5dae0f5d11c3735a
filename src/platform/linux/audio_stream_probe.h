#pragma once

#include <filesystem>
#include <vector>

namespace vexo {

// Whether any playback or capture substream of the given sound cards is
// open, from the ALSA proc files under `asoundRoot` (normally /proc/asound):
// cardN/pcmXp/subY/status and cardN/pcmXc/subY/status read "closed" while
// nobody has the substream open. Unreadable folders count as no stream.
bool IsAudioStreamOpen(const std::filesystem::path& asoundRoot, const std::vector<int>& cards);

}  // namespace vexo
