#pragma once

#include <QRect>

class QFont;

namespace vexo {

// A rectangle of a dialog template, in dialog units.
struct DialogRect {
  int x;
  int y;
  int width;
  int height;
};

// Converts dialog units to pixels as a dialog template is laid out: a
// horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its height, each product rounded to the nearest
// pixel. With MS Sans Serif at 8 points the base units are 6 and 13 pixels,
// that is 1.5 and 1.625 pixels per unit.
class DialogUnits {
 public:
  DialogUnits(int baseX, int baseY) : baseX_(baseX), baseY_(baseY) {}
  // The base units of a font: the average width of the 52 letters, rounded,
  // and the font's line height.
  static DialogUnits ForFont(const QFont& font);

  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }
  int X(int units) const { return Scale(units, baseX_, 4); }
  int Y(int units) const { return Scale(units, baseY_, 8); }
  QRect Rect(const DialogRect& rect) const;

 private:
  static int Scale(int units, int base, int divisor);

  int baseX_;
  int baseY_;
};

}  // namespace vexo
