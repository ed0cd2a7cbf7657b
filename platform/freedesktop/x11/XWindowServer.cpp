#include "XWindowServer.h"

#include "ProcessInfo.h"
#include "XConnection.h"
#include "XCoverWindow.h"

#include <QHash>
#include <QPointer>
#include <QVariantMap>
#include <functional>

XWindowServer::XWindowServer(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{ }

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

void XWindowServer::removeCover(XCoverWindow *cover) { m_covers.removeAll(cover); }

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

void XWindowServer::onEvent(const xcb_generic_event_t *event)
{
    xcb_window_t window = XCB_WINDOW_NONE;
    const int type = event->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto *e = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (e->event != m_x->root() || e->override_redirect)
            return; // menus and tooltips may stand above the covers
        window = e->window;
    } else if (type == XCB_MAP_NOTIFY) {
        auto *e = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (e->event != m_x->root() || e->override_redirect)
            return;
        window = e->window;
    } else {
        return;
    }
    if (isCover(window))
        return;
    int lowestCover = -1;
    bool anyMapped = false;
    for (const XCoverWindow *c : std::as_const(m_covers))
        anyMapped = anyMapped || c->isMapped();
    if (!anyMapped)
        return;
    // A managed panel is raised by the window manager when clicked, over our
    // covers; put them back on top once it has been.
    auto tree = m_x->reply<xcb_query_tree_reply_t>(xcb_query_tree(m_x->xcb(), m_x->root()).sequence);
    if (!tree)
        return;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    int windowIndex = -1;
    for (int i = 0; i < n; ++i) {
        if (children[i] == window)
            windowIndex = i;
        else if (lowestCover < 0 && isCover(children[i]))
            lowestCover = i;
    }
    if (lowestCover >= 0 && windowIndex > lowestCover)
        raiseCovers();
}

int XWindowServer::layerFor(const WindowFacts &f)
{
    if (f.ownLevel)
        return *f.ownLevel;
    // Qt sets _XEMBED_INFO on every top-level it maps, lxqt-panel's own dock included: a dock stays a dock.
    if (f.xembed && !f.types.contains(QByteArrayLiteral("_NET_WM_WINDOW_TYPE_DOCK")))
        return 25;
    for (const QByteArray &t : f.types) {
        if (t == "_NET_WM_WINDOW_TYPE_DESKTOP")
            return -20;
        if (t == "_NET_WM_WINDOW_TYPE_DOCK")
            return 24;
        if (t == "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" || t == "_NET_WM_WINDOW_TYPE_POPUP_MENU"
            || t == "_NET_WM_WINDOW_TYPE_TOOLTIP" || t == "_NET_WM_WINDOW_TYPE_NOTIFICATION"
            || t == "_NET_WM_WINDOW_TYPE_COMBO" || t == "_NET_WM_WINDOW_TYPE_DND")
            return 101;
        if (t == "_NET_WM_WINDOW_TYPE_UTILITY" || t == "_NET_WM_WINDOW_TYPE_TOOLBAR"
            || t == "_NET_WM_WINDOW_TYPE_MENU") {
            return 3;
        }
        if (t == "_NET_WM_WINDOW_TYPE_NORMAL" || t == "_NET_WM_WINDOW_TYPE_DIALOG" || t == "_NET_WM_WINDOW_TYPE_SPLASH")
            break;
    }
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

namespace {

struct Node {
    xcb_window_t window = XCB_WINDOW_NONE;
    QList<xcb_window_t> children; // bottom to top
    bool xembed = false;
    bool wmState = false;
};

} // namespace

std::optional<QVariant> XWindowServer::copyWindowList()
{
    if (!m_x)
        return std::nullopt;
    xcb_connection_t *c = m_x->xcb();
    const xcb_atom_t xembedInfo = m_x->atom("_XEMBED_INFO");
    const xcb_atom_t wmState = m_x->atom("WM_STATE");

    // The whole tree, level by level, each level's requests sent together.
    QHash<xcb_window_t, Node> nodes;
    QList<xcb_window_t> level{m_x->root()};
    nodes[m_x->root()].window = m_x->root();
    for (int depth = 0; !level.isEmpty() && depth < 32; ++depth) {
        QList<unsigned int> trees, infos, states;
        for (xcb_window_t w : level) {
            trees.append(xcb_query_tree(c, w).sequence);
            infos.append(xcb_get_property(c, 0, w, xembedInfo, XCB_ATOM_ANY, 0, 2).sequence);
            states.append(xcb_get_property(c, 0, w, wmState, XCB_ATOM_ANY, 0, 2).sequence);
        }
        QList<xcb_window_t> next;
        for (int i = 0; i < level.size(); ++i) {
            Node &node = nodes[level.at(i)];
            node.window = level.at(i);
            if (auto r = m_x->reply<xcb_query_tree_reply_t>(trees.at(i))) {
                const xcb_window_t *ch = xcb_query_tree_children(r.get());
                node.children = QList<xcb_window_t>(ch, ch + xcb_query_tree_children_length(r.get()));
                next.append(node.children);
            }
            auto info = m_x->reply<xcb_get_property_reply_t>(infos.at(i));
            node.xembed = info && info->type != XCB_ATOM_NONE;
            auto state = m_x->reply<xcb_get_property_reply_t>(states.at(i));
            node.wmState = state && state->type != XCB_ATOM_NONE;
        }
        level = next;
    }

    // Front to back: each top-level window after the tray icons inside it.
    struct Listed {
        xcb_window_t window; // where the properties are read: the client of a frame
        xcb_window_t geometry; // whose frame is reported
    };
    QList<Listed> listed;
    std::function<void(xcb_window_t, QList<xcb_window_t> &)> collectIcons
        = [&](xcb_window_t w, QList<xcb_window_t> &out) {
              const Node &n = nodes.value(w);
              for (auto it = n.children.crbegin(); it != n.children.crend(); ++it) {
                  collectIcons(*it, out);
                  if (nodes.value(*it).xembed)
                      out.append(*it);
              }
          };
    std::function<xcb_window_t(xcb_window_t, int)> clientOf = [&](xcb_window_t w, int depth) -> xcb_window_t {
        const Node &n = nodes.value(w);
        if (n.wmState)
            return w;
        if (depth >= 3)
            return XCB_WINDOW_NONE;
        for (xcb_window_t ch : n.children) {
            if (const xcb_window_t found = clientOf(ch, depth + 1))
                return found;
        }
        return XCB_WINDOW_NONE;
    };
    const QList<xcb_window_t> top = nodes.value(m_x->root()).children;
    for (auto it = top.crbegin(); it != top.crend(); ++it) {
        QList<xcb_window_t> icons;
        collectIcons(*it, icons);
        for (xcb_window_t icon : icons)
            listed.append({icon, icon});
        const xcb_window_t client = clientOf(*it, 0);
        listed.append({client ? client : *it, *it});
    }

    // Every listed window's facts, all requests sent before any reply is read.
    const xcb_atom_t level26 = m_x->atom(levelProperty);
    const xcb_atom_t typeAtom = m_x->atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t stateAtom = m_x->atom("_NET_WM_STATE");
    const xcb_atom_t pidAtom = m_x->atom("_NET_WM_PID");
    struct Requests {
        unsigned int level, type, state, pid, wmClass, attributes, geometry, translate;
    };
    QList<Requests> requests;
    for (const Listed &l : listed) {
        requests.append({xcb_get_property(c, 0, l.window, level26, XCB_ATOM_CARDINAL, 0, 1).sequence,
            xcb_get_property(c, 0, l.window, typeAtom, XCB_ATOM_ATOM, 0, 16).sequence,
            xcb_get_property(c, 0, l.window, stateAtom, XCB_ATOM_ATOM, 0, 32).sequence,
            xcb_get_property(c, 0, l.window, pidAtom, XCB_ATOM_CARDINAL, 0, 1).sequence,
            xcb_get_property(c, 0, l.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64).sequence,
            xcb_get_window_attributes(c, l.geometry).sequence, xcb_get_geometry(c, l.geometry).sequence,
            xcb_translate_coordinates(c, l.geometry, m_x->root(), 0, 0).sequence});
    }
    auto cardinal = [](const XReply<xcb_get_property_reply_t> &r) -> std::optional<quint32> {
        if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4)
            return std::nullopt;
        return *static_cast<const quint32 *>(xcb_get_property_value(r.get()));
    };
    auto atomNames = [this](const XReply<xcb_get_property_reply_t> &r) {
        QList<QByteArray> names;
        if (!r || r->format != 32)
            return names;
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r.get()));
        const int n = xcb_get_property_value_length(r.get()) / 4;
        for (int i = 0; i < n; ++i)
            names.append(m_x->atomName(atoms[i]));
        return names;
    };

    QVariantList list;
    for (int i = 0; i < listed.size(); ++i) {
        const Requests &q = requests.at(i);
        WindowFacts facts;
        auto levelReply = m_x->reply<xcb_get_property_reply_t>(q.level);
        if (const auto v = cardinal(levelReply); v && *v <= 1000)
            facts.ownLevel = int(*v);
        facts.xembed = nodes.value(listed.at(i).window).xembed;
        facts.types = atomNames(m_x->reply<xcb_get_property_reply_t>(q.type));
        facts.states = atomNames(m_x->reply<xcb_get_property_reply_t>(q.state));
        const auto pid = cardinal(m_x->reply<xcb_get_property_reply_t>(q.pid));
        auto wmClass = m_x->reply<xcb_get_property_reply_t>(q.wmClass);
        auto attributes = m_x->reply<xcb_get_window_attributes_reply_t>(q.attributes);
        auto geometry = m_x->reply<xcb_get_geometry_reply_t>(q.geometry);
        auto translated = m_x->reply<xcb_translate_coordinates_reply_t>(q.translate);
        if (!attributes)
            continue; // gone while we looked
        facts.overrideRedirect = attributes->override_redirect;
        facts.mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;

        QVariantMap entry;
        entry.insert(platform::WindowKey::Layer, layerFor(facts));
        QString owner = pid && *pid > 0 && *pid <= 0x7fffffffu
            ? ProcessInfo::programName(qint32(*pid)).value_or(QString())
            : QString();
        if (owner.isEmpty() && wmClass && wmClass->format == 8) {
            // WM_CLASS is "instance\0class\0"; the class names the program.
            const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(wmClass.get())),
                xcb_get_property_value_length(wmClass.get()));
            const QList<QByteArray> parts = bytes.split('\0');
            owner = QString::fromLatin1(parts.size() > 1 && !parts.at(1).isEmpty() ? parts.at(1) : parts.at(0));
        }
        if (!owner.isEmpty())
            entry.insert(platform::WindowKey::OwnerName, owner);
        if (geometry && translated) {
            QVariantMap bounds;
            bounds.insert(platform::WindowKey::X, double(translated->dst_x));
            bounds.insert(platform::WindowKey::Y, double(translated->dst_y));
            bounds.insert(platform::WindowKey::Width, double(geometry->width));
            bounds.insert(platform::WindowKey::Height, double(geometry->height));
            entry.insert(platform::WindowKey::Bounds, bounds);
        }
        list.append(entry);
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
