#include "XTrayArea.h"

#include "XConnection.h"
#include "XDocks.h"

#include <QList>

namespace {

// The windows of the tray's client (`tray`, its resource-id base) in the
// panel's tree: their children are its icons. The tree goes level by level,
// each level's requests sent together; the tray's windows are not gone into.
QList<xcb_window_t> trayWindowsUnder(XConnection &x, xcb_window_t panel, quint32 clientBits, quint32 tray)
{
    xcb_connection_t *c = x.xcb();
    QList<xcb_window_t> level{panel}, trays;
    int seen = 0;
    while (!level.isEmpty() && seen < XTrayArea::maxWindows) {
        QList<unsigned int> asked;
        for (xcb_window_t w : std::as_const(level))
            asked.append(xcb_query_tree(c, w).sequence);
        QList<xcb_window_t> next;
        for (unsigned int seq : std::as_const(asked)) {
            auto r = x.reply<xcb_query_tree_reply_t>(seq);
            if (!r)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(r.get());
            for (int i = 0; i < xcb_query_tree_children_length(r.get()) && seen < XTrayArea::maxWindows; ++i, ++seen) {
                if ((children[i] & clientBits) == tray)
                    trays.append(children[i]);
                else
                    next.append(children[i]);
            }
        }
        level = next;
    }
    return trays;
}

// The frame of the largest of `windows` that is mapped and shown.
std::optional<platform::Rect> largestViewable(XConnection &x, const QList<xcb_window_t> &windows)
{
    std::optional<platform::Rect> largest;
    for (xcb_window_t w : windows) {
        auto attrs = x.reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(x.xcb(), w).sequence);
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto f = x.rootFrame(w);
        if (f && f->width > 0 && f->height > 0 && (!largest || f->width * f->height > largest->width * largest->height))
            largest = f;
    }
    return largest;
}

} // namespace

std::optional<platform::Rect> XTrayArea::in(XConnection &x, xcb_window_t panel)
{
    const auto owner = XDocks::trayManager(x);
    if (!owner)
        return std::nullopt;
    const quint32 clientBits = ~xcb_get_setup(x.xcb())->resource_id_mask;
    const quint32 tray = *owner & clientBits;
    if ((panel & clientBits) == tray)
        return std::nullopt;
    return largestViewable(x, trayWindowsUnder(x, panel, clientBits, tray));
}
