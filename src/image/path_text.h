#pragma once

#include <filesystem>
#include <string>

namespace vexo {

// A path as the core's texts hold it: UTF-8. Where the system's paths are
// UTF-16 (Windows), each character is converted and a unit that is not
// valid UTF-16 (a lone surrogate, which file names may hold) becomes U+FFFD;
// where they are bytes, the bytes are taken as they are. Never throws on
// content, unlike path::string(), which throws on what it cannot convert.
std::string PathText(const std::filesystem::path& path);

}  // namespace vexo
