// vexo-demo-images FOLDER: writes the demo's firmware image files into
// FOLDER, for devsim's paged and block devices.
#include <cstdio>
#include <string>

#include "sim/demo/demo_image_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexo-demo-images FOLDER\n");
    return 2;
  }
  std::string failed;
  if (!vexo::WriteDemoImages(argv[1], failed)) {
    std::fprintf(stderr, "vexo-demo-images: cannot write %s in %s\n", failed.c_str(), argv[1]);
    return 1;
  }
  return 0;
}
