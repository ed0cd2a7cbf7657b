#pragma once

#include "platform/Geometry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

#include <xcb/xcb.h>

class XConnection;

// The XEmbed tray icons on the display: the windows that carry _XEMBED_INFO
// and that the system tray (the owner of _NET_SYSTEM_TRAY_Sn) has embedded.
// Kept current from X events.
class XEmbedTray : public QObject {
    Q_OBJECT

public:
    explicit XEmbedTray(XConnection *x, QObject *parent = nullptr);

    // The first call walks the window tree once; later calls answer from what the events told.
    void ensureStarted();

    // Tray icons, oldest window first: windows docked in the system tray,
    // never a panel applet's plug elsewhere in a panel, and none of a process
    // in `panelPids`.
    QList<xcb_window_t> icons(const QSet<qint32> &panelPids);

    std::optional<qint32> pid(xcb_window_t window);
    std::optional<QString> title(xcb_window_t window);
    // Root coordinates; absent when the window has gone.
    std::optional<platform::Rect> frame(xcb_window_t window);
    // The root child that holds the window (its panel, or the panel's frame).
    std::optional<xcb_window_t> topLevel(xcb_window_t window);
    bool contains(xcb_window_t window) const { return m_windows.contains(window); }

Q_SIGNALS:
    // An icon came or went.
    void changed();
    // An icon, or a window of the panel that holds it, was moved or resized: the
    // icons' frames may have changed.
    void moved();

private:
    void onEvent(const xcb_generic_event_t *event);
    void watch(xcb_window_t window);
    void checkInfo(xcb_window_t window);
    // Where the first walk for icons starts.
    QList<xcb_window_t> walkTops();
    std::optional<xcb_window_t> parentOf(xcb_window_t window);
    void watchAncestors(xcb_window_t icon);

    XConnection *m_x;
    bool m_started = false;
    QSet<xcb_window_t> m_windows;
    QSet<xcb_window_t> m_ancestors; // the windows between an icon and the root
    xcb_atom_t m_info = XCB_ATOM_NONE;
};
