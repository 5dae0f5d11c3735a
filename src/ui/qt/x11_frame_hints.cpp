/*
 * Sets the _MOTIF_WM_HINTS property on a widget's X11 window through the application's xcb
 * connection, asking for a border and title and allowing only moving. It returns without doing
 * anything when the application is not on X11 or when the atom cannot be interned.
 */
#include "x11_frame_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace vexo {
namespace {

// The Motif window manager hints, as window managers read them.
constexpr std::uint32_t kHintFunctions = 1u << 0;
// Bit values used in the flags, functions and decorations words of the property.
constexpr std::uint32_t kHintDecorations = 1u << 1;
constexpr std::uint32_t kFunctionMove = 1u << 2;
constexpr std::uint32_t kDecorationBorder = 1u << 1;
constexpr std::uint32_t kDecorationTitle = 1u << 3;

}  // namespace

void RequestFrameWithoutButtons(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  static constexpr char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  if (atom == nullptr) return;
  // The five words are flags, functions, decorations, input mode and status; the flags word says
  // that the functions and decorations words are to be read.
  const std::array<std::uint32_t, 5> hints{kHintFunctions | kHintDecorations, kFunctionMove,
                                           kDecorationBorder | kDecorationTitle, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32,
                      static_cast<std::uint32_t>(hints.size()), hints.data());
  // Sends the property change now instead of leaving it in the connection's buffer.
  xcb_flush(connection);
  // The atom reply is allocated by xcb and must be released with free.
  std::free(atom);
}

}  // namespace vexo
