/*
 * Finds where the system tray lies inside a panel: the root frame of the largest viewable window
 * below the panel that belongs to the client owning the tray selection. The walk runs from reply
 * to reply, start to level to frames, and hands its result to done, with nothing when there is no
 * owner or no such window. Its callbacks share ownership of the walk, which keeps it alive between
 * rounds.
 */
#include "XTrayArea.h"

#include "XConnection.h"

#include <QList>
#include <QPointer>
#include <memory>

namespace {

// The walk for one panel, asked for level by level without waiting: the
// tray's owner, then the panel's tree (each level's requests sent together;
// the tray's windows are not gone into), then the tray windows' state and frames.
struct TrayAreaWalk : std::enable_shared_from_this<TrayAreaWalk> {
    TrayAreaWalk(XConnection &x, xcb_window_t panel, QObject *context)
        : x(x)
        , panel(panel)
        , context(context)
    { }

    void start()
    {
        const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(x.screenNumber());
        x.replyLater<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(x.xcb(), x.atom(selection)).sequence,
            context, [self = shared_from_this()](XReply<xcb_get_selection_owner_reply_t> owner) {
                if (!owner || owner->owner == XCB_WINDOW_NONE)
                    return self->done(std::nullopt);
                // An X window id holds its client's bits above the bits that client picks itself.
                // With a mask of 0x001fffff, windows 0x03a00007 and 0x03a0012c both give
                // 0x03a00000, so they belong to the same client.
                self->clientBits = ~xcb_get_setup(self->x.xcb())->resource_id_mask;
                self->tray = owner->owner & self->clientBits;
                // When the panel belongs to the tray's own client, its other windows carry the
                // same bits, and the tray's could not be told from them.
                if ((self->panel & self->clientBits) == self->tray)
                    return self->done(std::nullopt);
                self->level({self->panel});
            });
    }

    void level(const QList<xcb_window_t> &windows)
    {
        // There is no depth limit: the walk ends when a level has no children left to enter or
        // maxWindows children have been seen. Tray windows found up to then are still measured.
        if (windows.isEmpty() || seen >= XTrayArea::maxWindows)
            return frames();
        auto next = std::make_shared<QList<xcb_window_t>>();
        auto left = std::make_shared<qsizetype>(windows.size());
        for (xcb_window_t w : windows) {
            x.replyLater<xcb_query_tree_reply_t>(xcb_query_tree(x.xcb(), w).sequence, context,
                [self = shared_from_this(), next, left](XReply<xcb_query_tree_reply_t> r) {
                    if (r) {
                        const xcb_window_t *children = xcb_query_tree_children(r.get());
                        for (int i = 0;
                             i < xcb_query_tree_children_length(r.get()) && self->seen < XTrayArea::maxWindows;
                             ++i, ++self->seen) {
                            if ((children[i] & self->clientBits) == self->tray)
                                self->trays.append(children[i]);
                            else
                                next->append(children[i]);
                        }
                    }
                    // A window that gave no tree still counts down here; without that the next
                    // level would never be asked for.
                    if (--*left == 0)
                        self->level(*next);
                });
        }
    }

    // The frame of the largest tray window that is mapped and shown.
    void frames()
    {
        if (trays.isEmpty())
            return done(std::nullopt);
        auto left = std::make_shared<qsizetype>(trays.size() * 2);
        auto largest = std::make_shared<std::optional<platform::Rect>>();
        for (xcb_window_t w : std::as_const(trays)) {
            auto viewable = std::make_shared<bool>(false);
            auto finish = [self = shared_from_this(), left, largest] {
                if (--*left == 0)
                    self->done(*largest);
            };
            // The state is asked for before the frame because the frame's callback reads viewable:
            // a frame handled first would find it false and be passed over.
            x.replyLater<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(x.xcb(), w).sequence, context,
                [viewable, finish](XReply<xcb_get_window_attributes_reply_t> attrs) {
                    *viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
                    finish();
                });
            x.rootFrameLater(w, context, [viewable, largest, finish](std::optional<platform::Rect> f) {
                // Compared by area, so 200 by 24 (4800) wins over 100 by 40 (4000); of equal areas
                // the first one handled stays.
                if (*viewable && f && f->width > 0 && f->height > 0
                    && (!*largest || f->width * f->height > (*largest)->width * (*largest)->height))
                    *largest = f;
                finish();
            });
        }
    }

    XConnection &x;
    xcb_window_t panel;
    QPointer<QObject> context;
    std::function<void(std::optional<platform::Rect>)> done;
    quint32 clientBits = 0, tray = 0;
    int seen = 0;
    QList<xcb_window_t> trays;
};

} // namespace

void XTrayArea::later(
    XConnection &x, xcb_window_t panel, QObject *context, std::function<void(std::optional<platform::Rect>)> done)
{
    // The walk has to be owned by a shared_ptr before start, which calls shared_from_this, and
    // done has to be set by then as the replies call it.
    auto walk = std::make_shared<TrayAreaWalk>(x, panel, context);
    walk->done = std::move(done);
    walk->start();
}
