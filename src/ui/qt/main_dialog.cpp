/*
 * Builds the main window as a fixed-size dialog from the window template. Each entry of
 * kMainWindowLayout becomes a control, placed by converting its rectangle from dialog units,
 * stored by id and linked into the tab order. The units come from the window's font, widened until
 * every label's text fits. User actions go to the MainWindowEvents object given at construction: a
 * list choice to OnSelectionChange, a click to OnButtonClicked, a close request to OnSysCommand
 * instead of a close. ApplyStartupLayout works on the geometry the constructor set.
 */
#include "main_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>

#include "dialog_keys.h"
#include "artwork.h"
#include "main_window_template.h"

namespace vexo {
namespace {

constexpr Qt::WindowFlags kMainWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

// An id missing from the template gets an empty caption.
const char* TemplateText(ControlId id) {
  for (const ControlTemplate& control : kMainWindowTemplate) {
    if (control.id == id) return control.text;
  }
  return "";
}

QLabel* CreateStaticText(QWidget* parent, ControlId id, bool sunken) {
  auto* label = new QLabel(QString::fromUtf8(TemplateText(id)), parent);
  // Plain text, so characters that look like markup show as written.
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (sunken) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

// A drop-down list drops below its field, whatever the desktop's style does
// with combo boxes (some centre the list on the current item).
class DropDownListStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // Zero for this hint opens the list below the field rather than over the current item.
    if (hint == QStyle::SH_ComboBox_Popup) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// The font's base units, widened where a fixed text of the template would
// not fit its control in this font (fonts wider than the template's, such
// as most Linux desktop fonts, would cut "Select firmware:" short).
DialogUnits FitUnits(const QFont& font) {
  DialogUnits units = DialogUnits::ForFont(font);
  const QFontMetrics metrics(font);
  for (const ControlLayout& control : kMainWindowLayout) {
    if (control.kind != ControlKind::kLabel) continue;
    const int needed = metrics.horizontalAdvance(QString::fromUtf8(TemplateText(control.id))) + 2;
    // Grows the horizontal base one pixel at a time and never shrinks it: a 40-unit label that
    // needs 70 pixels goes from base 6 (60 pixels) to base 7 (70 pixels).
    while (units.X(control.rect.width) < needed) {
      units = DialogUnits(units.BaseX() + 1, units.BaseY());
    }
  }
  return units;
}

}  // namespace

MainDialog::MainDialog(MainWindowEvents& events)
    : QDialog(nullptr, kMainWindowFlags), events_(events), units_(FitUnits(font())) {
  setWindowTitle(QString::fromUtf8(kMainWindowTemplateCaption));
  const QRect client = units_.Rect(kMainWindowClient);
  // A fixed size, since every control's position is absolute.
  setFixedSize(client.size());
  // Created in template order, so the tab order is the template's too.
  QWidget* previous = nullptr;
  for (const ControlLayout& control : kMainWindowLayout) {
    QWidget* widget = CreateControl(control.id, control.kind, control.rect);
    controls_[control.id] = widget;
    // Controls that take no focus stay out of the chain; each focusable control follows the
    // previous focusable one.
    if (widget->focusPolicy() == Qt::NoFocus) continue;
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
  }
}

QWidget* MainDialog::CreateControl(ControlId id, ControlKind kind, const DialogRect& rect) {
  QRect geometry = units_.Rect(rect);
  QWidget* widget = nullptr;
  switch (kind) {
    case ControlKind::kDropDownList: {
      auto* combo = new QComboBox(this);
      combo->setEditable(false);
      auto* style = new DropDownListStyle;
      style->setParent(combo);
      combo->setStyle(style);
      // The template's height is that of the dropped list: one text line is
      // eight vertical units.
      combo->setMaxVisibleItems(qMax(1, (rect.height - kDropDownClosedHeight) / 8));
      geometry.setHeight(units_.Y(kDropDownClosedHeight));
      // activated fires only on a choice by the user, so a selection set in code reaches no
      // handler.
      connect(combo, &QComboBox::activated, this, [this, id] { events_.OnSelectionChange(id); });
      widget = combo;
      break;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton: {
      auto* button = new QPushButton(QString::fromUtf8(TemplateText(id)), this);
      button->setDefault(kind == ControlKind::kDefaultPushButton);
      connect(button, &QPushButton::clicked, this, [this, id] { events_.OnButtonClicked(id); });
      widget = button;
      break;
    }
    case ControlKind::kStatusText:
    case ControlKind::kLabel:
      widget = CreateStaticText(this, id, kind == ControlKind::kStatusText);
      break;
    case ControlKind::kProgressBar: {
      auto* bar = new QProgressBar(this);
      bar->setTextVisible(false);
      bar->setRange(0, 100);  // a fresh bar's range
      bar->setValue(0);
      widget = bar;
      break;
    }
    case ControlKind::kPicture: {
      auto* picture = new QLabel(this);
      // The picture takes the bitmap's size in dialog units instead of the template rectangle, and
      // is drawn at that size for the screen's pixel ratio.
      geometry.setSize(QSize(units_.X(kPictureBitmapWidth), units_.Y(kPictureBitmapHeight)));
      picture->setPixmap(DrawPicture(geometry.size(), qApp->devicePixelRatio()));
      widget = picture;
      break;
    }
  }
  widget->setObjectName(QStringLiteral("control%1").arg(static_cast<int>(id)));
  widget->setGeometry(geometry);
  return widget;
}

QWidget* MainDialog::Control(ControlId id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

QComboBox& MainDialog::FirmwareCombo() const {
  // The cast is unchecked: the template must give this id the drop-down kind.
  return *static_cast<QComboBox*>(Control(ControlId::kFirmwareList));
}

QProgressBar& MainDialog::ProgressBar() const {
  return *static_cast<QProgressBar*>(Control(ControlId::kProgressBar));
}

void MainDialog::ApplyStartupLayout() {
  const int clientWidth = width();
  // The write button's left offset is used as the right margin too.
  const int margin = Control(ControlId::kWriteButton)->x();
  for (const ControlId id :
       {ControlId::kStatusLine, ControlId::kProgressBar, ControlId::kExitButton}) {
    QWidget* control = Control(id);
    // The control's client area, that is inside its frame, in window coordinates.
    QRect area = control->contentsRect().translated(control->pos());
    // Keeps the contents' top, left and height and moves the right edge: width 400 and margin 10
    // give right 389, ending 10 pixels short.
    area.setRight(clientWidth - margin - 1);  // QRect's right edge is inclusive
    control->setGeometry(area);
  }
  QWidget* picture = Control(ControlId::kPicture);
  const int left = picture->x();
  const int right = picture->x() + picture->width();
  // Centres horizontally at the top: with x 10, width 300 and client width 400, the margins 10 and
  // 90 give x 50.
  picture->move((left + (clientWidth - right)) / 2, 0);
}

void MainDialog::closeEvent(QCloseEvent* event) {
  // Ignored, so the window stays open; the events object decides whether and when it closes.
  event->ignore();
  events_.OnSysCommand(kSysCommandClose);
}

void MainDialog::keyPressEvent(QKeyEvent* event) {
  if (IsDialogEndingKey(*event)) {
    // Accepted and dropped, so QDialog neither rejects on Escape nor presses the default button.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vexo
