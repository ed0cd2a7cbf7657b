/*
 * Searches the given windows and their descendants for one property and returns the values found
 * as raw bytes, upper levels first. The requests of a level all go out before its first reply is
 * read, so a level costs about one round trip rather than one per window.
 */
#include "XPanelWindows.h"

#include "XConnection.h"

XPanelWindows::XPanelWindows(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{ }

QList<QByteArray> XPanelWindows::plugPaths(const QList<xcb_window_t> &windows)
{
    QList<QByteArray> paths;
    xcb_connection_t *c = m_x->xcb();
    const xcb_atom_t pathAtom = m_x->atom("_XEMBED_AT_SPI_PATH");
    if (pathAtom == XCB_ATOM_NONE)
        return paths;
    // Level by level: every window's children and property asked for together.
    QList<xcb_window_t> level = windows;
    // Counts children only; the windows passed in are outside the cap.
    int visited = 0;
    for (int depth = 0; !level.isEmpty() && depth < maxDepth; ++depth) {
        QList<unsigned int> trees, properties;
        for (xcb_window_t w : std::as_const(level)) {
            trees.append(xcb_query_tree(c, w).sequence);
            properties.append(xcb_get_property(c, 0, w, pathAtom, pathAtom, 0, maxPathBytes / 4).sequence);
        }
        QList<xcb_window_t> next;
        for (qsizetype i = 0; i < level.size(); ++i) {
            // bytes_after is above zero when the value exceeds maxPathBytes, so a path that was
            // cut short is dropped whole.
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
            // At the cap no more children are queued, but those already in next are still read.
            for (int k = 0; k < count && visited < maxWindows; ++k, ++visited)
                next.append(children[k]);
        }
        level = std::move(next);
    }
    return paths;
}
