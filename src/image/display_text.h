#pragma once

#include <string>

namespace vexo {

// Narrow text (one byte per character, as printf makes it from the 8-bit
// variant letter) widened one byte to one character: byte b becomes the
// character U+00bb, written as UTF-8 like every text the front end shows.
std::string WidenNarrowText(const std::string& narrow);

// A file name (the bytes of std::filesystem::path::u8string) as one line of
// UTF-8 text: characters that would break or
// steer the line (control characters, line and paragraph separators) are
// shown by their visible symbols (a line feed as U+240A), and bytes that are
// not UTF-8 are widened one byte to one character, so different names never
// look the same for want of a character.
std::string FileNameForDisplay(const std::string& name);

}  // namespace vexo
