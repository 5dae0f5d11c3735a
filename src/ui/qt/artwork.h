#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>

namespace vexo {

// The program's own artwork, drawn rather than stored so that it stays sharp
// at every size the window's font gives it.

// The sizes icon 128 comes in.
inline constexpr int kAppIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Icon 128: the window's and the taskbar's icon, `size` pixels square.
QImage DrawAppIcon(int size);
// Icon 128 at the usual icon sizes.
QIcon AppIcon();
// Bitmap 131: the picture at the top of the main window, `size` in logical
// pixels on a screen of `devicePixelRatio`.
QPixmap DrawPicture(QSize size, qreal devicePixelRatio);

}  // namespace vexo
