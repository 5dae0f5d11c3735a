// vexo-render-icons FOLDER: writes icon 128 as the desktop's icon theme
// expects it, FOLDER/hicolor/<n>x<n>/apps/vexo-updater.png, from the same
// artwork the window uses.
#include <QDir>
#include <QImage>
#include <cstdio>

#include "artwork.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexo-render-icons FOLDER\n");
    return 2;
  }
  for (const int size : vexo::kAppIconSizes) {
    const QString folder =
        QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) ||
        !vexo::DrawAppIcon(size).save(folder + QStringLiteral("/vexo-updater.png"))) {
      std::fprintf(stderr, "vexo-render-icons: cannot write the %dx%d icon\n", size, size);
      return 1;
    }
  }
  return 0;
}
