#pragma once

#include <array>

#include "app/main_window_view.h"
#include "dialog_units.h"

namespace vexo {

// What kind of control each control of the main window is.
enum class ControlKind {
  kDropDownList,  // sorted drop-down list without edit field, vertical scroll bar
  kPushButton,
  kDefaultPushButton,  // the dialog's default button
  kStatusText,         // static text, left-aligned, vertically centred, sunken frame
  kProgressBar,        // smooth, with border, 32-bit range
  kLabel,              // static text, vertically centred
  kPicture,            // static picture of bitmap 131
};

struct ControlLayout {
  ControlId id;
  ControlKind kind;
  DialogRect rect;
};

// Dialog template 129: its client size and its controls in template order,
// which is also the tab order, positions and sizes in dialog units.
inline constexpr DialogRect kMainWindowClient{0, 0, 235, 126};
inline constexpr std::array<ControlLayout, 10> kMainWindowLayout{{
    {ControlId::kFirmwareList, ControlKind::kDropDownList, {57, 60, 174, 70}},
    {ControlId::kWriteButton, ControlKind::kPushButton, {4, 75, 112, 14}},
    {ControlId::kVerifyButton, ControlKind::kPushButton, {119, 75, 112, 14}},
    {ControlId::kDownloadButton, ControlKind::kPushButton, {125, 107, 50, 14}},
    {ControlId::kFactoryResetButton, ControlKind::kPushButton, {4, 107, 100, 14}},
    {ControlId::kExitButton, ControlKind::kDefaultPushButton, {181, 107, 50, 14}},
    {ControlId::kStatusLine, ControlKind::kStatusText, {4, 46, 227, 12}},
    {ControlId::kProgressBar, ControlKind::kProgressBar, {4, 92, 227, 14}},
    {ControlId::kListLabel, ControlKind::kLabel, {4, 60, 51, 12}},
    {ControlId::kPicture, ControlKind::kPicture, {33, 4, 171, 59}},
}};

// The closed drop-down list is one text line high; the template's height is
// that of the list when it drops down.
inline constexpr int kDropDownClosedHeight = 12;

// Bitmap 131 (our own artwork), in dialog units. A picture control takes the
// size of its bitmap; this one is low enough to stay clear of the status
// line once start-up has moved it to the top.
inline constexpr int kPictureBitmapWidth = 171;
inline constexpr int kPictureBitmapHeight = 42;

}  // namespace vexo
