#pragma once

class QWidget;

namespace vexo {

// Asks an X11 window manager for a frame with a title bar but without any
// button and without a window menu: the window can be moved, not closed,
// minimised or maximised from its frame. (Qt's window flags cannot say this:
// a title without buttons leaves every function to the window manager.)
// Creates the native window; call it before the window is shown. Does
// nothing on other platforms.
void RequestFrameWithoutButtons(QWidget& window);

}  // namespace vexo
