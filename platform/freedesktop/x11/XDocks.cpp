/*
 * Holds the client list, the docks among it and the asked-for frames in memory, so that docks()
 * and frame() answer from hashes and never wait. Control runs in a chain: a property event leads
 * to askList() or askClients(), whose replies update m_clients and m_docks, and a new dock leads
 * on to frame() and askFrame(). Each reply compares with what is held and signals only a
 * difference. start() must come first, since it fetches the atoms and connects the events that the
 * rest relies on.
 */
#include "XDocks.h"

#include "XConnection.h"

namespace XDocks {

std::optional<xcb_window_t> trayManager(XConnection &x)
{
    // The selection's name ends in the screen number, so screen 0 asks for _NET_SYSTEM_TRAY_S0.
    return x.selectionOwner("_NET_SYSTEM_TRAY_S" + QByteArray::number(x.screenNumber()));
}

} // namespace XDocks

XDockMirror::XDockMirror(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{ }

void XDockMirror::start()
{
    // A second call does nothing; without a connection m_started stays false.
    if (m_started || !m_x)
        return;
    m_started = true;
    m_clientList = m_x->atom("_NET_CLIENT_LIST");
    m_type = m_x->atom("_NET_WM_WINDOW_TYPE");
    m_pid = m_x->atom("_NET_WM_PID");
    m_dock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    connect(m_x, &XConnection::eventReceived, this, &XDockMirror::onEvent);
    // What a stall left unread is asked for again once the server answers.
    connect(m_x, &XConnection::resumed, this, [this] {
        askList();
        for (auto it = m_frames.cbegin(); it != m_frames.cend(); ++it)
            askFrame(it.key());
    });
    // Selected before the list is asked for, so a change after that read is heard as an event.
    m_x->selectInput(m_x->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    // Start-up's first batch, in place.
    askList();
    m_x->awaitReplies();
}

QList<XDocks::Dock> XDockMirror::docks() const
{
    QList<XDocks::Dock> docks;
    // Walks the list rather than m_docks, because a hash keeps no order.
    for (xcb_window_t w : m_clients) {
        if (const auto it = m_docks.constFind(w); it != m_docks.cend())
            docks.append({w, *it});
    }
    return docks;
}

std::optional<platform::Rect> XDockMirror::frame(xcb_window_t window)
{
    if (const auto it = m_frames.constFind(window); it != m_frames.cend())
        return *it;
    if (!m_x)
        return std::nullopt;
    // The empty entry marks the window as wanted: onEvent() and the reply in askFrame() pass over
    // windows that have none. It also makes the next call return at once instead of asking again.
    m_frames.insert(window, std::nullopt);
    // Its moves from now on read it again.
    m_x->selectInput(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    askFrame(window);
    return std::nullopt;
}

void XDockMirror::askList()
{
    // The length counts 32-bit units, so up to 65536 windows are read.
    m_x->replyLater<xcb_get_property_reply_t>(
        xcb_get_property(m_x->xcb(), 0, m_x->root(), m_clientList, XCB_ATOM_WINDOW, 0, 1u << 16).sequence, this,
        [this](XReply<xcb_get_property_reply_t> r) {
            if (!r)
                return; // unanswered: the list stays as it was
            const XConnection::Property p = XConnection::decodeProperty(r.get());
            const QList<xcb_window_t> clients = p.values();
            QList<xcb_window_t> added;
            const QSet<xcb_window_t> listed(clients.cbegin(), clients.cend());
            for (xcb_window_t w : clients) {
                if (!m_clients.contains(w))
                    added.append(w);
            }
            bool dropped = false;
            for (auto it = m_docks.begin(); it != m_docks.end();) {
                if (listed.contains(it.key())) {
                    ++it;
                } else {
                    it = m_docks.erase(it);
                    dropped = true;
                }
            }
            const bool reordered = m_clients != clients;
            // Set before askClients(), whose reply skips windows that m_clients does not hold.
            m_clients = clients;
            if (!added.isEmpty())
                askClients(added);
            // Added clients are not told of here: whether they are docks is known only when
            // askClients() is answered. A new order matters only if there are docks to order.
            if (dropped || (reordered && !m_docks.isEmpty()))
                Q_EMIT docksChanged();
        });
}

void XDockMirror::askClients(const QList<xcb_window_t> &clients)
{
    // A client's type or process changing later is heard too.
    m_x->selectInput(clients, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, true);
    m_x->propertiesLater(clients, {{m_type, XCB_ATOM_ATOM, 16}, {m_pid, XCB_ATOM_CARDINAL, 1}}, this,
        [this, clients](const std::vector<XConnection::PropertyReplies> &replies) {
            bool changed = false;
            for (qsizetype i = 0; i < clients.size(); ++i) {
                const xcb_window_t w = clients.at(i);
                // Replies are indexed by client, then by property in the order asked: 0 is the
                // type, 1 the pid.
                const auto &type = replies[size_t(i)][0];
                const auto &pid = replies[size_t(i)][1];
                if (!m_clients.contains(w) || !type)
                    continue; // gone, or unanswered: as it was
                const std::optional<quint32> v = pid ? pid->first() : std::nullopt;
                // A missing pid, or one too large for qint32 such as 0x80000000, becomes 0.
                const qint32 p = v && *v <= 0x7fffffffu ? qint32(*v) : 0;
                const bool dock = type->values().contains(m_dock);
                const auto it = m_docks.constFind(w);
                // Nothing changed if the window was and is no dock, or was and is one with the
                // same pid.
                if (dock == (it != m_docks.cend()) && (!dock || *it == p))
                    continue;
                changed = true;
                if (dock) {
                    m_docks.insert(w, p);
                    frame(w); // read ahead: every look at the panels wants it
                } else {
                    m_docks.remove(w);
                }
            }
            if (changed)
                Q_EMIT docksChanged();
        });
}

void XDockMirror::askFrame(xcb_window_t window)
{
    // One question per window at a time, so a burst of moves does not pile up requests.
    if (m_framesAsked.contains(window))
        return;
    m_framesAsked.insert(window);
    m_x->rootFrameLater(window, this, [this, window](std::optional<platform::Rect> frame) {
        m_framesAsked.remove(window);
        // The window may have been destroyed meanwhile; its entry is then gone and is not made
        // again.
        const auto it = m_frames.find(window);
        if (it == m_frames.end() || *it == frame)
            return;
        *it = frame;
        Q_EMIT framesChanged();
    });
}

void XDockMirror::onEvent(const xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client: 150 & 0x7f gives 22, a plain
    // ConfigureNotify.
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->window == m_x->root() && e->atom == m_clientList)
            askList();
        else if ((e->atom == m_type || e->atom == m_pid) && m_clients.contains(e->window))
            askClients({e->window});
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (m_frames.contains(e->window))
            askFrame(e->window);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        // Only the frame goes here; the dock entry leaves when the client list is read without it.
        m_frames.remove(e->window);
        break;
    }
    default:
        break;
    }
}
