#pragma once

#include "platform/Geometry.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <optional>

#include <xcb/xcb.h>

class XConnection;

// The panels' windows as the window manager lists them, and the system tray's owner.
namespace XDocks {

struct Dock {
    xcb_window_t window;
    qint32 pid; // 0: none given
};

// The window that owns the system tray selection of this screen.
std::optional<xcb_window_t> trayManager(XConnection &x);

} // namespace XDocks

// The docks and the frames of the panels' top-level windows, as a mirror kept
// from X events: read in place by start() (start-up's first batch); after that
// a change of the client list, of a client's type or process, or a move of a
// window whose frame was asked for has it read again without waiting, and
// docksChanged() or framesChanged() tells once the answer is in.
class XDockMirror : public QObject {
    Q_OBJECT

public:
    explicit XDockMirror(XConnection *x, QObject *parent = nullptr);
    void start();
    // The managed windows of type _NET_WM_WINDOW_TYPE_DOCK, in the client list's order.
    QList<XDocks::Dock> docks() const;
    // A top-level window's rectangle in root coordinates, as last read; a
    // window not asked about before is read now without waiting (absent until then).
    std::optional<platform::Rect> frame(xcb_window_t window);

Q_SIGNALS:
    void docksChanged();
    void framesChanged();

private:
    void onEvent(const xcb_generic_event_t *event);
    void askList();
    void askClients(const QList<xcb_window_t> &clients);
    void askFrame(xcb_window_t window);

    XConnection *m_x;
    bool m_started = false;
    QList<xcb_window_t> m_clients; // _NET_CLIENT_LIST as last read
    QHash<xcb_window_t, qint32> m_docks; // the clients of type dock, with their pid (0: none)
    QHash<xcb_window_t, std::optional<platform::Rect>> m_frames;
    QSet<xcb_window_t> m_framesAsked;
    xcb_atom_t m_clientList = XCB_ATOM_NONE, m_type = XCB_ATOM_NONE, m_pid = XCB_ATOM_NONE, m_dock = XCB_ATOM_NONE;
};
