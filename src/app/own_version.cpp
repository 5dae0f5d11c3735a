#include "app/own_version.h"

#include "app/build_version.h"
#include "image/text_format.h"

namespace vexo {

std::string GetOwnVersionText() {
  return FormatText("%d.%d.%d.%d", kBuildVersionMajor, kBuildVersionMinor, kBuildVersionPatch,
                    kBuildVersionBuild);
}

std::string GetOwnCommitText() { return kBuildCommit; }

std::string GetVersionStatement(const std::string& program) {
  // Only the first line's \n is added here; the other lines carry their own.
  return program + ' ' + GetOwnVersionText() + " (" + GetOwnCommitText() + ")\n" +
         "Copyright (c) the vexo-updater authors.\n"
         "Released under the MIT licence (the file LICENSE): you may change and share it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace vexo
