/*
 * Draws the program's icon and banner with QPainter at run time, from paths, gradients and text
 * only, so each requested size is rendered directly rather than scaled from a stored bitmap.
 * DrawAppIcon paints a rounded tile, a V mark and three lights into a transparent square image,
 * and AppIcon gathers one such image per entry of kAppIconSizes. DrawPicture paints a gradient
 * banner, a faint waveform, a drawn device panel and then a title and subtitle to its right, every
 * position taken as a fraction of the banner's height or width.
 */
#include "artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace vexo {
namespace {

// The palette shared by icon and banner: kNight and kBlue make both background gradients, kSignal
// and kSky the lights and meter segments.
const QColor kNight(0x14, 0x22, 0x38);
const QColor kBlue(0x2a, 0x6f, 0xc9);
const QColor kSky(0x6e, 0xc6, 0xff);
const QColor kSignal(0x5c, 0xe0, 0x8a);

// A "V" drawn as one stroke of a waveform: the family's mark.
QPainterPath MarkPath(const QRectF& box) {
  // Three points open at the top: top-left down to bottom-centre and back up to top-right, which a
  // round-capped pen turns into a V.
  QPainterPath path;
  path.moveTo(box.left(), box.top());
  path.lineTo(box.center().x(), box.bottom());
  path.lineTo(box.right(), box.top());
  return path;
}

void DrawIconBody(QPainter& painter, qreal size) {
  // The tile is inset 4% on every side so its antialiased rounded edge is not clipped; at size 32
  // it spans 1.28 to 30.72 pixels.
  const QRectF body(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
  QLinearGradient fill(body.topLeft(), body.bottomRight());
  fill.setColorAt(0.0, kBlue);
  fill.setColorAt(1.0, kNight);
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(body, size * 0.2, size * 0.2);

  // The pen width is 12% of the side, so the mark keeps its weight at every size: about 1.9 pixels
  // at 16, 30.7 at 256.
  QPen stroke(Qt::white, size * 0.12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(stroke);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(MarkPath(QRectF(size * 0.26, size * 0.24, size * 0.48, size * 0.36)));

  // Three level lights under the mark.
  painter.setPen(Qt::NoPen);
  const qreal light = size * 0.09;
  for (int i = 0; i < 3; ++i) {
    // Lights start at 29% of the side and step by 16%, each 9% wide; the first two are kSignal,
    // the third kSky.
    painter.setBrush(i == 2 ? kSky : kSignal);
    painter.drawEllipse(QRectF(size * (0.29 + 0.16 * i), size * 0.72, light, light));
  }
}

// An audio interface seen from the front: a panel with two knobs and meters.
void DrawDevice(QPainter& painter, const QRectF& box) {
  QLinearGradient panel(box.topLeft(), box.bottomLeft());
  panel.setColorAt(0.0, QColor(0x3a, 0x44, 0x52));
  panel.setColorAt(1.0, QColor(0x1c, 0x22, 0x2b));
  painter.setPen(QPen(QColor(0x8a, 0x96, 0xa6), 1.0));
  painter.setBrush(panel);
  painter.drawRoundedRect(box, box.height() * 0.12, box.height() * 0.12);

  // Knobs are half the panel's height across, spaced 1.35 diameters apart, the first a quarter of
  // the height in from the left edge.
  const qreal knob = box.height() * 0.5;
  for (int i = 0; i < 2; ++i) {
    const QRectF dial(box.left() + box.height() * 0.25 + i * knob * 1.35,
                      box.center().y() - knob / 2, knob, knob);
    QRadialGradient metal(dial.center() - QPointF(knob * 0.15, knob * 0.15), knob * 0.7);
    metal.setColorAt(0.0, QColor(0xe8, 0xec, 0xf0));
    metal.setColorAt(1.0, QColor(0x6c, 0x76, 0x82));
    painter.setBrush(metal);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(dial);
    painter.setPen(QPen(kNight, knob * 0.08, Qt::SolidLine, Qt::RoundCap));
    // The pointer runs from the centre up and to the right, the same on both knobs.
    painter.drawLine(dial.center(), dial.center() + QPointF(knob * 0.22, -knob * 0.3));
  }
  // Meters start where a third knob would stand, two knob pitches after the first.
  const qreal meterLeft = box.left() + box.height() * 0.25 + 2 * knob * 1.35;
  const qreal step = box.height() * 0.16;
  painter.setPen(Qt::NoPen);
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 5; ++i) {
      // Row 0 lights segments 0 to 2 in kSignal, row 1 segments 0 and 1; segment 4 is always
      // orange and the rest kSky.
      painter.setBrush(i < 3 - row ? kSignal : (i == 4 ? QColor(0xff, 0x9f, 0x43) : kSky));
      painter.drawRoundedRect(
          QRectF(meterLeft + i * step * 1.4, box.center().y() - step * 1.2 + row * step * 1.5, step,
                 step * 0.8),
          step * 0.2, step * 0.2);
    }
  }
}

}  // namespace

QImage DrawAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // Premultiplied ARGB filled with transparency, so the corners outside the rounded tile stay
  // see-through.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawIconBody(painter, size);
  return image;
}

QIcon AppIcon() {
  QIcon icon;
  // One pixmap per size lets QIcon use a drawn image close to each requested size instead of
  // scaling a single one.
  for (const int size : kAppIconSizes) {
    icon.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
  }
  return icon;
}

QPixmap DrawPicture(QSize size, qreal devicePixelRatio) {
  // The pixmap holds device pixels and then takes the ratio back, so the drawing below works in
  // logical units: 400x80 at ratio 2 is an 800x160 pixmap drawn as 400x80.
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const QRectF area(0, 0, size.width(), size.height());
  QLinearGradient sky(area.topLeft(), area.bottomRight());
  sky.setColorAt(0.0, kNight);
  sky.setColorAt(1.0, kBlue.darker(130));
  painter.setPen(Qt::NoPen);
  painter.setBrush(sky);
  painter.drawRoundedRect(area, area.height() * 0.12, area.height() * 0.12);

  // A faint waveform across the banner.
  QPainterPath wave;
  wave.moveTo(area.left(), area.center().y());
  const int steps = 48;
  for (int i = 1; i <= steps; ++i) {
    // Points step evenly to the right; the 48th lands exactly on the right edge.
    const qreal x = area.width() * i / steps;
    // (i*7)%5 cycles 2,4,1,3,0, giving amplitudes of 16, 24, 12, 20 and 8% of the height; odd
    // points go below the centre line, even ones above.
    const qreal swing = (i % 2 == 0 ? -1 : 1) * area.height() * (0.08 + 0.2 * ((i * 7) % 5) / 5.0);
    wave.lineTo(x, area.center().y() + swing);
  }
  // Alpha 60 of 255 keeps the wave faint behind the device and the text.
  painter.setPen(QPen(QColor(0x6e, 0xc6, 0xff, 60), 1.2));
  painter.drawPath(wave);

  const qreal h = area.height();
  DrawDevice(painter, QRectF(h * 0.22, h * 0.27, area.width() * 0.36, h * 0.46));

  // Text starts 0.3 of the height past the device's right edge.
  const qreal textLeft = h * 0.22 + area.width() * 0.36 + h * 0.3;
  QFont title;
  // The floor of 8 pixels keeps a tiny banner's title legible; at height 80 the title is 29 pixels
  // (28.8 rounded).
  title.setPixelSize(qMax(8, qRound(h * 0.36)));
  title.setBold(true);
  title.setLetterSpacing(QFont::PercentageSpacing, 118);
  painter.setFont(title);
  painter.setPen(Qt::white);
  // The title box ends at 0.6 of the height and is bottom-aligned, and the subtitle box starts
  // there top-aligned, so the two lines meet at that height.
  painter.drawText(QRectF(textLeft, h * 0.1, area.width() - textLeft, h * 0.5),
                   Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("VEXO"));
  QFont subtitle;
  subtitle.setPixelSize(qMax(7, qRound(h * 0.17)));
  painter.setFont(subtitle);
  painter.setPen(kSky);
  painter.drawText(QRectF(textLeft, h * 0.6, area.width() - textLeft, h * 0.3),
                   Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Firmware Updater"));
  return pixmap;
}

}  // namespace vexo
