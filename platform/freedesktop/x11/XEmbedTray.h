#pragma once

#include "XConnection.h"
#include "platform/Geometry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

#include <xcb/xcb.h>

// The XEmbed tray icons on the display: the windows that carry _XEMBED_INFO
// and that the system tray (the owner of _NET_SYSTEM_TRAY_Sn) has embedded.
// A mirror kept from X events: the first walk reads the icons and what is
// shown of them in place (start-up's first batch); after that an event that
// changes an icon has it read again without waiting, and a read answers from
// the mirror as it stands.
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

    // Absent until read.
    std::optional<qint32> pid(xcb_window_t window) const;
    std::optional<QString> title(xcb_window_t window) const;
    // Root coordinates; absent when the window has gone or has not been read yet.
    std::optional<platform::Rect> frame(xcb_window_t window) const;
    // The root child that holds the window (its panel, or the panel's frame).
    std::optional<xcb_window_t> topLevel(xcb_window_t window);
    bool contains(xcb_window_t window) const { return m_icons.contains(window); }
    // The owner of the system tray selection and its process, as last read.
    std::optional<xcb_window_t> manager() const { return m_manager; }
    std::optional<qint32> managerPid() const { return m_managerPid; }

Q_SIGNALS:
    // An icon came or went, or what it shows (its process, its title) was read.
    void changed();
    // An icon, or a window of the panel that holds it, was moved or resized, and
    // the icons' frames read again.
    void moved();

private:
    struct Icon {
        std::optional<qint32> pid;
        std::optional<QString> title;
        std::optional<platform::Rect> frame;
    };
    void onEvent(const xcb_generic_event_t *event);
    void watch(xcb_window_t window);
    // Reads whether the window carries _XEMBED_INFO, then adopts or drops it.
    void askInfo(xcb_window_t window);
    void adopt(xcb_window_t window);
    void askPid(xcb_window_t window);
    void askTitle(xcb_window_t window);
    void askFrames();
    void askManager();
    // Where the first walk for icons starts; `complete` turns false where part went unread.
    QList<xcb_window_t> walkTops(bool *complete);
    // The icons a walk found that are not known yet, and the parents up from them.
    void takeWalk(const XConnection::Tree &tree);
    // The windows between an icon and the root, watched so their moves and
    // reparenting are heard; a parent not known yet is asked for.
    void watchAncestors(xcb_window_t icon);
    void askParent(xcb_window_t window);

    XConnection *m_x;
    bool m_started = false;
    QHash<xcb_window_t, Icon> m_icons;
    QSet<xcb_window_t> m_ancestors; // the windows between an icon and the root
    // The parents of the windows heard about (icons, their ancestors, the
    // root's children), kept from their reparent notices.
    QHash<xcb_window_t, xcb_window_t> m_parents;
    QSet<xcb_window_t> m_parentsAsked;
    bool m_framesAsked = false, m_framesAgain = false;
    std::optional<xcb_window_t> m_manager;
    std::optional<qint32> m_managerPid;
    xcb_atom_t m_info = XCB_ATOM_NONE, m_netName = XCB_ATOM_NONE;
};
