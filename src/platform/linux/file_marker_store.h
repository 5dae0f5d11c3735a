#pragma once

#include <filesystem>

#include "app/marker_store.h"

namespace vexo {

// Where the Linux edition keeps its settings tree: the state of the machine,
// not of one user, like the registry's HKEY_LOCAL_MACHINE it stands for.
inline constexpr const char* kSystemMarkerRoot = "/var/lib/vexo-updater/registry";

// The settings tree as folders and files under a fixed root folder: key
// "A\B" of HKEY_LOCAL_MACHINE is the folder <root>/HKEY_LOCAL_MACHINE/A/B and
// a value is a file in it holding its 4 bytes, little-endian, replaced whole
// by every write (a new file renamed over it), so that any user who may write
// the key folder may set the value, and nothing planted under the value's
// name (a link, a pipe) is ever opened; a folder there is not replaced. Key folders are
// matched by name, first exactly and then without regard to letter case, as
// registry keys are. Only real folders below the root are entered: no "." or
// "..", no empty component, no symbolic link; the key is never created.
class FileMarkerStore final : public MarkerStore {
 public:
  explicit FileMarkerStore(std::filesystem::path root) : root_(std::move(root)) {}

  bool SetValue(const std::string& keyPath, const std::string& valueName,
                std::uint32_t value) override;

 private:
  std::filesystem::path root_;
};

}  // namespace vexo
