// vexo-render-icons FOLDER: writes icon 128 as the desktop's icon theme
// expects it, FOLDER/hicolor/<n>x<n>/apps/vexo-updater.png, from the same
// artwork the window uses.
// vexo-render-icons --windows FOLDER: writes the Windows edition's icon 128
// (FOLDER/vexo-updater.ico) and bitmap 131 (FOLDER/picture.bmp) from that
// artwork; they are kept in res/win32, rendered once.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstring>

#include "artwork.h"

namespace {

// The icon sizes a Windows icon file carries.
constexpr int kWindowsIconSizes[] = {16, 24, 32, 48, 256};
// Bitmap 131 at 96 dots per inch: the picture's 171 dialog units wide and
// the 42 that fit above the status line, in the template's font.
constexpr QSize kPictureSize(256, 68);

void PutLe16(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

void PutLe32(QByteArray& out, qint64 value) {
  PutLe16(out, static_cast<int>(value & 0xFFFF));
  PutLe16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

// An icon file: header, directory, then each size as a PNG image.
bool WriteIconFile(const QString& path) {
  QList<QByteArray> images;
  for (const int size : kWindowsIconSizes) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!vexo::DrawAppIcon(size).save(&buffer, "PNG")) return false;
    images.append(png);
  }
  QByteArray out;
  PutLe16(out, 0);  // reserved
  PutLe16(out, 1);  // an icon
  PutLe16(out, static_cast<int>(images.size()));
  qint64 offset = 6 + 16 * images.size();
  for (qsizetype i = 0; i < images.size(); ++i) {
    const int size = kWindowsIconSizes[i];
    out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 stands for 256
    out.append(static_cast<char>(size >= 256 ? 0 : size));
    out.append('\0');  // no palette
    out.append('\0');
    PutLe16(out, 1);   // planes
    PutLe16(out, 32);  // bits per pixel
    PutLe32(out, images[i].size());
    PutLe32(out, offset);
    offset += images[i].size();
  }
  for (const QByteArray& image : images) out.append(image);
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

bool WritePicture(const QString& path) {
  QImage picture(kPictureSize, QImage::Format_RGB32);
  picture.fill(QColor(0xF0, 0xF0, 0xF0));  // the dialog face behind the rounded corners
  QPainter painter(&picture);
  painter.drawPixmap(0, 0, vexo::DrawPicture(kPictureSize, 1.0));
  painter.end();
  return picture.save(path, "BMP");
}

int RenderWindowsResources(const char* folder) {
  const QString base = QString::fromLocal8Bit(folder);
  if (!QDir().mkpath(base) || !WriteIconFile(base + QStringLiteral("/vexo-updater.ico")) ||
      !WritePicture(base + QStringLiteral("/picture.bmp"))) {
    std::fprintf(stderr, "vexo-render-icons: cannot write the Windows icon and picture\n");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--windows") == 0) {
    // The picture is drawn on a pixmap, which needs the application; no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    return RenderWindowsResources(argv[2]);
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: vexo-render-icons [--windows] FOLDER\n");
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
