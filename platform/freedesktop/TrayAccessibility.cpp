#include "TrayAccessibility.h"

#include "PanelFrames.h"
#include "ProcessInfo.h"
#include "SniHost.h"
#include "TrayElement.h"
#include "TrayMenu.h"
#include "XClientPid.h"
#include "XConnection.h"
#include "XEmbedTray.h"
#include "XPanelWindows.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <xcb/xtest.h>

using platform::AXValue;
using platform::ElementList;
using platform::ElementRef;

struct TrayAccessibility::Index {
    QHash<qint32, ElementList> byPid;
    // The panels' windows, read with the items: every bar's position asks for one.
    QList<Dock> docks;
};

namespace {

// "AXPosition" or "AXSize" of a frame.
std::optional<AXValue> frameAttribute(const std::optional<platform::Rect> &frame, const QString &attribute)
{
    if (!frame)
        return std::nullopt;
    if (attribute == platform::Attribute::Position)
        return AXValue(platform::Point{frame->x, frame->y});
    return AXValue(platform::Size{frame->width, frame->height});
}

std::shared_ptr<TrayElement> makeElement(TrayElement::Kind kind)
{
    auto e = std::make_shared<TrayElement>();
    e->kind = kind;
    return e;
}

std::optional<AXValue> panelElement(const std::optional<xcb_window_t> &window)
{
    if (!window || *window == XCB_WINDOW_NONE)
        return std::nullopt;
    auto e = makeElement(TrayElement::Kind::Panel);
    e->window = *window;
    return AXValue(ElementRef(e));
}

} // namespace

TrayAccessibility::TrayAccessibility(XConnection *x, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_x(x)
    , m_bus(bus)
{
    m_sni = new SniHost(m_bus, this);
    m_frames = new PanelFrames(m_bus, this);
    m_itemsSettled = new QTimer(this);
    m_itemsSettled->setSingleShot(true);
    m_itemsSettled->setInterval(itemsSettleMs);
    connect(m_itemsSettled, &QTimer::timeout, this, [this] {
        // Copied: a handler may add another observer.
        const auto observers = m_itemsObservers;
        for (const auto &handler : observers)
            handler();
    });
    // Heard only while some listener has asked toolkits for tree events (a screen reader does).
    connect(m_frames, &PanelFrames::changed, m_itemsSettled, qOverload<>(&QTimer::start));
    if (m_x) {
        m_xembed = new XEmbedTray(m_x, this);
        connect(m_xembed, &XEmbedTray::changed, this, &TrayAccessibility::invalidate);
        // XEmbed frames are read live; the panel's buttons for other items moved too.
        connect(m_xembed, &XEmbedTray::moved, this, [this] {
            m_frames->invalidate();
            m_itemsSettled->start();
        });
        // A panel that moves its window after mapping it (xfce4-panel snapping
        // to its edge) sends no tree event: its buttons' frames are read again.
        m_panelWindows = new XPanelWindows(m_x, this);
        connect(m_panelWindows, &XPanelWindows::moved, this, [this] {
            m_frames->invalidate();
            m_itemsSettled->start();
        });
        m_frames->setPlugPaths([this] {
            const QSet<qint32> pids = sniPanelPids();
            QList<xcb_window_t> windows;
            for (const Dock &d : readDocks()) {
                if (d.pid > 0 && pids.contains(d.pid))
                    windows.append(d.window);
            }
            return m_panelWindows->plugPaths(windows);
        });
        XConnection *xc = m_x;
        m_sni->setWindowPidLookup([xc](quint32 window) -> qint32 { return XClientPid::of(*xc, window).value_or(0); });
    }
    connect(m_sni, &SniHost::itemsChanged, this, &TrayAccessibility::invalidate);
    m_clickDwell = new QTimer(this);
    m_clickDwell->setSingleShot(true);
    m_clickDwell->setInterval(clickDwellMs);
    connect(m_clickDwell, &QTimer::timeout, this, &TrayAccessibility::finishClick);
}

TrayAccessibility::~TrayAccessibility() { endClickNow(); }

void TrayAccessibility::start()
{
    m_sni->ensureCurrent();
    if (m_xembed)
        m_xembed->ensureStarted();
    trayOwners();
}

void TrayAccessibility::invalidate()
{
    m_index.reset();
    m_frames->invalidate();
    m_itemsSettled->start();
    // Tell listeners once the burst of changes is over.
    if (m_ownersScheduled)
        return;
    m_ownersScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_ownersScheduled = false;
        trayOwners();
    });
}

void TrayAccessibility::addItemsObserver(std::function<void()> handler)
{
    m_itemsObservers.push_back(std::move(handler));
}

QSet<qint32> TrayAccessibility::trayOwners()
{
    const Index &i = index();
    QSet<qint32> owners;
    for (auto it = i.byPid.cbegin(); it != i.byPid.cend(); ++it)
        owners.insert(it.key());
    if (owners != m_owners) {
        m_owners = owners;
        Q_EMIT trayOwnersChanged(m_owners);
    }
    return owners;
}

QList<TrayAccessibility::Dock> TrayAccessibility::readDocks()
{
    QList<Dock> docks;
    if (!m_x)
        return docks;
    // Every client's type and process asked for together: one wait for the lot.
    xcb_connection_t *c = m_x->xcb();
    const xcb_atom_t typeAtom = m_x->atom("_NET_WM_WINDOW_TYPE"), pidAtom = m_x->atom("_NET_WM_PID");
    const xcb_atom_t dock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    struct Asked {
        xcb_window_t window;
        unsigned int type, pid;
    };
    std::vector<Asked> asked;
    for (xcb_window_t w : m_x->windowListProperty(m_x->root(), m_x->atom("_NET_CLIENT_LIST"))) {
        asked.push_back({w, xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16).sequence,
            xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1).sequence});
    }
    for (const Asked &a : asked) {
        auto type = m_x->reply<xcb_get_property_reply_t>(a.type);
        auto pid = m_x->reply<xcb_get_property_reply_t>(a.pid);
        if (!type || type->format != 32)
            continue;
        const auto *types = static_cast<const xcb_atom_t *>(xcb_get_property_value(type.get()));
        const int count = xcb_get_property_value_length(type.get()) / 4;
        if (std::find(types, types + count, dock) == types + count)
            continue;
        qint32 owner = 0;
        if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4) {
            const quint32 v = *static_cast<const quint32 *>(xcb_get_property_value(pid.get()));
            owner = v <= 0x7fffffffu ? qint32(v) : 0;
        }
        docks.append({a.window, owner, types[0] == dock});
    }
    return docks;
}

QSet<qint32> TrayAccessibility::panelPids(const QList<Dock> &docks)
{
    QSet<qint32> pids;
    if (m_sni->watcherPid() > 0)
        pids.insert(m_sni->watcherPid());
    if (!m_x)
        return pids;
    const QByteArray selection = "_NET_SYSTEM_TRAY_S" + QByteArray::number(m_x->screenNumber());
    auto owner = m_x->reply<xcb_get_selection_owner_reply_t>(
        xcb_get_selection_owner(m_x->xcb(), m_x->atom(selection)).sequence);
    // The tray's owner by the X server's word: xfce4-panel's tray plugin (a
    // process of its own, which also holds its buttons' accessibility tree)
    // sets no _NET_WM_PID on its selection window, and the watcher's pid may
    // not have been read yet.
    if (owner && owner->owner != XCB_WINDOW_NONE) {
        if (const auto p = XClientPid::of(*m_x, owner->owner); p && *p > 0)
            pids.insert(*p);
    }
    for (const Dock &d : docks) {
        if (d.pid > 0)
            pids.insert(d.pid);
    }
    return pids;
}

const TrayAccessibility::Index &TrayAccessibility::index()
{
    // The X tree walk for XEmbed icons and, at start, the panel's accessibility
    // tree walk overlap the items' first round trips.
    m_sni->begin();
    if (m_xembed)
        m_xembed->ensureStarted();
    if (!m_primed) {
        m_primed = true;
        m_frames->prefetch(sniPanelPids());
    }
    m_sni->ensureCurrent();
    if (m_index)
        return *m_index;
    auto index = std::make_unique<Index>();
    QSet<xcb_window_t> shownBySni;
    for (const SniItem &item : m_sni->items()) {
        const qint32 pid = item.applicationPid();
        if (pid <= 0)
            continue;
        if (item.windowId)
            shownBySni.insert(*item.windowId);
        auto e = makeElement(TrayElement::Kind::SniItem);
        e->sniKey = item.key();
        index->byPid[pid].append(e);
    }
    index->docks = readDocks();
    if (m_panelWindows) {
        // The docks whose buttons' frames come from the panel's tree; XEmbed
        // icons' frames are read from X as they are, and XEmbedTray follows
        // the windows that hold them.
        const QSet<qint32> pids = sniPanelPids();
        QList<xcb_window_t> windows;
        for (const Dock &d : std::as_const(index->docks)) {
            if (d.pid > 0 && pids.contains(d.pid))
                windows.append(d.window);
        }
        m_panelWindows->watch(windows);
    }
    if (m_xembed) {
        for (xcb_window_t w : m_xembed->icons(panelPids(index->docks))) {
            // lxqt-panel shows an XEmbed icon through an item of its own; that item stands for it.
            if (shownBySni.contains(w))
                continue;
            const auto pid = m_xembed->pid(w);
            if (!pid)
                continue;
            auto e = makeElement(TrayElement::Kind::XEmbedItem);
            e->window = w;
            index->byPid[*pid].append(e);
        }
    }
    m_index = std::move(index);
    return *m_index;
}

bool TrayAccessibility::isProcessTrusted() { return missingMessage().isEmpty(); }

QString TrayAccessibility::missingMessage() const
{
    QStringList missing;
    if (!m_x)
        missing << QStringLiteral("the X display (DISPLAY)");
    if (!m_bus.isConnected())
        missing << QStringLiteral("the session bus (DBUS_SESSION_BUS_ADDRESS)");
    if (missing.isEmpty())
        return {};
    return QStringLiteral("Lumarch cannot reach %1, so it cannot see or press tray items.")
        .arg(missing.join(QStringLiteral(" and ")));
}

void TrayAccessibility::requestTrust()
{
    const QString message = missingMessage();
    if (message.isEmpty())
        return;
    if (m_bus.isConnected()) {
        QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("Notify"));
        notify << QStringLiteral("Lumarch") << quint32(0) << QStringLiteral("dialog-warning")
               << QStringLiteral("Lumarch needs the desktop") << message << QStringList() << QVariantMap()
               << qint32(-1);
        QDBusPendingCall call = m_bus.asyncCall(notify, callTimeoutMs);
        call.waitForFinished();
        if (call.reply().type() == QDBusMessage::ReplyMessage)
            return;
    }
    std::fprintf(stderr, "lumarch: %s\n", message.toLocal8Bit().constData());
}

ElementRef TrayAccessibility::createApplication(qint32 pid)
{
    auto e = makeElement(TrayElement::Kind::Application);
    e->pid = pid;
    return e;
}

ElementRef TrayAccessibility::createSystemWide() { return makeElement(TrayElement::Kind::SystemWide); }

std::optional<platform::Point> TrayAccessibility::barPosition(qint32 pid)
{
    // The application's bar stands where its first item's panel does.
    const Index &i = index();
    const ElementList items = i.byPid.value(pid);
    if (items.isEmpty() || !m_x)
        return std::nullopt;
    const auto panel = itemBar(*static_cast<const TrayElement *>(items.constFirst().get()));
    const auto frame = panel ? m_x->rootFrame(*panel) : std::nullopt;
    if (!frame)
        return std::nullopt;
    return platform::Point{frame->x, frame->y};
}

std::optional<PanelFrames::Placement> TrayAccessibility::sniPlacement(const TrayElement &e)
{
    if (!m_frames->isCurrent()) {
        // The windows of the panel that serves the watcher: dock windows of the
        // watcher's process or of its parent (xfce4-panel runs the tray in a
        // child process), one per panel where it shows several.
        const QSet<qint32> pids = sniPanelPids();
        QList<PanelFrames::PanelWindow> panels;
        if (m_x) {
            for (const Dock &d : index().docks) {
                if (d.pid <= 0 || !pids.contains(d.pid))
                    continue;
                if (const auto f = m_x->rootFrame(d.window))
                    panels.append({d.window, *f});
            }
        }
        m_frames->refresh(m_sni->items(), pids, panels);
    }
    return m_frames->placement(e.sniKey);
}

std::optional<platform::Rect> TrayAccessibility::itemFrame(const TrayElement &e)
{
    if (e.kind == TrayElement::Kind::XEmbedItem && m_xembed && m_xembed->contains(e.window))
        return m_xembed->frame(e.window);
    if (e.kind != TrayElement::Kind::SniItem)
        return std::nullopt;
    if (const auto p = sniPlacement(e))
        return p->frame;
    return std::nullopt;
}

std::optional<xcb_window_t> TrayAccessibility::itemBar(const TrayElement &e)
{
    if (e.kind == TrayElement::Kind::XEmbedItem && m_xembed && m_xembed->contains(e.window))
        return m_xembed->topLevel(e.window);
    if (e.kind != TrayElement::Kind::SniItem)
        return std::nullopt;
    if (const auto p = sniPlacement(e))
        return xcb_window_t(p->bar);
    return std::nullopt;
}

QSet<qint32> TrayAccessibility::sniPanelPids() const
{
    // The buttons live in the watcher's process or, with xfce4-panel's plugin
    // in a child process, in the panel that embeds it.
    QSet<qint32> pids;
    if (const qint32 watcher = m_sni->watcherPid(); watcher > 0) {
        pids.insert(watcher);
        if (const auto parent = ProcessInfo::parentPid(watcher); parent && *parent > 1)
            pids.insert(*parent);
    }
    return pids;
}

std::optional<AXValue> TrayAccessibility::copyAttributeValue(const ElementRef &element, const QString &attribute)
{
    const auto *e = dynamic_cast<const TrayElement *>(element.get());
    if (!e)
        return std::nullopt;
    using Kind = TrayElement::Kind;
    switch (e->kind) {
    case Kind::SystemWide:
        return std::nullopt;
    case Kind::Application: {
        if (attribute != platform::Attribute::ExtrasMenuBar)
            return std::nullopt;
        const Index &i = index();
        if (!i.byPid.contains(e->pid))
            return std::nullopt;
        auto bar = makeElement(Kind::Bar);
        bar->pid = e->pid;
        return AXValue(ElementRef(bar));
    }
    case Kind::Bar: {
        if (attribute == platform::Attribute::Children) {
            const Index &i = index();
            const auto it = i.byPid.constFind(e->pid);
            if (it == i.byPid.constEnd())
                return std::nullopt;
            return AXValue(*it);
        }
        if (attribute == platform::Attribute::Position) {
            if (auto p = barPosition(e->pid))
                return AXValue(*p);
        }
        return std::nullopt;
    }
    case Kind::SniItem: {
        m_sni->ensureCurrent();
        const SniItem *item = m_sni->item(e->sniKey);
        if (!item)
            return std::nullopt;
        if (attribute == platform::Attribute::Description && item->tooltipTitle)
            return AXValue(*item->tooltipTitle);
        if (attribute == platform::Attribute::Title && item->title)
            return AXValue(*item->title);
        if (attribute == platform::Attribute::Position || attribute == platform::Attribute::Size)
            return frameAttribute(itemFrame(*e), attribute);
        if (attribute == platform::Attribute::Window)
            return panelElement(itemBar(*e));
        return std::nullopt;
    }
    case Kind::XEmbedItem: {
        if (!m_xembed || !m_xembed->contains(e->window))
            return std::nullopt;
        if (attribute == platform::Attribute::Title) {
            if (auto t = m_xembed->title(e->window))
                return AXValue(*t);
            return std::nullopt;
        }
        if (attribute == platform::Attribute::Position || attribute == platform::Attribute::Size)
            return frameAttribute(itemFrame(*e), attribute);
        if (attribute == platform::Attribute::Window)
            return panelElement(itemBar(*e));
        return std::nullopt;
    }
    case Kind::Panel:
        if (m_x && (attribute == platform::Attribute::Position || attribute == platform::Attribute::Size))
            return frameAttribute(m_x->rootFrame(e->window), attribute);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<platform::Point> TrayAccessibility::pointer()
{
    if (!m_x)
        return std::nullopt;
    auto r = m_x->reply<xcb_query_pointer_reply_t>(xcb_query_pointer(m_x->xcb(), m_x->root()).sequence);
    if (!r)
        return std::nullopt;
    return platform::Point{double(r->root_x), double(r->root_y)};
}

bool TrayAccessibility::pressSni(const TrayElement &e, bool menu)
{
    m_sni->ensureCurrent();
    const SniItem *found = m_sni->item(e.sniKey);
    if (!found || !m_bus.isConnected())
        return false;
    const SniItem item = *found;
    const auto at = pressPoint(e, item);
    const QString key = item.key();
    // One press, one effect: a panel's stand-in for an XEmbed icon replays our
    // Activate as a synthetic click under the pointer, which may be our own
    // tile, which presses again. The same press of the same item at the same
    // point while the previous one is still being replayed is that echo.
    if (m_lastPress.key == key && m_lastPress.menu == menu && m_lastPress.at == at && m_lastPress.clock.isValid()
        && m_lastPress.clock.elapsed() < echoWindowMs) {
        m_lastPress.clock.start();
        return true;
    }
    m_lastPress = {key, menu, at, {}};
    m_lastPress.clock.start();
    const bool proxied = item.windowId && item.windowPid > 0;
    if (!menu) {
        if (!item.itemIsMenu || proxied) {
            if (callItem(item, QStringLiteral("Activate"), at))
                return true;
        }
        // A left click on a menu-only item opens its menu.
        if (item.menuPath && !proxied
            && TrayMenu::open(m_bus, item.owner.isEmpty() ? item.service : item.owner, *item.menuPath, menuPoint(at)))
            return true;
        // Told to the right click that follows a failed press: it need not ask again.
        m_failedPress = key;
        QTimer::singleShot(0, this, [this] { m_failedPress.clear(); });
        return false;
    }
    // The right click a failed press falls back to: ContextMenu was not tried yet.
    const bool menuTried = m_failedPress == key;
    m_failedPress.clear();
    if (callItem(item, QStringLiteral("ContextMenu"), at))
        return true;
    if (!item.menuPath || menuTried)
        return false;
    // Ayatana indicators answer neither call; their menu is on dbusmenu.
    return TrayMenu::open(m_bus, item.owner.isEmpty() ? item.service : item.owner, *item.menuPath, menuPoint(at));
}

QPoint TrayAccessibility::pressPoint(const TrayElement &e, const SniItem &item)
{
    // A panel's stand-in for an XEmbed icon moves the icon under the point it is
    // given and clicks wherever the pointer is: only the pointer keeps the click
    // on the icon (given the icon's frame, a pointer left of or above it clicks
    // whatever is under the pointer, such as our own tile).
    const bool proxied = item.windowId && item.windowPid > 0;
    std::optional<platform::Point> at;
    if (!proxied) {
        if (const auto f = itemFrame(e))
            at = platform::Point{f->x + f->width / 2, f->y + f->height / 2};
    }
    if (!at)
        at = pointer();
    return at ? QPoint(qint32(at->x), qint32(at->y)) : QPoint();
}

QPoint TrayAccessibility::menuPoint(const QPoint &itemPoint)
{
    // Pressed from our popover, the menu opens at the tile under the pointer;
    // pressed from elsewhere (a diagnostic mode), at the item.
    const QPoint cursor = QCursor::pos();
    if (QGuiApplication::topLevelAt(cursor))
        return cursor;
    return itemPoint.isNull() ? cursor : itemPoint;
}

bool TrayAccessibility::callItem(const SniItem &item, const QString &method, const QPoint &at)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << qint32(at.x()) << qint32(at.y());
    QDBusPendingCall pending = m_bus.asyncCall(call, callTimeoutMs);
    pending.waitForFinished();
    return pending.reply().type() == QDBusMessage::ReplyMessage;
}

bool TrayAccessibility::clickWindow(xcb_window_t window, quint8 button)
{
    const auto f = m_xembed && m_xembed->contains(window) ? m_xembed->frame(window) : std::nullopt;
    if (!f || f->width <= 0 || f->height <= 0)
        return false;
    const qint16 x = qint16(f->x + f->width / 2);
    const qint16 y = qint16(f->y + f->height / 2);
    // A click still resting elsewhere ends here; the pointer goes back where it
    // was before the first of them.
    std::optional<platform::Point> returnTo = m_click ? m_click->returnTo : pointer();
    if (m_click) {
        m_clickDwell->stop();
        if (!m_click->pressed && m_x) {
            xcb_test_fake_input(
                m_x->xcb(), XCB_BUTTON_PRESS, m_click->button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
            xcb_test_fake_input(
                m_x->xcb(), XCB_BUTTON_RELEASE, m_click->button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        }
        m_click.reset(); // its covers return
    }
    // The icon is likely under one of our own covers, which would swallow the click.
    std::shared_ptr<void> lift = m_liftCovers ? m_liftCovers(platform::Point{double(x), double(y)}) : nullptr;
    // Tray icons take no synthetic events (XSendEvent did not reach yad), so the click goes through XTest.
    // The pointer comes to rest on the icon before the button goes down, as a
    // person's does: Cinnamon's tray acts on a click only over an icon it has
    // seen the pointer enter.
    xcb_connection_t *c = m_x->xcb();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), x, y, 0);
    // A round trip: the server has taken the motion when this answers.
    const bool delivered = bool(m_x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence));
    m_click = Click{returnTo, std::move(lift), button, false};
    m_clickDwell->start(clickRestMs);
    return delivered;
}

void TrayAccessibility::finishClick()
{
    if (!m_click)
        return;
    m_clickDwell->stop();
    if (!m_click->pressed && m_x) {
        // Rested: the press and release, then the dwell before the pointer goes back.
        xcb_connection_t *c = m_x->xcb();
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, m_click->button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, m_click->button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
        m_x->flush();
        m_click->pressed = true;
        m_clickDwell->start(clickDwellMs);
        return;
    }
    const Click click = std::move(*m_click);
    m_click.reset();
    if (click.returnTo && m_x) {
        xcb_test_fake_input(m_x->xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), qint16(click.returnTo->x),
            qint16(click.returnTo->y), 0);
        m_x->flush();
    }
    // The covers return as `click` goes, after the pointer has left the icon.
}

void TrayAccessibility::endClickNow()
{
    // A click not yet pressed is pressed now, then the pointer goes back.
    finishClick();
    finishClick();
}

bool TrayAccessibility::performAction(const ElementRef &element, const QString &action)
{
    const auto *e = dynamic_cast<const TrayElement *>(element.get());
    if (!e)
        return false;
    const bool press = action == platform::Action::Press;
    const bool menu = action == platform::Action::ShowMenu;
    if (!press && !menu)
        return false;
    if (e->kind == TrayElement::Kind::SniItem)
        return pressSni(*e, menu);
    if (e->kind == TrayElement::Kind::XEmbedItem)
        return clickWindow(e->window, menu ? 3 : 1);
    return false;
}
