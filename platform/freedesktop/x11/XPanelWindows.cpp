#include "XPanelWindows.h"

#include "XConnection.h"

XPanelWindows::XPanelWindows(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{
    connect(m_x, &XConnection::eventReceived, this, &XPanelWindows::onEvent);
}

void XPanelWindows::watch(const QList<xcb_window_t> &windows)
{
    if (windows == m_watched)
        return;
    m_watched = windows;
    m_real.removeIf([&](const auto &it) { return !windows.contains(it.key()); });
    m_synthetic.removeIf([&](const auto &it) { return !windows.contains(it.key()); });
    m_x->selectInput(windows, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    m_x->flush();
}

void XPanelWindows::onEvent(const xcb_generic_event_t *event)
{
    if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
        return;
    const auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
    if (e->event != e->window || !m_watched.contains(e->window))
        return;
    auto &last = (event->response_type & 0x80) ? m_synthetic : m_real;
    const Geometry now{e->x, e->y, e->width, e->height};
    const auto it = last.find(e->window);
    const bool first = it == last.end();
    if (!first && *it == now)
        return; // restacked only
    last.insert(e->window, now);
    // The first event of a kind has nothing to compare with: a window that
    // reports itself for the first time may just have moved.
    Q_EMIT moved();
}

QList<QByteArray> XPanelWindows::plugPaths(const QList<xcb_window_t> &windows)
{
    QList<QByteArray> paths;
    xcb_connection_t *c = m_x->xcb();
    const xcb_atom_t pathAtom = m_x->atom("_XEMBED_AT_SPI_PATH");
    if (pathAtom == XCB_ATOM_NONE)
        return paths;
    // Level by level: every window's children and property asked for together.
    QList<xcb_window_t> level = windows;
    int visited = 0;
    for (int depth = 0; !level.isEmpty() && depth < maxDepth; ++depth) {
        QList<unsigned int> trees, properties;
        for (xcb_window_t w : std::as_const(level)) {
            trees.append(xcb_query_tree(c, w).sequence);
            properties.append(xcb_get_property(c, 0, w, pathAtom, pathAtom, 0, maxPathBytes / 4).sequence);
        }
        QList<xcb_window_t> next;
        for (qsizetype i = 0; i < level.size(); ++i) {
            if (auto p = m_x->reply<xcb_get_property_reply_t>(properties.at(i));
                p && p->format == 8 && p->type == pathAtom && p->bytes_after == 0) {
                const int length = xcb_get_property_value_length(p.get());
                if (length > 0)
                    paths.append(QByteArray(static_cast<const char *>(xcb_get_property_value(p.get())), length));
            }
            auto t = m_x->reply<xcb_query_tree_reply_t>(trees.at(i));
            if (!t)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(t.get());
            const int count = xcb_query_tree_children_length(t.get());
            for (int k = 0; k < count && visited < maxWindows; ++k, ++visited)
                next.append(children[k]);
        }
        level = std::move(next);
    }
    return paths;
}
