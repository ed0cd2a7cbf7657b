#include "XEmbedTray.h"

#include "XClientPid.h"
#include "XConnection.h"
#include "XDocks.h"

#include <algorithm>

XEmbedTray::XEmbedTray(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{ }

void XEmbedTray::ensureStarted()
{
    if (m_started || !m_x)
        return;
    m_started = true;
    m_info = m_x->atom("_XEMBED_INFO");
    connect(m_x, &XConnection::eventReceived, this, &XEmbedTray::onEvent);
    m_x->selectInput(m_x->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);

    // Each window's children and its _XEMBED_INFO are asked for together, so a
    // level of the tree costs one round trip.
    const XConnection::Tree tree = m_x->walkTrees(walkTops(), 32, {{m_info, XCB_ATOM_ANY, 2}});
    QList<xcb_window_t> icons;
    for (xcb_window_t w : tree.order) {
        if (w != m_x->root() && tree.carries(w, 0))
            icons.append(w);
    }
    // Watched once the walk is over: each watch may cost a round trip of its own.
    for (xcb_window_t w : std::as_const(icons)) {
        m_windows.insert(w);
        m_x->selectInput(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
        watchAncestors(w);
    }
}

QList<xcb_window_t> XEmbedTray::walkTops()
{
    // The window manager's own windows hold no icon unless it is the tray's
    // manager too, and there are many of them: openbox frames each client with
    // some fifty decoration windows, so with 300 windows mapped a walk of the
    // whole tree asked some 40000 questions. Its frames are passed over; what
    // they hold is reached from the client list, and one level down for what
    // it holds without listing (dock apps).
    const auto wmCheck = m_x->windowListProperty(m_x->root(), m_x->atom("_NET_SUPPORTING_WM_CHECK")).value(0);
    const auto manager = XDocks::trayManager(*m_x);
    const quint32 clientBits = ~xcb_get_setup(m_x->xcb())->resource_id_mask;
    auto ownedByWm = [&](xcb_window_t w) { return (w & clientBits) == (wmCheck & clientBits); };
    if (wmCheck == XCB_WINDOW_NONE || (manager && ownedByWm(*manager)))
        return {m_x->root()};
    const XConnection::Tree top = m_x->walkTree(m_x->root(), 1);
    QList<xcb_window_t> tops, frames;
    QSet<xcb_window_t> seen;
    auto add = [&](xcb_window_t w) {
        if (!seen.contains(w) && !ownedByWm(w)) {
            seen.insert(w);
            tops.append(w);
        }
    };
    for (xcb_window_t w : top.children(m_x->root())) {
        if (ownedByWm(w))
            frames.append(w);
        else
            add(w);
    }
    for (xcb_window_t w : m_x->windowListProperty(m_x->root(), m_x->atom("_NET_CLIENT_LIST")))
        add(w);
    const XConnection::Tree held = m_x->walkTrees(frames, 1);
    for (xcb_window_t frame : std::as_const(frames)) {
        for (xcb_window_t w : held.children(frame))
            add(w);
    }
    return tops;
}

void XEmbedTray::watch(xcb_window_t window)
{
    m_x->selectInput(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
}

void XEmbedTray::checkInfo(xcb_window_t window)
{
    const bool has = m_x->property(window, m_info, XCB_ATOM_ANY, 2).has_value();
    const bool had = m_windows.contains(window);
    if (has == had)
        return;
    if (has) {
        m_windows.insert(window);
        watchAncestors(window);
    } else {
        m_windows.remove(window);
    }
    Q_EMIT changed();
}

// A panel that lays its icons out again moves the windows it embedded them in
// (xfce4-panel moves each icon's socket, tint2 the icon itself); the icon hears
// nothing of a move of its parent, so the few windows above it are watched too.
void XEmbedTray::watchAncestors(xcb_window_t icon)
{
    xcb_window_t window = icon;
    for (int depth = 0; depth < 4; ++depth) {
        const auto parent = parentOf(window);
        if (!parent || *parent == m_x->root() || *parent == XCB_WINDOW_NONE)
            return;
        if (!m_ancestors.contains(*parent)) {
            m_x->selectInput(*parent, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            m_ancestors.insert(*parent);
        }
        window = *parent;
    }
}

void XEmbedTray::onEvent(const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        // Tray clients create their icon window at the root, set _XEMBED_INFO, then
        // ask to be docked. Qt makes its icon window override-redirect.
        if (e->parent == m_x->root()) {
            watch(e->window);
            checkInfo(e->window);
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        if (m_windows.contains(e->window)) {
            watchAncestors(e->window);
            Q_EMIT changed();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (m_windows.contains(e->window) || m_ancestors.contains(e->window))
            Q_EMIT moved();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        m_ancestors.remove(e->window);
        if (m_windows.remove(e->window))
            Q_EMIT changed();
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->atom == m_info)
            checkInfo(e->window);
        break;
    }
    default:
        break;
    }
}

std::optional<xcb_window_t> XEmbedTray::parentOf(xcb_window_t window)
{
    auto r = m_x->reply<xcb_query_tree_reply_t>(xcb_query_tree(m_x->xcb(), window).sequence);
    if (!r)
        return std::nullopt;
    return r->parent;
}

std::optional<xcb_window_t> XEmbedTray::topLevel(xcb_window_t window)
{
    xcb_window_t w = window;
    for (int i = 0; i < 64; ++i) {
        const auto parent = parentOf(w);
        if (!parent)
            return std::nullopt;
        if (*parent == m_x->root() || *parent == XCB_WINDOW_NONE)
            return w;
        w = *parent;
    }
    return std::nullopt;
}

// An icon is a window that asked the tray manager to dock it, and the manager
// answers that request by embedding the window into a container of its own.
// The request itself goes to the manager alone, but the container shows whose
// it is: X hands every client its own range of resource ids, so a container
// made by the client that owns the tray selection has an id in that client's
// range. Other XEmbed plugs in a panel sit in containers of the panel's main
// process, which is not the tray's:
// - xfce4-panel runs the systray plugin in a wrapper process: the wrapper owns
//   the selection and makes the icons' sockets, its own plug sits in a socket
//   of the panel.
// - mate-panel runs the notification area, the clock and the window list as
//   separate applet processes: the notification area owns the selection and
//   makes the icons' sockets; the other applets' plugs sit in mate-panel's.
// - lxqt-panel, tint2, budgie-panel, cinnamon, icewm, fluxbox, i3bar, awesome
//   and trayer own the selection in the very process that embeds the icons
//   (cinnamon in a hidden socket window placed under the icon it draws).
QList<xcb_window_t> XEmbedTray::icons(const QSet<qint32> &panelPids)
{
    ensureStarted();
    const auto manager = XDocks::trayManager(*m_x);
    if (!manager)
        return {};
    const quint32 clientBits = ~xcb_get_setup(m_x->xcb())->resource_id_mask;
    QList<xcb_window_t> sorted(m_windows.cbegin(), m_windows.cend());
    std::sort(sorted.begin(), sorted.end());
    QList<xcb_window_t> result;
    for (xcb_window_t w : sorted) {
        // An icon not yet docked sits at the root, unseen.
        const auto parent = parentOf(w);
        if (!parent || *parent == m_x->root() || *parent == XCB_WINDOW_NONE)
            continue;
        if ((*parent & clientBits) != (*manager & clientBits))
            continue;
        const auto p = pid(w);
        if (p && panelPids.contains(*p))
            continue;
        result.append(w);
    }
    return result;
}

std::optional<qint32> XEmbedTray::pid(xcb_window_t window) { return XClientPid::of(*m_x, window); }

std::optional<QString> XEmbedTray::title(xcb_window_t window)
{
    if (auto t = m_x->textProperty(window, m_x->atom("_NET_WM_NAME")))
        return t;
    return m_x->textProperty(window, XCB_ATOM_WM_NAME);
}

std::optional<platform::Rect> XEmbedTray::frame(xcb_window_t window) { return m_x->rootFrame(window); }
