#pragma once

#include <QList>
#include <optional>

#include <xcb/xcb.h>

class XConnection;

// The panels' windows as the window manager lists them, and the system tray's owner.
namespace XDocks {

struct Dock {
    xcb_window_t window;
    qint32 pid; // 0: none given
};

// The managed windows of type _NET_WM_WINDOW_TYPE_DOCK, in the client list's order.
QList<Dock> read(XConnection &x);
// The window that owns the system tray selection of this screen.
std::optional<xcb_window_t> trayManager(XConnection &x);
// The process of the system tray's owner, by the X server's word.
std::optional<qint32> trayManagerPid(XConnection &x);

} // namespace XDocks
