#include "XEmbedTray.h"

#include "ProcessInfo.h"
#include "XConnection.h"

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

    // Walk the tree level by level: each window's children and its
    // _XEMBED_INFO are asked for together, so a level costs one round trip.
    xcb_connection_t *c = m_x->xcb();
    QList<unsigned int> trees{xcb_query_tree(c, m_x->root()).sequence};
    QList<xcb_window_t> icons;
    for (int depth = 0; !trees.isEmpty(); ++depth) {
        QList<xcb_window_t> next;
        for (unsigned int seq : std::as_const(trees)) {
            auto r = m_x->reply<xcb_query_tree_reply_t>(seq);
            if (!r)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(r.get());
            next.append(QList<xcb_window_t>(children, children + xcb_query_tree_children_length(r.get())));
        }
        trees.clear();
        QList<unsigned int> infos;
        for (xcb_window_t w : std::as_const(next)) {
            if (depth < 32)
                trees.append(xcb_query_tree(c, w).sequence);
            infos.append(xcb_get_property(c, 0, w, m_info, XCB_ATOM_ANY, 0, 2).sequence);
        }
        for (int i = 0; i < next.size(); ++i) {
            auto r = m_x->reply<xcb_get_property_reply_t>(infos.at(i));
            if (r && r->type != XCB_ATOM_NONE)
                icons.append(next.at(i));
        }
    }
    // Watched once the walk is over: each watch may cost a round trip of its own.
    for (xcb_window_t w : std::as_const(icons)) {
        m_windows.insert(w);
        m_x->selectInput(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
        watchAncestors(w);
    }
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

QList<xcb_window_t> XEmbedTray::icons(const QSet<qint32> &panelPids)
{
    ensureStarted();
    QList<xcb_window_t> sorted(m_windows.cbegin(), m_windows.cend());
    std::sort(sorted.begin(), sorted.end());
    QList<xcb_window_t> result;
    for (xcb_window_t w : sorted) {
        // An icon not yet docked sits at the root, unseen.
        const auto parent = parentOf(w);
        if (!parent || *parent == m_x->root())
            continue;
        const auto p = pid(w);
        if (p && panelPids.contains(*p))
            continue;
        if (p) {
            // xfce4-panel runs its plugins in child processes whose XEmbed plugs sit
            // straight in the panel; an icon docked in a tray sits inside such a plug.
            const auto pp = ProcessInfo::parentPid(*p);
            if (pp && panelPids.contains(*pp)) {
                bool inTray = false;
                xcb_window_t a = *parent;
                for (int i = 0; i < 64 && a != m_x->root(); ++i) {
                    if (m_windows.contains(a)) {
                        inTray = true;
                        break;
                    }
                    const auto up = parentOf(a);
                    if (!up)
                        break;
                    a = *up;
                }
                if (!inTray)
                    continue;
            }
        }
        result.append(w);
    }
    return result;
}

std::optional<qint32> XEmbedTray::pid(xcb_window_t window)
{
    const auto p = m_x->cardinalProperty(window, m_x->atom("_NET_WM_PID"));
    if (!p || *p == 0 || *p > 0x7fffffffu)
        return std::nullopt;
    return qint32(*p);
}

std::optional<QString> XEmbedTray::title(xcb_window_t window)
{
    if (auto t = m_x->textProperty(window, m_x->atom("_NET_WM_NAME")))
        return t;
    return m_x->textProperty(window, XCB_ATOM_WM_NAME);
}

std::optional<platform::Rect> XEmbedTray::frame(xcb_window_t window) { return m_x->rootFrame(window); }
