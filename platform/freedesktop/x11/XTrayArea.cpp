/*
 * Walks a panel's window tree for windows made by the client that owns the tray, then returns the
 * root frame of the largest viewable one. A tray window is collected but not descended into.
 */
#include "XTrayArea.h"

#include "XConnection.h"
#include "XDocks.h"

#include <QList>

std::optional<platform::Rect> XTrayArea::in(XConnection &x, xcb_window_t panel)
{
    xcb_connection_t *c = x.xcb();
    const auto owner = XDocks::trayManager(x);
    if (!owner)
        return std::nullopt;
    // The server gives each client its own high id bits. With a mask of 0x001fffff, 0x03a00007 and
    // 0x03a00015 both reduce to 0x03a00000, so one client made them.
    const quint32 clientBits = ~xcb_get_setup(c)->resource_id_mask;
    const quint32 tray = *owner & clientBits;
    if ((panel & clientBits) == tray)
        return std::nullopt;

    // The panel's tree level by level, each level's requests sent together.
    QList<xcb_window_t> level{panel}, trays;
    int seen = 0;
    while (!level.isEmpty() && seen < maxWindows) {
        QList<unsigned int> asked;
        for (xcb_window_t w : std::as_const(level))
            asked.append(xcb_query_tree(c, w).sequence);
        QList<xcb_window_t> next;
        for (unsigned int seq : std::as_const(asked)) {
            auto r = x.reply<xcb_query_tree_reply_t>(seq);
            if (!r)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(r.get());
            // When seen reaches the cap the walk stops, and the tray windows found so far are
            // still compared.
            for (int i = 0; i < xcb_query_tree_children_length(r.get()) && seen < maxWindows; ++i, ++seen) {
                if ((children[i] & clientBits) == tray)
                    trays.append(children[i]); // the tray's own windows: their children are its icons
                else
                    next.append(children[i]);
            }
        }
        level = next;
    }
    std::optional<platform::Rect> largest;
    for (xcb_window_t w : std::as_const(trays)) {
        auto attrs = x.reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(c, w).sequence);
        // Viewable means that all ancestors are mapped too, so a tray inside a hidden parent is
        // passed over.
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const auto f = x.rootFrame(w);
        // On equal areas the first one found stays, which is the one nearer the panel.
        if (f && f->width > 0 && f->height > 0 && (!largest || f->width * f->height > largest->width * largest->height))
            largest = f;
    }
    return largest;
}
