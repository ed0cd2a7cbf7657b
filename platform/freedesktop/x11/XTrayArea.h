#pragma once

#include "platform/Geometry.h"

#include <functional>
#include <optional>

#include <xcb/xcb.h>

class QObject;
class XConnection;

// The part of a panel window where the system tray draws, when the tray is a
// process of its own inside the panel (mate-panel's notification area applet,
// which draws StatusNotifierItems beside the XEmbed icons): the largest window
// in the panel made by the X client that owns the tray selection. Absent when
// the panel itself owns the tray, or nothing of the tray's is in it: then the
// whole panel is all that is known. Elsewhere in such a panel the same icons
// show up again (a window list's buttons), which is why it matters.
class XTrayArea {
public:
    static constexpr int maxWindows = 512;
    // Handed to `done` from the event loop, without waiting (dropped with `context`).
    static void later(
        XConnection &x, xcb_window_t panel, QObject *context, std::function<void(std::optional<platform::Rect>)> done);
};
