/*
 * Turns the tray's items into a small tree of elements: an application leads to its bar, the bar
 * to its items, an item to the panel that shows it. Elements hold just a pid, an item key or a
 * strip, and most reads look the rest up in the item mirror, the frame reader and an index by pid.
 * A change of items drops the index and the frames, then restarts a short timer that tells the
 * observers. Reads call ensureCurrent() on the mirror before they use its items. Trust rests on
 * the session bus, the accessibility bus and layer-shell being there together.
 */
#include "BarAccessibility.h"

#include "BarElement.h"
#include "DesktopNotice.h"
#include "PanelFrames.h"
#include "ProcessInfo.h"
#include "SniHost.h"
#include "SniPress.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QStringList>

#include <unistd.h>

using platform::AXValue;
using platform::ElementList;
using platform::ElementRef;

// Item elements grouped by the process they belong to. A pid is present only when it has at least
// one item, so a lookup here also answers whether an application has a bar at all.
struct BarAccessibility::Index {
    QHash<qint32, ElementList> byPid;
};

namespace {

std::shared_ptr<BarElement> makeElement(BarElement::Kind kind)
{
    auto e = std::make_shared<BarElement>();
    e->kind = kind;
    return e;
}

std::optional<AXValue> frameAttribute(const std::optional<platform::Rect> &frame, const QString &attribute)
{
    if (!frame)
        return std::nullopt;
    if (attribute == platform::Attribute::Position)
        return AXValue(platform::Point{frame->x, frame->y});
    if (attribute == platform::Attribute::Size)
        return AXValue(platform::Size{frame->width, frame->height});
    return std::nullopt;
}

} // namespace

BarAccessibility::BarAccessibility(
    const QDBusConnection &bus, BarStrip strip, LayerShellCheck layerShell, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_strip(std::move(strip))
    , m_layerShell(std::move(layerShell))
{
    m_sni = new SniHost(m_bus, this);
    m_sniPress = new SniPress(m_bus, this);
    m_frames = new PanelFrames(m_bus, this);
    // waybar (GTK) makes each item a panel around one icon.
    m_frames->setItemShape(PanelFrames::ItemShape::IconPanel);
    m_ownersRead = std::make_unique<Throttle>(ownersIntervalMs, this, [this] { trayOwners(); });
    m_itemsSettled = new QTimer(this);
    m_itemsSettled->setSingleShot(true);
    // Each start() begins the wait anew, so a burst of changes gives one call to the observers:
    // with changes at 0 and 100 ms, they are told at 250 ms.
    m_itemsSettled->setInterval(itemsSettleMs);
    connect(m_itemsSettled, &QTimer::timeout, this, [this] {
        const auto observers = m_itemsObservers; // a handler may add another
        for (const auto &handler : observers)
            handler();
    });
    connect(m_frames, &PanelFrames::changed, m_itemsSettled, qOverload<>(&QTimer::start));
    connect(m_sni, &SniHost::itemsChanged, this, &BarAccessibility::invalidate);
    // at-spi's bus launcher comes and goes with the session's accessibility
    // setting: each change of its name's owner is asked about anew.
    m_a11yName = new QDBusServiceWatcher(
        QStringLiteral("org.a11y.Bus"), m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_a11yName, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
        // An answer already on its way may tell of the previous owner, so the flag has
        // takeAccessibilityVerdict() ask once more when it arrives.
        if (m_a11yAsked)
            m_a11yAskAgain = true;
        else
            askAccessibilityBus();
    });
}

// Defined here because the unique pointers need the whole of Index and the other types that the
// header only declares.
BarAccessibility::~BarAccessibility() = default;

void BarAccessibility::start()
{
    // Out with the items' first batch, so its round trip overlaps theirs.
    if (!m_a11yBus && !m_a11yAsked)
        askAccessibilityBus();
    m_sni->ensureCurrent();
    trayOwners();
}

void BarAccessibility::barMoved()
{
    // The index stays: a move of the bar changes where items are, not which items there are.
    m_frames->invalidate();
    m_itemsSettled->start();
}

void BarAccessibility::invalidate()
{
    // Ends the life of any reference index() has returned, so such a reference must not be kept
    // across a return to the event loop.
    m_index.reset();
    m_frames->invalidate();
    m_itemsSettled->start();
    m_ownersRead->ask();
}

void BarAccessibility::addItemsObserver(std::function<void()> handler)
{
    m_itemsObservers.push_back(std::move(handler));
}

QSet<qint32> BarAccessibility::trayOwners()
{
    const Index &i = index();
    QSet<qint32> owners;
    for (auto it = i.byPid.cbegin(); it != i.byPid.cend(); ++it)
        owners.insert(it.key());
    if (owners != m_owners) {
        // Stored before the signal goes out, so a handler that calls trayOwners() again finds no
        // difference and does not set off the signal a second time. As m_owners starts empty, a
        // first read without items signals nothing.
        m_owners = owners;
        Q_EMIT trayOwnersChanged(m_owners);
    }
    return owners;
}

QSet<qint32> BarAccessibility::barPids() const
{
    // waybar serves the watcher itself; a bar whose tray runs in a helper has its tree in the parent.
    QSet<qint32> pids;
    if (const qint32 watcher = m_sni->watcherPid(); watcher > 0) {
        pids.insert(watcher);
        // Pid 1 is left out, since it is the parent of orphans and not a bar. A watcher 812 with
        // parent 640 gives both; with parent 1 it gives 812 alone.
        if (const auto parent = ProcessInfo::parentPid(watcher); parent && *parent > 1)
            pids.insert(*parent);
    }
    return pids;
}

const BarAccessibility::Index &BarAccessibility::index()
{
    m_sni->begin();
    if (!m_primed) {
        m_primed = true;
        // The bar's tree walk overlaps the items' first round trips.
        m_frames->prefetch(barPids());
    }
    // Comes before the look at m_index: if the items change during this call, invalidate() drops
    // the index and it is built anew below.
    m_sni->ensureCurrent();
    if (m_index)
        return *m_index;
    auto index = std::make_unique<Index>();
    for (const SniItem &item : m_sni->items()) {
        const qint32 pid = item.applicationPid();
        // An item whose process is not known can belong to no application, so it is left out of
        // the index.
        if (pid <= 0)
            continue;
        auto e = makeElement(BarElement::Kind::Item);
        e->sniKey = item.key();
        index->byPid[pid].append(e);
    }
    m_index = std::move(index);
    return *m_index;
}

std::optional<platform::Rect> BarAccessibility::itemFrame(const QString &sniKey)
{
    // Read at each call and compared with the last one, so a moved bar is noticed even if nobody
    // called barMoved(). An empty m_strip counts as a strip that is not known.
    const auto strip = m_strip ? m_strip() : std::nullopt;
    if (strip != m_lastStrip) {
        // The frames were placed in a strip that has moved since.
        if (m_lastStrip)
            barMoved();
        m_lastStrip = strip;
    }
    if (!strip)
        return std::nullopt;
    if (!m_frames->isCurrent()) {
        // The tree gives extents relative to the bar's own surface, in logical
        // pixels: the surface is the strip, seen from its own corner.
        const QList<PanelFrames::PanelWindow> surface{{0, platform::Rect(0, 0, strip->width, strip->height)}};
        m_frames->refresh(m_sni->items(), barPids(), surface);
    }
    const auto p = m_frames->placement(sniKey);
    if (!p)
        return std::nullopt;
    // Back from the bar's own corner to the layout: an icon at 1500,4 in a strip at 0,1050 is at
    // 1500,1054.
    return platform::Rect(p->frame.x + strip->x, p->frame.y + strip->y, p->frame.width, p->frame.height);
}

std::optional<platform::Rect> BarAccessibility::ownItemFrame()
{
    m_sni->ensureCurrent();
    for (const SniItem &item : m_sni->items()) {
        if (item.pid == qint32(::getpid()))
            return itemFrame(item.key());
    }
    return std::nullopt;
}

bool BarAccessibility::accessibilityBusReachable()
{
    // Without a connection askAccessibilityBus() asks nothing and leaves m_a11yAsked null, so this
    // check must come before it is dereferenced below.
    if (!m_bus.isConnected())
        return false;
    if (m_a11yBus) {
        // A missing bus is asked about again, and the verdict stands until the answer.
        if (!*m_a11yBus && !m_a11yAsked)
            askAccessibilityBus();
        return *m_a11yBus;
    }
    // The first check, at start-up: the one wait, bounded by the call's own timeout.
    if (!m_a11yAsked)
        askAccessibilityBus();
    // A copy shares the pending reply and keeps it alive when takeAccessibilityVerdict() resets
    // m_a11yAsked. The watcher's later signal for the same call is then ignored.
    QDBusPendingCall call = *m_a11yAsked;
    call.waitForFinished();
    takeAccessibilityVerdict(m_a11ySerial, call);
    return m_a11yBus.value_or(false);
}

void BarAccessibility::askAccessibilityBus()
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    // Asking must not start an accessibility bus in a session that runs none.
    get.setAutoStartService(false);
    // Numbers the question, so that an answer to an earlier one cannot be taken for the answer to
    // this one.
    const quint64 serial = ++m_a11ySerial;
    m_a11yAskAgain = false;
    m_a11yAsked = std::make_unique<QDBusPendingCall>(m_bus.asyncCall(get, DesktopNotice::callTimeoutMs));
    auto *watcher = new QDBusPendingCallWatcher(*m_a11yAsked, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, serial] {
        watcher->deleteLater();
        takeAccessibilityVerdict(serial, *watcher);
    });
}

void BarAccessibility::takeAccessibilityVerdict(quint64 serial, const QDBusPendingCall &call)
{
    if (serial != m_a11ySerial || !m_a11yAsked)
        return; // a newer question is under way, or this answer was taken already
    m_a11yAsked.reset();
    const QDBusMessage reply = call.reply();
    // An error, a timeout included, counts as not reachable, as does an address that is not a unix
    // socket. The signature is checked first, so constFirst() has an argument to read.
    const bool reachable = reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("s")
        && reply.arguments().constFirst().toString().startsWith(QLatin1String("unix:"));
    // Must be read before the assignment: an absent verdict differs from both true and false, so
    // `changed` alone would also hold for the first answer.
    const bool first = !m_a11yBus;
    const bool changed = m_a11yBus != reachable;
    m_a11yBus = reachable;
    if (m_a11yAskAgain)
        askAccessibilityBus();
    // The readers check trust again; the first verdict is what they start with.
    if (changed && !first) {
        m_frames->invalidate();
        m_itemsSettled->start();
    }
}

QString BarAccessibility::missingMessage(bool haveBus, bool haveAccessibilityBus, bool haveLayerShell)
{
    QStringList missing;
    if (!haveBus)
        missing << QStringLiteral("the session bus (DBUS_SESSION_BUS_ADDRESS)");
    else if (!haveAccessibilityBus)
        missing << QStringLiteral("the accessibility bus (at-spi2-core), which tells where the bar shows each item");
    if (!haveLayerShell)
        missing << QStringLiteral("the compositor's layer-shell, which covers and the popover are drawn with");
    if (missing.isEmpty())
        return {};
    return QStringLiteral("Lumarch cannot reach %1, so it cannot see or press tray items.")
        .arg(missing.join(QStringLiteral(" and ")));
}

QString BarAccessibility::missingMessage()
{
    const bool bus = m_bus.isConnected();
    // Without a session bus the `&&` skips the accessibility check and its possible wait. An empty
    // m_layerShell counts as layer-shell missing.
    return missingMessage(bus, bus && accessibilityBusReachable(), m_layerShell && m_layerShell());
}

// Built on the message itself, so the verdict and what requestTrust() tells the user come from the
// same checks.
bool BarAccessibility::isProcessTrusted() { return missingMessage().isEmpty(); }

void BarAccessibility::requestTrust()
{
    if (const QString message = missingMessage(); !message.isEmpty())
        DesktopNotice::tellMissing(m_bus, message);
}

ElementRef BarAccessibility::createApplication(qint32 pid)
{
    // The pid is not checked: a process without items gets an element too, which then reads as
    // having no ExtrasMenuBar.
    auto e = makeElement(BarElement::Kind::Application);
    e->pid = pid;
    return e;
}

ElementRef BarAccessibility::createSystemWide() { return makeElement(BarElement::Kind::SystemWide); }

std::optional<AXValue> BarAccessibility::copyAttributeValue(const ElementRef &element, const QString &attribute)
{
    // A null element, or one of another implementation, gives null here and reads as absent.
    const auto *e = dynamic_cast<const BarElement *>(element.get());
    if (!e)
        return std::nullopt;
    switch (e->kind) {
    case BarElement::Kind::SystemWide:
        return std::nullopt;
    case BarElement::Kind::Application:
        return applicationAttribute(*e, attribute);
    case BarElement::Kind::Bar:
        return barAttribute(*e, attribute);
    case BarElement::Kind::Item:
        return itemAttribute(*e, attribute);
    case BarElement::Kind::Panel:
        return panelAttribute(*e, attribute);
    }
    return std::nullopt;
}

std::optional<AXValue> BarAccessibility::applicationAttribute(const BarElement &e, const QString &attribute)
{
    if (attribute != platform::Attribute::ExtrasMenuBar || !index().byPid.contains(e.pid))
        return std::nullopt;
    auto bar = makeElement(BarElement::Kind::Bar);
    bar->pid = e.pid;
    return AXValue(ElementRef(bar));
}

std::optional<AXValue> BarAccessibility::barAttribute(const BarElement &e, const QString &attribute)
{
    const Index &i = index();
    const auto it = i.byPid.constFind(e.pid);
    if (it == i.byPid.constEnd())
        return std::nullopt;
    // The elements are shared with the index but hold only the item's key, so a caller may keep
    // them after the index is dropped.
    if (attribute == platform::Attribute::Children)
        return AXValue(*it);
    if (attribute == platform::Attribute::Position) {
        // The application's bar stands where the bar that shows its items does.
        if (const auto strip = m_strip ? m_strip() : std::nullopt)
            return AXValue(platform::Point{strip->x, strip->y});
    }
    return std::nullopt;
}

std::optional<AXValue> BarAccessibility::itemAttribute(const BarElement &e, const QString &attribute)
{
    m_sni->ensureCurrent();
    const SniItem *item = m_sni->item(e.sniKey);
    if (!item)
        return std::nullopt;
    if (attribute == platform::Attribute::Description)
        return item->tooltipTitle ? std::optional(AXValue(*item->tooltipTitle)) : std::nullopt;
    if (attribute == platform::Attribute::Title)
        return item->title ? std::optional(AXValue(*item->title)) : std::nullopt;
    if (attribute == platform::Attribute::Position || attribute == platform::Attribute::Size)
        return frameAttribute(itemFrame(e.sniKey), attribute);
    if (attribute == platform::Attribute::Window) {
        const auto strip = m_strip ? m_strip() : std::nullopt;
        // An item the bar does not show has no frame, and so no window either.
        if (!strip || !itemFrame(e.sniKey))
            return std::nullopt;
        auto panel = makeElement(BarElement::Kind::Panel);
        // A copy of the strip as it is now: unlike an item's frame, the panel's does not follow
        // the bar when it moves later.
        panel->strip = *strip;
        return AXValue(ElementRef(panel));
    }
    return std::nullopt;
}

std::optional<AXValue> BarAccessibility::panelAttribute(const BarElement &e, const QString &attribute)
{
    return frameAttribute(e.strip, attribute);
}

bool BarAccessibility::press(const BarElement &e, bool menu)
{
    m_sni->ensureCurrent();
    const SniItem *found = m_sni->item(e.sniKey);
    if (!found || !m_bus.isConnected())
        return false;
    // A copy: the item may change while the press waits for its answer.
    const SniItem item = *found;
    // waybar itself sends coordinates local to the icon; an item that places
    // a window of its own at the point gets the item's centre in the layout.
    QPoint at;
    // With no known frame the point stays 0,0 and the press is still sent. A frame at 1500,1050 of
    // 24 by 30 gives 1512,1065.
    if (const auto f = itemFrame(e.sniKey))
        at = QPoint(qint32(f->x + f->width / 2), qint32(f->y + f->height / 2));
    return m_sniPress->press(item, menu, at);
}

bool BarAccessibility::performAction(const ElementRef &element, const QString &action)
{
    const auto *e = dynamic_cast<const BarElement *>(element.get());
    // Only items can be pressed; applications, bars and panels refuse both actions.
    if (!e || e->kind != BarElement::Kind::Item)
        return false;
    if (action == platform::Action::Press)
        return press(*e, false);
    if (action == platform::Action::ShowMenu)
        return press(*e, true);
    return false;
}
