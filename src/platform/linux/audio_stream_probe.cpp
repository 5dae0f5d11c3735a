/*
 * Walks the listed cards' folders and answers true at the first substream whose status file can be
 * read and says anything but "closed"; errors while stepping end a folder's walk quietly.
 */
#include "platform/linux/audio_stream_probe.h"

#include <fstream>
#include <string>
#include <system_error>

namespace vexo {
namespace {

namespace fs = std::filesystem;

// pcm<device><p|c>, e.g. pcm0p or pcm3c.
bool IsPcmFolder(const std::string& name) {
  // Only the "pcm" prefix, the length and the last letter are tested.
  if (name.size() < 5 || !name.starts_with("pcm")) return false;
  char kind = name.back();
  return kind == 'p' || kind == 'c';
}

bool IsSubstreamOpen(const fs::path& statusFile) {
  std::ifstream file(statusFile);
  std::string firstLine;
  // A status file that cannot be opened or is empty counts as closed.
  if (!file || !std::getline(file, firstLine)) return false;
  return firstLine != "closed";
}

bool IsPcmOpen(const fs::path& pcmFolder) {
  std::error_code error;
  for (fs::directory_iterator it(pcmFolder, error), end; !error && it != end; it.increment(error)) {
    // Only entries named sub... are read; every other entry is skipped.
    if (it->path().filename().string().starts_with("sub") && IsSubstreamOpen(it->path() / "status")) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool IsAudioStreamOpen(const fs::path& asoundRoot, const std::vector<int>& cards) {
  // Cards are checked in order, and a card whose folder is missing contributes nothing.
  for (int card : cards) {
    std::error_code error;
    fs::path cardFolder = asoundRoot / ("card" + std::to_string(card));
    // Stepping with an error code: the folders may vanish with the device.
    for (fs::directory_iterator it(cardFolder, error), end; !error && it != end;
         it.increment(error)) {
      if (IsPcmFolder(it->path().filename().string()) && IsPcmOpen(it->path())) return true;
    }
  }
  return false;
}

}  // namespace vexo
