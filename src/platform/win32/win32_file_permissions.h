#pragma once

#include <filesystem>

namespace vexo {

// Gives `to` the access list of `from` (protected from its folder's as it
// was, or inheriting as it did), and its owner and group where this process
// may set them. Answers whether the access list was given.
bool TakePermissions(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vexo
