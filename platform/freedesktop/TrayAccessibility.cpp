#include "TrayAccessibility.h"

#include "DesktopNotice.h"
#include "PanelFrames.h"
#include "PixelFrames.h"
#include "ProcessInfo.h"
#include "SniHost.h"
#include "SniPress.h"
#include "TrayElement.h"
#include "XClientPid.h"
#include "XConnection.h"
#include "XEmbedTray.h"
#include "XInputFocus.h"
#include "XPanelWindows.h"

#include <QTimer>

using platform::AXValue;
using platform::ElementList;
using platform::ElementRef;

struct TrayAccessibility::Index {
    QHash<qint32, ElementList> byPid;
    // The panels' windows, read with the items: every bar's position asks for one.
    QList<XDocks::Dock> docks;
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

std::optional<AXValue> stripElement(const platform::Rect &strip)
{
    auto e = makeElement(TrayElement::Kind::Panel);
    e->strip = strip;
    return AXValue(ElementRef(e));
}

} // namespace

TrayAccessibility::TrayAccessibility(XConnection *x, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_x(x)
    , m_bus(bus)
{
    m_sni = new SniHost(m_bus, this);
    m_sniPress = new SniPress(m_bus, this);
    m_sniPress->setFocusGiver(&XInputFocus::give);
    m_click = new XTestClick(m_x, this);
    m_frames = new PanelFrames(m_bus, this);
    m_ownersRead = std::make_unique<Throttle>(ownersIntervalMs, this, [this] { trayOwners(); });
    m_itemsSettled = new QTimer(this);
    m_itemsSettled->setSingleShot(true);
    m_itemsSettled->setInterval(itemsSettleMs);
    connect(m_itemsSettled, &QTimer::timeout, this, [this] {
        if (std::exchange(m_itemsChangedSince, false))
            tellItemsObservers();
    });
    // Heard only while some listener has asked toolkits for tree events (a screen reader does).
    connect(m_frames, &PanelFrames::changed, this, &TrayAccessibility::itemsChanged);
    if (m_x) {
        m_xembed = new XEmbedTray(m_x, this);
        connect(m_xembed, &XEmbedTray::changed, this, &TrayAccessibility::invalidate);
        // XEmbed frames are read live; the panel's buttons for other items moved too.
        connect(m_xembed, &XEmbedTray::moved, this, [this] {
            m_frames->invalidate();
            m_pixels->invalidate();
            itemsChanged();
        });
        // The panels' docks and frames, kept from X events like the icons.
        m_docks = new XDockMirror(m_x, this);
        connect(m_docks, &XDockMirror::docksChanged, this, &TrayAccessibility::invalidate);
        connect(m_docks, &XDockMirror::framesChanged, this, [this] {
            m_frames->invalidate();
            m_pixels->invalidate();
            m_itemsSettled->start();
        });
        m_panelWindows = new XPanelWindows(m_x, this);
        // The plugs were read again and name other trees: the panels are walked again.
        connect(m_panelWindows, &XPanelWindows::changed, this, [this] {
            m_frames->invalidate();
            itemsChanged();
        });
        m_frames->setPlugPaths([this] { return m_panelWindows->plugPaths(sniPanelWindows(m_docks->docks())); });
        m_pixels = new PixelFrames(m_x, m_bus, this);
        m_pixels->setHeavyCheck([sni = m_sni](const QString &key) { return sni->isHeavy(key); });
        connect(m_pixels, &PixelFrames::changed, this, &TrayAccessibility::itemsChanged);
        XConnection *xc = m_x;
        m_sni->setWindowPidLookup([xc](quint32 window, QObject *context, std::function<void(qint32)> done) {
            XClientPid::later(
                *xc, window, context, [done = std::move(done)](std::optional<qint32> pid) { done(pid.value_or(0)); });
        });
    }
    connect(m_sni, &SniHost::itemsChanged, this, &TrayAccessibility::invalidate);
}

TrayAccessibility::~TrayAccessibility() = default;

void TrayAccessibility::start()
{
    m_sni->ensureCurrent();
    if (m_docks)
        m_docks->start();
    if (m_xembed) {
        m_xembed->ensureStarted();
        // The frames of the panels that hold the icons, in the same batch.
        for (xcb_window_t w : m_xembed->icons({})) {
            if (const auto top = m_xembed->topLevel(w))
                m_docks->frame(*top);
        }
        m_x->awaitReplies();
    }
    trayOwners();
}

void TrayAccessibility::invalidate()
{
    m_index.reset();
    m_frames->invalidate();
    if (m_pixels)
        m_pixels->invalidate();
    itemsChanged();
    m_ownersRead->ask();
}

void TrayAccessibility::addItemsObserver(std::function<void()> handler)
{
    m_itemsObservers.push_back(std::move(handler));
}

void TrayAccessibility::whenSettled(int timeoutMs, std::function<void()> done)
{
    // An item that did not answer within the first batch is asked again a
    // second later; the frames found by pixels take a look or two (a quarter
    // of a second apart) after the first read asked for them.
    const auto settled = [this] { return !m_sni->isReading() && (!m_pixels || !m_pixels->isSettling()); };
    if (settled()) {
        done();
        return;
    }
    struct Wait {
        std::function<void()> done;
        QList<QMetaObject::Connection> signals_;
    };
    auto wait = std::make_shared<Wait>(Wait{std::move(done), {}});
    auto finish = [wait] {
        if (!wait->done)
            return;
        for (const auto &c : std::as_const(wait->signals_))
            QObject::disconnect(c);
        std::exchange(wait->done, nullptr)();
    };
    const auto check = [settled, finish] {
        if (settled())
            finish();
    };
    wait->signals_.append(connect(m_sni, &SniHost::loadEnded, this, check));
    if (m_pixels)
        wait->signals_.append(connect(m_pixels, &PixelFrames::lookEnded, this, check));
    QTimer::singleShot(timeoutMs, this, finish);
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

QSet<qint32> TrayAccessibility::panelPids(const QList<XDocks::Dock> &docks)
{
    QSet<qint32> pids;
    if (m_sni->watcherPid() > 0)
        pids.insert(m_sni->watcherPid());
    if (!m_x)
        return pids;
    // The tray's owner by the X server's word: xfce4-panel's tray plugin (a
    // process of its own, which also holds its buttons' accessibility tree)
    // sets no _NET_WM_PID on its selection window, and the watcher's pid may
    // not have been read yet.
    if (const auto p = m_xembed ? m_xembed->managerPid() : std::nullopt; p && *p > 0)
        pids.insert(*p);
    for (const XDocks::Dock &d : docks) {
        if (d.pid > 0)
            pids.insert(d.pid);
    }
    return pids;
}

void TrayAccessibility::itemsChanged()
{
    // The first change of a burst is told as soon as the events that came with
    // it are handled: a cover laid over an icon the panel has just moved away
    // would hide, and take the clicks of, whatever moved in under it (Lumarch's
    // own icon as it docks). Later changes are told once the burst is over.
    if (m_itemsFirstScheduled) {
        // Still to be told with the first.
    } else if (!m_itemsSettled->isActive()) {
        m_itemsFirstScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_itemsFirstScheduled = false;
            tellItemsObservers();
        });
    } else {
        m_itemsChangedSince = true;
    }
    m_itemsSettled->start();
}

void TrayAccessibility::tellItemsObservers()
{
    // Copied: a handler may add another observer.
    const auto observers = m_itemsObservers;
    for (const auto &handler : observers)
        handler();
}

const TrayAccessibility::Index &TrayAccessibility::index()
{
    // The X tree walk for XEmbed icons and, at start, the panel's accessibility
    // tree walk overlap the items' first round trips.
    m_sni->begin();
    if (m_xembed)
        m_xembed->ensureStarted();
    // Its first read may deliver replies whose handlers invalidate the index:
    // done before the index is looked at, never while it is built.
    if (m_docks)
        m_docks->start();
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
    if (m_docks)
        index->docks = m_docks->docks();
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
    return DesktopNotice::missingMessage(m_x != nullptr, m_bus.isConnected());
}

void TrayAccessibility::requestTrust()
{
    if (const QString message = missingMessage(); !message.isEmpty())
        DesktopNotice::tellMissing(m_bus, message);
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
    const auto frame = barFrame(*static_cast<const TrayElement *>(items.constFirst().get()));
    if (!frame)
        return std::nullopt;
    return platform::Point{frame->x, frame->y};
}

std::optional<platform::Rect> TrayAccessibility::barFrame(const TrayElement &e)
{
    if (e.kind == TrayElement::Kind::SniItem) {
        if (const auto p = sniPlacement(e); p && p->bar == XCB_WINDOW_NONE)
            return p->strip;
    }
    const auto panel = itemBar(e);
    return panel ? m_docks->frame(*panel) : std::nullopt;
}

std::optional<TrayAccessibility::SniPlacement> TrayAccessibility::sniPlacement(const TrayElement &e)
{
    if (!m_frames->isCurrent()) {
        // The windows of the panel that serves the watcher: dock windows of the
        // watcher's process or of its parent (xfce4-panel runs the tray in a
        // child process), one per panel where it shows several.
        QList<PanelFrames::PanelWindow> panels;
        if (m_x) {
            for (xcb_window_t w : sniPanelWindows(index().docks)) {
                if (const auto f = m_docks->frame(w))
                    panels.append({w, *f});
            }
        }
        m_frames->refresh(m_sni->items(), sniPanelPids(), panels);
    }
    if (const auto p = m_frames->placement(e.sniKey))
        return SniPlacement{p->frame, xcb_window_t(p->bar), {}};
    if (!m_pixels)
        return std::nullopt;
    // No tree gave it: its icon in the pixels of any panel.
    const auto panels = [this] {
        QList<PixelFrames::Panel> all;
        for (const XDocks::Dock &d : index().docks) {
            if (const auto f = m_docks->frame(d.window))
                all.append({d.window, *f});
        }
        return all;
    };
    if (const auto p = m_pixels->placement(
            e.sniKey, [this] { return m_sni->items(); }, panels))
        return SniPlacement{p->frame, xcb_window_t(p->window), p->bar};
    return std::nullopt;
}

QList<xcb_window_t> TrayAccessibility::sniPanelWindows(const QList<XDocks::Dock> &docks) const
{
    const QSet<qint32> pids = sniPanelPids();
    QList<xcb_window_t> windows;
    for (const XDocks::Dock &d : docks) {
        if (d.pid > 0 && pids.contains(d.pid))
            windows.append(d.window);
    }
    return windows;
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
    if (const auto p = sniPlacement(e); p && p->bar != XCB_WINDOW_NONE)
        return p->bar;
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
    case Kind::Application:
        return applicationAttribute(*e, attribute);
    case Kind::Bar:
        return barAttribute(*e, attribute);
    case Kind::SniItem:
        return sniAttribute(*e, attribute);
    case Kind::XEmbedItem:
        return xembedAttribute(*e, attribute);
    case Kind::Panel:
        return panelAttribute(*e, attribute);
    }
    return std::nullopt;
}

std::optional<AXValue> TrayAccessibility::applicationAttribute(const TrayElement &e, const QString &attribute)
{
    if (attribute != platform::Attribute::ExtrasMenuBar || !index().byPid.contains(e.pid))
        return std::nullopt;
    auto bar = makeElement(TrayElement::Kind::Bar);
    bar->pid = e.pid;
    return AXValue(ElementRef(bar));
}

std::optional<AXValue> TrayAccessibility::barAttribute(const TrayElement &e, const QString &attribute)
{
    if (attribute == platform::Attribute::Children) {
        const Index &i = index();
        const auto it = i.byPid.constFind(e.pid);
        if (it == i.byPid.constEnd())
            return std::nullopt;
        return AXValue(*it);
    }
    if (attribute == platform::Attribute::Position) {
        if (auto p = barPosition(e.pid))
            return AXValue(*p);
    }
    return std::nullopt;
}

std::optional<AXValue> TrayAccessibility::sniAttribute(const TrayElement &e, const QString &attribute)
{
    m_sni->ensureCurrent();
    const SniItem *item = m_sni->item(e.sniKey);
    if (!item)
        return std::nullopt;
    if (attribute == platform::Attribute::Description && item->tooltipTitle)
        return AXValue(*item->tooltipTitle);
    if (attribute == platform::Attribute::Title && item->title)
        return AXValue(*item->title);
    return itemPlaceAttribute(e, attribute);
}

std::optional<AXValue> TrayAccessibility::xembedAttribute(const TrayElement &e, const QString &attribute)
{
    if (!m_xembed || !m_xembed->contains(e.window))
        return std::nullopt;
    if (attribute == platform::Attribute::Title) {
        if (auto t = m_xembed->title(e.window))
            return AXValue(*t);
        return std::nullopt;
    }
    return itemPlaceAttribute(e, attribute);
}

std::optional<AXValue> TrayAccessibility::itemPlaceAttribute(const TrayElement &e, const QString &attribute)
{
    if (attribute == platform::Attribute::Position || attribute == platform::Attribute::Size)
        return frameAttribute(itemFrame(e), attribute);
    if (attribute == platform::Attribute::Window) {
        if (e.kind == TrayElement::Kind::SniItem) {
            if (const auto p = sniPlacement(e); p && p->bar == XCB_WINDOW_NONE)
                return stripElement(p->strip);
        }
        return panelElement(itemBar(e));
    }
    return std::nullopt;
}

std::optional<AXValue> TrayAccessibility::panelAttribute(const TrayElement &e, const QString &attribute)
{
    if (attribute != platform::Attribute::Position && attribute != platform::Attribute::Size)
        return std::nullopt;
    if (e.window == XCB_WINDOW_NONE)
        return frameAttribute(e.strip, attribute);
    if (m_docks)
        return frameAttribute(m_docks->frame(e.window), attribute);
    return std::nullopt;
}

bool TrayAccessibility::pressSni(const TrayElement &e, bool menu)
{
    m_sni->ensureCurrent();
    const SniItem *found = m_sni->item(e.sniKey);
    if (!found || !m_bus.isConnected())
        return false;
    // A copy: the item may change or go while the press waits for its answers.
    const SniItem item = *found;
    if (const auto at = pressPoint(e, item))
        return m_sniPress->press(item, menu, *at);
    const auto last = m_click->lastPointer();
    if (last && !SniPress::isStandIn(item)) {
        // Where the pointer was last heard of stands for where it is (the
        // press came from a click on our own window); heard of again for the next.
        m_click->pointerLater(this, [](std::optional<platform::Point>) {});
        return m_sniPress->press(item, menu, QPoint(qint32(last->x), qint32(last->y)));
    }
    // A stand-in clicks where the pointer is: pressed once the server has said where that is.
    m_click->pointerLater(this, [this, item, menu](std::optional<platform::Point> at) {
        m_sniPress->press(item, menu, at ? QPoint(qint32(at->x), qint32(at->y)) : QPoint());
    });
    return true;
}

std::optional<QPoint> TrayAccessibility::pressPoint(const TrayElement &e, const SniItem &item)
{
    // A panel's stand-in for an XEmbed icon moves the icon under the point it is
    // given and clicks wherever the pointer is: only the pointer keeps the click
    // on the icon (given the icon's frame, a pointer left of or above it clicks
    // whatever is under the pointer, such as our own tile).
    if (SniPress::isStandIn(item))
        return std::nullopt;
    const auto f = itemFrame(e);
    if (!f)
        return std::nullopt;
    return QPoint(qint32(f->x + f->width / 2), qint32(f->y + f->height / 2));
}

bool TrayAccessibility::clickWindow(xcb_window_t window, quint8 button)
{
    const auto f = m_xembed && m_xembed->contains(window) ? m_xembed->frame(window) : std::nullopt;
    return f && m_click->click(*f, button);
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
    if (e->kind == TrayElement::Kind::XEmbedItem) {
        // The user has moved on from any item press still waiting for its reply.
        m_sniPress->supersede();
        return clickWindow(e->window, menu ? 3 : 1);
    }
    return false;
}
