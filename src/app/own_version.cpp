#include "app/own_version.h"

#include "app/build_version.h"
#include "image/text_format.h"

namespace vexo {

std::string GetOwnVersionText() {
  return FormatText("%d.%d.%d.%d", kBuildVersionMajor, kBuildVersionMinor, kBuildVersionPatch,
                    kBuildVersionBuild);
}

}  // namespace vexo
