/*
 * Measures a font's dialog base units and scales dialog-unit values to pixels, multiplying in long
 * long and rounding half away from zero.
 */
#include "dialog_units.h"

#include <QFont>
#include <QFontMetrics>

namespace vexo {

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabet = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Dividing by 26 gives twice the 52-letter average; (n+1)/2 halves it rounding up, so 312 pixels
  // give 12, then 6.
  return DialogUnits((alphabet / 26 + 1) / 2, metrics.height());
}

QRect DialogUnits::Rect(const DialogRect& rect) const {
  return QRect(X(rect.x), Y(rect.y), X(rect.width), Y(rect.height));
}

// Rounds half away from zero, as the dialog manager's arithmetic does.
int DialogUnits::Scale(int units, int base, int divisor) {
  const long long product = static_cast<long long>(units) * base;
  const long long half = divisor / 2;
  return static_cast<int>(product >= 0 ? (product + half) / divisor : (product - half) / divisor);
}

}  // namespace vexo
