#include "XWindowServer.h"

#include "ProcessInfo.h"
#include "XConnection.h"
#include "XCoverWindow.h"

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <limits>

XWindowServer::XWindowServer(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{
    // Start-up's first batch: read in place.
    if (m_x)
        m_compositor = XCoverWindow::compositorRuns(m_x);
}

bool XWindowServer::compositorRuns()
{
    // As last read; asked again without waiting, for the cover after this one.
    m_x->selectionOwnedLater(
        "_NET_WM_CM_S" + QByteArray::number(m_x->screenNumber()), this, [this](std::optional<bool> owned) {
            if (owned)
                m_compositor = *owned;
        });
    return m_compositor;
}

XWindowServer::~XWindowServer() = default;

QList<platform::Rect> XWindowServer::screenFrames()
{
    if (!m_x)
        return {};
    // One screen: the root. Window space and root space share their origin x
    // and the primary screen's height.
    const xcb_screen_t *s = m_x->screen();
    return {platform::Rect(0, 0, s->width_in_pixels, s->height_in_pixels)};
}

platform::CoverWindowRef XWindowServer::createCoverWindow(const platform::CoverWindowSettings &settings)
{
    if (!m_x)
        return nullptr;
    const double screenHeight = m_x->screen()->height_in_pixels;
    const platform::Rect &r = settings.contentRect;
    // Window space has y up from the primary screen's bottom; X has y down from its top.
    const platform::Rect root(r.x, screenHeight - (r.y + r.height), r.width, r.height);
    return std::make_shared<XCoverWindow>(this, m_x, root, settings.level);
}

void XWindowServer::addCover(XCoverWindow *cover)
{
    m_covers.append(cover);
    if (!m_listening) {
        m_listening = true;
        connect(m_x, &XConnection::eventReceived, this, &XWindowServer::onEvent);
        m_x->selectInput(m_x->root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }
}

void XWindowServer::removeCover(XCoverWindow *cover)
{
    m_covers.removeAll(cover);
    coversSettled();
}

void XWindowServer::whenCoversLaid(std::function<void()> done)
{
    m_whenLaid.append(std::move(done));
    coversSettled();
}

QList<QRect> XWindowServer::coversShown() const
{
    auto whole = [](const platform::Rect &r) {
        return QRect(int(std::lround(r.x)), int(std::lround(r.y)), std::max(1, int(std::lround(r.width))),
            std::max(1, int(std::lround(r.height))));
    };
    QList<QRect> shown;
    for (const XCoverWindow *c : m_covers) {
        if (c->isMapped())
            shown.append(whole(c->rootRect()));
    }
    for (const Held &h : m_held)
        shown.append(whole(h.rect));
    return shown;
}

bool XWindowServer::coverComingOver(const platform::Rect &rect) const
{
    return std::any_of(m_covers.cbegin(), m_covers.cend(),
        [&](const XCoverWindow *c) { return c->isReading() && c->rootRect().intersects(rect); });
}

void XWindowServer::coverMapped(const XCoverWindow *cover)
{
    const platform::Rect &r = cover->rootRect();
    for (XCoverWindow *c : std::as_const(m_covers)) {
        if (c->isLeaving() && c->rootRect().intersects(r))
            c->letGo();
    }
    for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
        if (m_held.at(i).rect.intersects(r))
            destroyHeld(i);
    }
    m_x->flushSoon();
}

void XWindowServer::destroyHeld(qsizetype i)
{
    const Held h = m_held.takeAt(i);
    if (h.background != XCB_PIXMAP_NONE)
        xcb_free_pixmap(m_x->xcb(), h.background);
    xcb_destroy_window(m_x->xcb(), h.window);
}

void XWindowServer::holdWindow(xcb_window_t window, xcb_pixmap_t background, const platform::Rect &rect)
{
    m_held.append({window, background, rect});
}

void XWindowServer::coversSettled()
{
    // A cover held for one that went before it was mapped holds for nothing.
    for (XCoverWindow *c : std::as_const(m_covers)) {
        if (c->isLeaving() && !coverComingOver(c->rootRect()))
            c->letGo();
    }
    for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
        if (!coverComingOver(m_held.at(i).rect)) {
            destroyHeld(i);
            m_x->flushSoon();
        }
    }
    if (m_whenLaid.isEmpty() || m_tellScheduled)
        return;
    // Told from the event loop: this runs inside the calls that order covers.
    m_tellScheduled = true;
    QTimer::singleShot(0, this, &XWindowServer::tellLaid);
}

void XWindowServer::tellLaid()
{
    m_tellScheduled = false;
    if (std::any_of(m_covers.cbegin(), m_covers.cend(), [](const XCoverWindow *c) { return c->isComing(); }))
        return; // told when the last of them settles
    for (auto &done : std::exchange(m_whenLaid, {}))
        done();
}

bool XWindowServer::isCover(xcb_window_t window) const
{
    for (const XCoverWindow *c : m_covers) {
        if (c->window() == window)
            return true;
    }
    return false;
}

void XWindowServer::raiseCovers()
{
    const quint32 above = XCB_STACK_MODE_ABOVE;
    for (XCoverWindow *c : std::as_const(m_covers)) {
        if (c->isMapped())
            xcb_configure_window(m_x->xcb(), c->window(), XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    m_x->flush();
}

namespace {

// The window of a configure or map notice about a root child the window
// manager handles; none for others: menus and tooltips may stand above the covers.
xcb_window_t managedRootChild(const xcb_generic_event_t *event, xcb_window_t root)
{
    const int type = event->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        return e->event == root && !e->override_redirect ? e->window : xcb_window_t(XCB_WINDOW_NONE);
    }
    if (type == XCB_MAP_NOTIFY) {
        auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        return e->event == root && !e->override_redirect ? e->window : xcb_window_t(XCB_WINDOW_NONE);
    }
    return XCB_WINDOW_NONE;
}

} // namespace

void XWindowServer::onEvent(const xcb_generic_event_t *event)
{
    const xcb_window_t window = managedRootChild(event, m_x->root());
    if (window == XCB_WINDOW_NONE || isCover(window))
        return;
    const bool anyMapped
        = std::any_of(m_covers.cbegin(), m_covers.cend(), [](const XCoverWindow *c) { return c->isMapped(); });
    if (!anyMapped)
        return;
    // A managed panel is raised by the window manager when clicked, over our
    // covers; put them back on top once it has been.
    m_noticed.insert(window);
    askStacking();
}

void XWindowServer::askStacking()
{
    // The stacking is asked for without waiting, once for a burst of notices;
    // notices that come while it is asked for are looked at again after it.
    if (m_stackingAsked || m_noticed.isEmpty())
        return;
    m_stackingAsked = true;
    m_x->replyLater<xcb_query_tree_reply_t>(xcb_query_tree(m_x->xcb(), m_x->root()).sequence, this,
        [this, noticed = std::exchange(m_noticed, {})](XReply<xcb_query_tree_reply_t> tree) {
            m_stackingAsked = false;
            const bool anyMapped
                = std::any_of(m_covers.cbegin(), m_covers.cend(), [](const XCoverWindow *c) { return c->isMapped(); });
            if (tree && anyMapped && anyAboveCovers(tree.get(), noticed + m_noticed))
                raiseCovers();
            askStacking();
        });
}

bool XWindowServer::anyAboveCovers(const xcb_query_tree_reply_t *tree, const QSet<xcb_window_t> &windows) const
{
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int n = xcb_query_tree_children_length(tree);
    int lowestCover = -1;
    for (int i = 0; i < n; ++i) {
        if (isCover(children[i])) {
            if (lowestCover < 0)
                lowestCover = i;
        } else if (lowestCover >= 0 && windows.contains(children[i])) {
            return true;
        }
    }
    return false;
}

namespace {

// The layers of the window types: the first type a window lists that is
// known here decides. An ordinary type leaves the layer to the window's state.
constexpr int ordinaryType = std::numeric_limits<int>::min();

const QHash<QByteArray, int> &typeLayers()
{
    static const QHash<QByteArray, int> layers{
        {"_NET_WM_WINDOW_TYPE_DESKTOP", -20},
        {"_NET_WM_WINDOW_TYPE_DOCK", 24},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", 101},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", 101},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", 101},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", 101},
        {"_NET_WM_WINDOW_TYPE_COMBO", 101},
        {"_NET_WM_WINDOW_TYPE_DND", 101},
        {"_NET_WM_WINDOW_TYPE_UTILITY", 3},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", 3},
        {"_NET_WM_WINDOW_TYPE_MENU", 3},
        {"_NET_WM_WINDOW_TYPE_NORMAL", ordinaryType},
        {"_NET_WM_WINDOW_TYPE_DIALOG", ordinaryType},
        {"_NET_WM_WINDOW_TYPE_SPLASH", ordinaryType},
    };
    return layers;
}

int stateLayer(const XWindowServer::WindowFacts &f)
{
    // An unmapped override-redirect window without a type is a helper (a
    // selection owner, a clipboard window), not a popup.
    if (f.types.isEmpty() && f.overrideRedirect && f.mapped)
        return 101;
    if (f.states.contains("_NET_WM_STATE_ABOVE"))
        return 3;
    if (f.states.contains("_NET_WM_STATE_BELOW"))
        return -1;
    return 0;
}

} // namespace

int XWindowServer::layerFor(const WindowFacts &f)
{
    if (f.ownLevel)
        return *f.ownLevel;
    // Qt sets _XEMBED_INFO on every top-level it maps, lxqt-panel's own dock included: a dock stays a dock.
    if (f.xembed && !f.types.contains(QByteArrayLiteral("_NET_WM_WINDOW_TYPE_DOCK")))
        return 25;
    for (const QByteArray &t : f.types) {
        const auto layer = typeLayers().constFind(t);
        if (layer == typeLayers().cend())
            continue;
        if (*layer != ordinaryType)
            return *layer;
        break;
    }
    return stateLayer(f);
}

namespace {

// What the tree walk reads of every window.
enum TreeRead { XEmbedInfo, WmState };

bool carries(const XConnection::Tree &tree, xcb_window_t window, TreeRead read)
{
    return tree.carries(window, size_t(read));
}

// The tray icons inside a window, front to back, each after those inside it.
void collectIcons(const XConnection::Tree &tree, xcb_window_t window, QList<xcb_window_t> &out)
{
    const QList<xcb_window_t> children = tree.children(window);
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        collectIcons(tree, *it, out);
        if (carries(tree, *it, XEmbedInfo))
            out.append(*it);
    }
}

// The client window inside a window manager's frame: the one with WM_STATE.
xcb_window_t clientOf(const XConnection::Tree &tree, xcb_window_t window, int depth)
{
    if (carries(tree, window, WmState))
        return window;
    if (depth >= 3)
        return XCB_WINDOW_NONE;
    for (xcb_window_t child : tree.children(window)) {
        if (const xcb_window_t found = clientOf(tree, child, depth + 1))
            return found;
    }
    return XCB_WINDOW_NONE;
}

struct Listed {
    xcb_window_t window; // where the properties are read: the client of a frame
    xcb_window_t geometry; // whose frame is reported
    bool xembed;
};

// Front to back: each top-level window after the tray icons inside it.
QList<Listed> listWindows(const XConnection::Tree &tree, xcb_window_t root)
{
    QList<Listed> listed;
    const QList<xcb_window_t> top = tree.children(root);
    for (auto it = top.crbegin(); it != top.crend(); ++it) {
        QList<xcb_window_t> icons;
        collectIcons(tree, *it, icons);
        for (xcb_window_t icon : std::as_const(icons))
            listed.append({icon, icon, true});
        const xcb_window_t client = clientOf(tree, *it, 0);
        const xcb_window_t window = client ? client : *it;
        listed.append({window, *it, carries(tree, window, XEmbedInfo)});
    }
    return listed;
}

// A listed window's requests, all sent before any reply is read.
enum FactRead { Level, Type, State, Pid, Class };
struct Asked {
    XConnection::PendingProperties properties;
    unsigned int attributes, geometry, translate;
};

QList<QByteArray> atomNames(XConnection &x, const std::optional<XConnection::Property> &p)
{
    QList<QByteArray> names;
    for (quint32 atom : p ? p->values() : QList<quint32>())
        names.append(x.atomName(atom));
    return names;
}

// The program that owns a window: by its process, or else by its WM_CLASS.
QString ownerName(const XConnection::PropertyReplies &p)
{
    const auto pid = p[Pid] ? p[Pid]->first() : std::nullopt;
    QString owner = pid && *pid > 0 && *pid <= 0x7fffffffu ? ProcessInfo::programName(qint32(*pid)).value_or(QString())
                                                           : QString();
    if (owner.isEmpty() && p[Class]) {
        if (const auto wmClass = XConnection::wmClass(*p[Class]))
            owner = QString::fromLatin1(wmClass->program());
    }
    return owner;
}

// A listed window's entry; absent when it has gone while we looked.
std::optional<QVariantMap> windowEntry(XConnection &x, const Listed &listed, const Asked &asked)
{
    const XConnection::PropertyReplies p = x.takeProperties(asked.properties);
    auto attributes = x.reply<xcb_get_window_attributes_reply_t>(asked.attributes);
    auto geometry = x.reply<xcb_get_geometry_reply_t>(asked.geometry);
    auto translated = x.reply<xcb_translate_coordinates_reply_t>(asked.translate);
    if (!attributes)
        return std::nullopt;
    XWindowServer::WindowFacts facts;
    if (const auto v = p[Level] ? p[Level]->first() : std::nullopt; v && *v <= 1000)
        facts.ownLevel = int(*v);
    facts.xembed = listed.xembed;
    facts.types = atomNames(x, p[Type]);
    facts.states = atomNames(x, p[State]);
    facts.overrideRedirect = attributes->override_redirect;
    facts.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;

    QVariantMap entry;
    entry.insert(platform::WindowKey::Layer, XWindowServer::layerFor(facts));
    if (const QString owner = ownerName(p); !owner.isEmpty())
        entry.insert(platform::WindowKey::OwnerName, owner);
    if (geometry && translated) {
        QVariantMap bounds;
        bounds.insert(platform::WindowKey::X, double(translated->dst_x));
        bounds.insert(platform::WindowKey::Y, double(translated->dst_y));
        bounds.insert(platform::WindowKey::Width, double(geometry->width));
        bounds.insert(platform::WindowKey::Height, double(geometry->height));
        entry.insert(platform::WindowKey::Bounds, bounds);
    }
    return entry;
}

} // namespace

std::optional<QVariant> XWindowServer::copyWindowList()
{
    if (!m_x)
        return std::nullopt;
    // The whole tree, level by level.
    const XConnection::Tree tree = m_x->walkTree(
        m_x->root(), 32, {{m_x->atom("_XEMBED_INFO"), XCB_ATOM_ANY, 2}, {m_x->atom("WM_STATE"), XCB_ATOM_ANY, 2}});
    const QList<Listed> listed = listWindows(tree, m_x->root());

    // Every listed window's facts, all requests sent before any reply is read.
    const std::vector<XConnection::PropertyRead> reads{{m_x->atom(levelProperty), XCB_ATOM_CARDINAL, 1},
        {m_x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 16}, {m_x->atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32},
        {m_x->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1}, {XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64}};
    xcb_connection_t *c = m_x->xcb();
    std::vector<Asked> asked;
    asked.reserve(size_t(listed.size()));
    for (const Listed &l : listed) {
        asked.push_back({m_x->askProperties(l.window, reads), xcb_get_window_attributes(c, l.geometry).sequence,
            xcb_get_geometry(c, l.geometry).sequence,
            xcb_translate_coordinates(c, l.geometry, m_x->root(), 0, 0).sequence});
    }
    QVariantList list;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        if (auto entry = windowEntry(*m_x, listed.at(i), asked[size_t(i)]))
            list.append(*entry);
    }
    return QVariant(list);
}

std::shared_ptr<void> XWindowServer::liftCoversAt(const platform::Point &rootPoint)
{
    QList<xcb_window_t> lifted;
    if (m_x) {
        for (const XCoverWindow *cover : std::as_const(m_covers)) {
            const platform::Rect &r = cover->rootRect();
            if (cover->isMapped() && rootPoint.x >= r.x && rootPoint.x < r.x + r.width && rootPoint.y >= r.y
                && rootPoint.y < r.y + r.height) {
                xcb_unmap_window(m_x->xcb(), cover->window());
                lifted.append(cover->window());
            }
        }
        // The windows of covers that have gone, held until their replacements
        // are mapped, go now.
        for (qsizetype i = m_held.size() - 1; i >= 0; --i) {
            const platform::Rect &r = m_held.at(i).rect;
            if (rootPoint.x >= r.x && rootPoint.x < r.x + r.width && rootPoint.y >= r.y && rootPoint.y < r.y + r.height)
                destroyHeld(i);
        }
        m_x->flush();
    }
    return std::shared_ptr<void>(nullptr, [self = QPointer<XWindowServer>(this), lifted](void *) {
        if (!self || lifted.isEmpty())
            return;
        for (const XCoverWindow *cover : std::as_const(self->m_covers)) {
            if (cover->isMapped() && lifted.contains(cover->window()))
                xcb_map_window(self->m_x->xcb(), cover->window());
        }
        self->m_x->flush();
    });
}
