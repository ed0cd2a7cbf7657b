#include "XEmbedTray.h"

#include "XClientPid.h"
#include "XConnection.h"
#include "XDocks.h"

#include <algorithm>
#include <memory>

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
    m_netName = m_x->atom("_NET_WM_NAME");
    connect(m_x, &XConnection::eventReceived, this, &XEmbedTray::onEvent);
    // What a stall left unread is asked for again once the server answers.
    connect(m_x, &XConnection::resumed, this, [this] {
        askManager();
        for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
            if (!it->pid)
                askPid(it.key());
            if (!it->title)
                askTitle(it.key());
        }
        askFrames();
    });
    // Substructure: the root's children come, go and are reparented; structure:
    // a new tray manager's MANAGER message.
    m_x->selectInput(m_x->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY);

    // Start-up's first batch: read in place, so a one-shot mode reading right
    // after knows the icons; the caller bounds the batch as a whole.
    XClientPid::prime(*m_x);
    m_manager = XDocks::trayManager(*m_x);
    if (m_manager) {
        m_x->selectInput(*m_manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        XClientPid::later(*m_x, *m_manager, this, [this, owner = *m_manager](std::optional<qint32> pid) {
            if (m_manager != owner)
                return;
            m_managerPid = pid;
            Q_EMIT changed();
        });
    }
    // Each window's children and its _XEMBED_INFO are asked for together, so a
    // level of the tree costs one round trip.
    bool complete = true;
    const XConnection::Tree tree = m_x->walkTrees(walkTops(&complete), 32, {{m_info, XCB_ATOM_ANY, 2}});
    takeWalk(tree);
    // What adopt() asked for (processes, titles, frames, the parents the walk
    // did not see), with one wait for all of it.
    m_x->awaitReplies();
    if (!m_manager)
        askManager();
    // A first batch that ran out of time (or a window gone during the walk)
    // left part of the tree unread: it is walked again from the root, without
    // waiting, and the icons found there are taken in.
    if (!complete || !tree.complete) {
        m_x->walkTreesLater(
            {m_x->root()}, 32, {{m_info, XCB_ATOM_ANY, 2}}, this, [this](const XConnection::Tree &again) {
                const qsizetype before = m_icons.size();
                takeWalk(again);
                if (m_icons.size() != before)
                    Q_EMIT changed();
            });
    }
}

void XEmbedTray::takeWalk(const XConnection::Tree &tree)
{
    QHash<xcb_window_t, xcb_window_t> walkedParents;
    for (auto it = tree.nodes.cbegin(); it != tree.nodes.cend(); ++it) {
        for (xcb_window_t child : it->children)
            walkedParents.insert(child, it.key());
    }
    QList<xcb_window_t> icons;
    for (xcb_window_t w : tree.order) {
        if (w != m_x->root() && tree.carries(w, 0) && !m_icons.contains(w))
            icons.append(w);
    }
    // The chains from each icon up as far as the walk saw them; those windows
    // are watched from now on, which keeps their parents current.
    for (xcb_window_t w : std::as_const(icons)) {
        for (xcb_window_t c = w; walkedParents.contains(c) && !m_parents.contains(c); c = walkedParents.value(c))
            m_parents.insert(c, walkedParents.value(c));
    }
    for (xcb_window_t w : std::as_const(icons))
        adopt(w);
}

QList<xcb_window_t> XEmbedTray::walkTops(bool *complete)
{
    // The window manager's own windows hold no icon unless it is the tray's
    // manager too, and there are many of them: openbox frames each client with
    // some fifty decoration windows, so with 300 windows mapped a walk of the
    // whole tree asked some 40000 questions. Its frames are passed over; what
    // they hold is reached from the client list, and one level down for what
    // it holds without listing (dock apps).
    const auto wmCheck = m_x->windowListProperty(m_x->root(), m_x->atom("_NET_SUPPORTING_WM_CHECK")).value(0);
    const quint32 clientBits = ~xcb_get_setup(m_x->xcb())->resource_id_mask;
    auto ownedByWm = [&](xcb_window_t w) { return (w & clientBits) == (wmCheck & clientBits); };
    if (wmCheck == XCB_WINDOW_NONE || (m_manager && ownedByWm(*m_manager)))
        return {m_x->root()};
    const XConnection::Tree top = m_x->walkTree(m_x->root(), 1);
    *complete = *complete && top.complete;
    QList<xcb_window_t> tops, frames;
    QSet<xcb_window_t> seen;
    auto add = [&](xcb_window_t w) {
        if (!seen.contains(w) && !ownedByWm(w)) {
            seen.insert(w);
            tops.append(w);
        }
    };
    for (xcb_window_t w : top.children(m_x->root())) {
        m_parents.insert(w, m_x->root());
        if (ownedByWm(w))
            frames.append(w);
        else
            add(w);
    }
    for (xcb_window_t w : m_x->windowListProperty(m_x->root(), m_x->atom("_NET_CLIENT_LIST")))
        add(w);
    const XConnection::Tree held = m_x->walkTrees(frames, 1);
    *complete = *complete && held.complete;
    for (xcb_window_t frame : std::as_const(frames)) {
        for (xcb_window_t w : held.children(frame)) {
            m_parents.insert(w, frame);
            add(w);
        }
    }
    return tops;
}

void XEmbedTray::watch(xcb_window_t window)
{
    m_x->selectInput(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
}

void XEmbedTray::askInfo(xcb_window_t window)
{
    m_x->replyLater<xcb_get_property_reply_t>(
        xcb_get_property(m_x->xcb(), 0, window, m_info, XCB_ATOM_ANY, 0, 2).sequence, this,
        [this, window](XReply<xcb_get_property_reply_t> r) {
            // Unanswered, or gone (its destruction notice drops it): left as it was.
            if (!r)
                return;
            const bool has = r->type != XCB_ATOM_NONE && (r->format == 8 || r->format == 16 || r->format == 32);
            const bool had = m_icons.contains(window);
            if (has == had)
                return;
            if (has)
                adopt(window);
            else
                m_icons.remove(window);
            Q_EMIT changed();
        });
}

void XEmbedTray::adopt(xcb_window_t window)
{
    m_icons.insert(window, Icon{});
    watch(window);
    watchAncestors(window);
    askPid(window);
    askTitle(window);
    askFrames();
}

void XEmbedTray::askPid(xcb_window_t window)
{
    XClientPid::later(*m_x, window, this, [this, window](std::optional<qint32> pid) {
        const auto it = m_icons.find(window);
        if (it == m_icons.end() || it->pid == pid)
            return;
        it->pid = pid;
        Q_EMIT changed();
    });
}

void XEmbedTray::askTitle(xcb_window_t window)
{
    auto net = std::make_shared<std::optional<QString>>();
    m_x->replyLater<xcb_get_property_reply_t>(
        xcb_get_property(m_x->xcb(), 0, window, m_netName, XCB_ATOM_ANY, 0, 1u << 20).sequence, this,
        [net](XReply<xcb_get_property_reply_t> r) {
            if (r)
                *net = XConnection::text(XConnection::decodeProperty(r.get()));
        });
    m_x->replyLater<xcb_get_property_reply_t>(
        xcb_get_property(m_x->xcb(), 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1u << 20).sequence, this,
        [this, window, net](XReply<xcb_get_property_reply_t> r) {
            const auto it = m_icons.find(window);
            if (it == m_icons.end())
                return;
            const std::optional<QString> title
                = *net ? *net : (r ? XConnection::text(XConnection::decodeProperty(r.get())) : std::nullopt);
            if (it->title == title)
                return;
            it->title = title;
            Q_EMIT changed();
        });
}

void XEmbedTray::askFrames()
{
    // One read of every icon's frame for a burst of moves; moves that come
    // while it is out ask again once it is in.
    if (m_framesAsked) {
        m_framesAgain = true;
        return;
    }
    if (m_icons.isEmpty())
        return;
    m_framesAsked = true;
    auto left = std::make_shared<int>(int(m_icons.size()));
    for (auto it = m_icons.cbegin(); it != m_icons.cend(); ++it) {
        const xcb_window_t window = it.key();
        // An icon the tray keeps unmapped (Cinnamon hides nm-applet's, having
        // a network applet of its own) is nowhere on screen: it has no frame.
        // The answer comes before the frame's, asked after it.
        auto viewable = std::make_shared<bool>(false);
        m_x->replyLater<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(m_x->xcb(), window).sequence,
            this, [viewable](XReply<xcb_get_window_attributes_reply_t> attrs) {
                *viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            });
        m_x->rootFrameLater(window, this, [this, window, left, viewable](std::optional<platform::Rect> frame) {
            if (const auto icon = m_icons.find(window); icon != m_icons.end())
                icon->frame = *viewable ? frame : std::nullopt;
            if (--*left > 0)
                return;
            m_framesAsked = false;
            Q_EMIT moved();
            if (std::exchange(m_framesAgain, false))
                askFrames();
        });
    }
}

void XEmbedTray::askManager()
{
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(m_x->screenNumber());
    m_x->replyLater<xcb_get_selection_owner_reply_t>(xcb_get_selection_owner(m_x->xcb(), m_x->atom(selection)).sequence,
        this, [this](XReply<xcb_get_selection_owner_reply_t> r) {
            if (!r)
                return;
            const std::optional<xcb_window_t> owner
                = r->owner == XCB_WINDOW_NONE ? std::nullopt : std::optional<xcb_window_t>(r->owner);
            if (owner == m_manager)
                return;
            m_manager = owner;
            m_managerPid.reset();
            if (m_manager) {
                // Its destruction is how a tray that quits shows.
                m_x->selectInput(*m_manager, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
                XClientPid::later(*m_x, *m_manager, this, [this, owner](std::optional<qint32> pid) {
                    if (m_manager != owner)
                        return;
                    m_managerPid = pid;
                    Q_EMIT changed();
                });
            }
            Q_EMIT changed();
        });
}

// A panel that lays its icons out again moves the windows it embedded them in
// (xfce4-panel moves each icon's socket, tint2 the icon itself); the icon hears
// nothing of a move of its parent, so the few windows above it are watched too.
// Every window on the way to the root is watched for its reparenting, which
// keeps the mirror of their parents current.
void XEmbedTray::watchAncestors(xcb_window_t icon)
{
    xcb_window_t window = icon;
    for (int depth = 0; depth < 64; ++depth) {
        const auto parent = m_parents.constFind(window);
        if (parent == m_parents.cend()) {
            askParent(window);
            return;
        }
        if (*parent == m_x->root() || *parent == XCB_WINDOW_NONE)
            return;
        if (depth < 4 && !m_ancestors.contains(*parent)) {
            m_x->selectInput(*parent, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            m_ancestors.insert(*parent);
        } else if (depth >= 4) {
            m_x->selectInput(*parent, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        }
        window = *parent;
    }
}

void XEmbedTray::askParent(xcb_window_t window)
{
    if (m_parentsAsked.contains(window))
        return;
    m_parentsAsked.insert(window);
    // Watched first, so a reparenting after the answer is heard.
    m_x->selectInput(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
    m_x->replyLater<xcb_query_tree_reply_t>(
        xcb_query_tree(m_x->xcb(), window).sequence, this, [this, window](XReply<xcb_query_tree_reply_t> r) {
            m_parentsAsked.remove(window);
            if (!r)
                return;
            // A reparent notice that came first holds.
            if (m_parents.contains(window))
                return;
            m_parents.insert(window, r->parent);
            const QList<xcb_window_t> icons = m_icons.keys();
            for (xcb_window_t icon : icons)
                watchAncestors(icon);
            // Which icons are docked, and where their panels stand, may follow from it.
            Q_EMIT changed();
        });
}

void XEmbedTray::onEvent(const xcb_generic_event_t *event)
{
    switch (event->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_create_notify_event_t *>(event);
        // Tray clients create their icon window at the root, set _XEMBED_INFO, then
        // ask to be docked. Qt makes its icon window override-redirect.
        if (e->parent == m_x->root()) {
            m_parents.insert(e->window, e->parent);
            watch(e->window);
            askInfo(e->window);
        }
        break;
    }
    case XCB_REPARENT_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        m_parents.insert(e->window, e->parent);
        if (m_icons.contains(e->window)) {
            watchAncestors(e->window);
            askFrames();
            Q_EMIT changed();
        } else if (m_ancestors.contains(e->window)) {
            askFrames();
        }
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (m_icons.contains(e->window) || m_ancestors.contains(e->window))
            askFrames();
        break;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
        const xcb_window_t w = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
            ? reinterpret_cast<const xcb_map_notify_event_t *>(event)->window
            : reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window;
        if (m_icons.contains(w) || m_ancestors.contains(w))
            askFrames();
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        m_ancestors.remove(e->window);
        m_parents.remove(e->window);
        if (m_manager == e->window)
            askManager();
        if (m_icons.remove(e->window))
            Q_EMIT changed();
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (e->atom == m_info)
            askInfo(e->window);
        else if ((e->atom == m_netName || e->atom == XCB_ATOM_WM_NAME) && m_icons.contains(e->window))
            askTitle(e->window);
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto *e = reinterpret_cast<const xcb_client_message_event_t *>(event);
        if (e->window == m_x->root() && e->type == m_x->atom("MANAGER"))
            askManager();
        break;
    }
    default:
        break;
    }
}

std::optional<xcb_window_t> XEmbedTray::topLevel(xcb_window_t window)
{
    xcb_window_t w = window;
    for (int i = 0; i < 64; ++i) {
        const auto parent = m_parents.constFind(w);
        if (parent == m_parents.cend()) {
            // Told through changed() once it is known.
            askParent(w);
            return std::nullopt;
        }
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
    if (!m_manager)
        return {};
    const quint32 clientBits = ~xcb_get_setup(m_x->xcb())->resource_id_mask;
    QList<xcb_window_t> sorted = m_icons.keys();
    std::sort(sorted.begin(), sorted.end());
    QList<xcb_window_t> result;
    for (xcb_window_t w : sorted) {
        // An icon not yet docked sits at the root, unseen.
        const xcb_window_t parent = m_parents.value(w, XCB_WINDOW_NONE);
        if (parent == m_x->root() || parent == XCB_WINDOW_NONE)
            continue;
        if ((parent & clientBits) != (*m_manager & clientBits))
            continue;
        const auto p = pid(w);
        if (p && panelPids.contains(*p))
            continue;
        result.append(w);
    }
    return result;
}

std::optional<qint32> XEmbedTray::pid(xcb_window_t window) const { return m_icons.value(window).pid; }

std::optional<QString> XEmbedTray::title(xcb_window_t window) const { return m_icons.value(window).title; }

std::optional<platform::Rect> XEmbedTray::frame(xcb_window_t window) const { return m_icons.value(window).frame; }
