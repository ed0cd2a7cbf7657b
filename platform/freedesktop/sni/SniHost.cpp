#include "SniHost.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <QTimer>
#include <unistd.h>

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

// The item's pixmaps: (width, height, ARGB32 in network byte order).
struct SniIconPixmap {
    qint32 width = 0, height = 0;
    QByteArray bytes;
};
using SniIconPixmaps = QList<SniIconPixmap>;
// ToolTip: icon name, icon pixmaps, title, text.
struct SniToolTip {
    QString iconName;
    SniIconPixmaps pixmaps;
    QString title, text;
};

} // namespace

Q_DECLARE_METATYPE(SniIconPixmap)
Q_DECLARE_METATYPE(SniToolTip)

namespace {

QDBusArgument &operator<<(QDBusArgument &a, const SniIconPixmap &p)
{
    a.beginStructure();
    a << p.width << p.height << p.bytes;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, SniIconPixmap &p)
{
    a.beginStructure();
    a >> p.width >> p.height >> p.bytes;
    a.endStructure();
    return a;
}

QDBusArgument &operator<<(QDBusArgument &a, const SniToolTip &t)
{
    a.beginStructure();
    a << t.iconName << t.pixmaps << t.title << t.text;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, SniToolTip &t)
{
    a.beginStructure();
    a >> t.iconName >> t.pixmaps >> t.title >> t.text;
    a.endStructure();
    return a;
}

void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<SniIconPixmap>();
        qDBusRegisterMetaType<SniIconPixmaps>();
        qDBusRegisterMetaType<SniToolTip>();
        return true;
    }();
    Q_UNUSED(done);
}

QDBusMessage busCall(const QString &method, const QString &name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(busService, busPath, busService, method);
    m << name;
    return m;
}

std::optional<quint32> uintReply(const QDBusPendingCall &call)
{
    const QDBusMessage r = call.reply();
    if (r.type() != QDBusMessage::ReplyMessage || r.signature() != QLatin1String("u"))
        return std::nullopt;
    return r.arguments().constFirst().toUInt();
}

std::optional<QString> stringValue(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return SniHost::boundedText(v.toString());
}

// What an a(iiay) says its pixmaps weigh, read without copying their bytes.
qsizetype pixmapBytes(const QDBusArgument &arg)
{
    qsizetype n = 0;
    arg.beginArray();
    while (!arg.atEnd()) {
        qint32 w = 0, h = 0;
        arg.beginStructure();
        arg >> w >> h;
        arg.endStructure(); // skips the bytes
        n += qsizetype(std::max(w, 0)) * qsizetype(std::max(h, 0)) * 4;
    }
    arg.endArray();
    return n;
}

// The weight of the values we read or that are large by nature; a peer's own
// extra properties are never unpacked.
qsizetype replyWeight(const QVariantMap &map)
{
    qsizetype n = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant &v = it.value();
        if (v.metaType().id() == QMetaType::QString) {
            n += v.toString().size() * 2;
        } else if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            const QString signature = arg.currentSignature();
            if (signature == QLatin1String("a(iiay)")) {
                n += pixmapBytes(arg);
            } else if (signature == QLatin1String("(sa(iiay)ss)")) {
                QString iconName, title, text;
                arg.beginStructure();
                arg >> iconName;
                n += pixmapBytes(arg);
                arg >> title >> text;
                arg.endStructure();
                n += (iconName.size() + title.size() + text.size()) * 2;
            }
        }
    }
    return n;
}

std::optional<QString> tooltipTitle(const QVariant &v)
{
    if (v.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("(sa(iiay)ss)"))
        return std::nullopt;
    return SniHost::boundedText(qdbus_cast<SniToolTip>(arg).title);
}

} // namespace

// One GetAll of an item, with the owner's pid where it is not known yet.
struct SniHost::Load {
    Load(const QString &k, quint64 serial, const QDBusPendingCall &call)
        : key(k)
        , entrySerial(serial)
        , properties(call)
    { }
    QString key;
    quint64 entrySerial = 0;
    QDBusPendingCall properties;
    std::optional<QDBusPendingCall> pid;
    bool done = false;
    bool finished() const { return properties.isFinished() && (!pid || pid->isFinished()); }
};

struct SniHost::Entry {
    SniItem item;
    quint64 serial = 0; // tells a retry timer whether its entry is still this one
    std::shared_ptr<Load> load; // in flight
    bool dirty = false; // a change came while the load was in flight
    bool retrying = false; // a retry is scheduled; signals wait for it
    int failures = 0;
};

SniHost::SniHost(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerTypes();
    m_coalesce = new QTimer(this);
    m_coalesce->setSingleShot(true);
    m_coalesce->setInterval(coalesceMs);
    connect(m_coalesce, &QTimer::timeout, this, [this] {
        const QSet<QString> keys = std::exchange(m_changed, {});
        for (const QString &key : keys)
            request(key);
    });
}

SniHost::~SniHost() = default;

bool SniHost::isValidBusName(const QString &name)
{
    static const QRegularExpression unique(QStringLiteral("^:[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)+$"));
    static const QRegularExpression wellKnown(
        QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    if (name.size() > 255)
        return false;
    return unique.match(name).hasMatch() || wellKnown.match(name).hasMatch();
}

bool SniHost::isValidObjectPath(const QString &path)
{
    static const QRegularExpression re(QStringLiteral("^/([A-Za-z0-9_]+(/[A-Za-z0-9_]+)*)?$"));
    return path.size() <= 1024 && re.match(path).hasMatch();
}

bool SniHost::parseRegistration(const QString &entry, QString *service, QString *path)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const QString s = slash < 0 ? entry : entry.left(slash);
    const QString p = slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
    if (!isValidBusName(s) || !isValidObjectPath(p))
        return false;
    *service = s;
    *path = p;
    return true;
}

QString SniHost::boundedText(const QString &text)
{
    if (text.size() <= maxTextLength)
        return text;
    qsizetype n = maxTextLength;
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

bool SniHost::applyProperties(SniItem &item, const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}")
        || reply.arguments().size() != 1)
        return false;
    const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    if (replyWeight(map) > maxReplyBytes)
        return false;
    item.id = stringValue(map.value(QStringLiteral("Id")));
    item.title = stringValue(map.value(QStringLiteral("Title")));
    item.status = stringValue(map.value(QStringLiteral("Status")));
    item.tooltipTitle = tooltipTitle(map.value(QStringLiteral("ToolTip")));

    item.windowId.reset();
    const QVariant window = map.value(QStringLiteral("WindowId"));
    if (window.metaType().id() == QMetaType::UInt)
        item.windowId = window.toUInt();
    else if (window.metaType().id() == QMetaType::Int && window.toInt() >= 0)
        item.windowId = quint32(window.toInt());
    if (item.windowId == 0u)
        item.windowId.reset();

    item.menuPath.reset();
    const QVariant menu = map.value(QStringLiteral("Menu"));
    if (menu.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        const QString p = menu.value<QDBusObjectPath>().path();
        if (isValidObjectPath(p) && p != QLatin1String("/"))
            item.menuPath = p;
    }
    const QVariant isMenu = map.value(QStringLiteral("ItemIsMenu"));
    item.itemIsMenu = isMenu.metaType().id() == QMetaType::Bool && isMenu.toBool();
    return true;
}

void SniHost::begin()
{
    if (!m_started)
        start();
}

void SniHost::ensureCurrent()
{
    begin();
    if (m_waited)
        return;
    m_waited = true;
    // Every call of the batch was sent with no more than what was left of the
    // budget, so each wait below ends by the deadline.
    if (m_firstList) {
        m_firstList->waitForFinished();
        m_firstWatcherPid->waitForFinished();
        m_inFirstBatch = true;
        finishWatcherRead(m_watcherSerial, *m_firstList, *m_firstWatcherPid);
        m_inFirstBatch = false;
        m_firstList.reset();
        m_firstWatcherPid.reset();
    }
    const auto loads = std::exchange(m_firstLoads, {});
    for (const auto &l : loads) {
        if (l->done)
            continue;
        if (l->pid) {
            // The bus daemon answers this one, whoever owns the item.
            l->pid->waitForFinished();
            // Our own tray icon answers from this thread's event loop, which a
            // wait here would hold up until the deadline: it comes in later.
            if (uintReply(*l->pid) == quint32(::getpid()))
                continue;
        }
        l->properties.waitForFinished();
        finishLoad(l);
    }
}

void SniHost::start()
{
    m_started = true;
    m_startDeadline = QDeadlineTimer(startBudgetMs);
    if (!m_bus.isConnected())
        return;
    // Owner changes of the watcher and of the names items live under, and of no other name.
    m_names = new QDBusServiceWatcher(this);
    m_names->setConnection(m_bus);
    m_names->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    connect(m_names, &QDBusServiceWatcher::serviceOwnerChanged, this, &SniHost::onOwnerChanged);
    track(watcherService);
    // Subscribe first, so nothing registered while the list is read is missed.
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierItemRegistered"), this,
        SLOT(onRegistered(QString)));
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierItemUnregistered"), this,
        SLOT(onUnregistered(QString)));
    for (const char *signal :
        {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip", "NewStatus", "NewMenu"})
        m_bus.connect(
            QString(), QString(), itemInterface, QString::fromLatin1(signal), this, SLOT(onItemChanged(QDBusMessage)));
    readWatcher();
}

int SniHost::loadTimeout() const
{
    if (!m_inFirstBatch)
        return loadTimeoutMs;
    return int(std::clamp<qint64>(m_startDeadline.remainingTime(), 1, callTimeoutMs));
}

void SniHost::readWatcher()
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(watcherService, watcherPath, propertiesInterface, QStringLiteral("Get"));
    get << watcherService << QStringLiteral("RegisteredStatusNotifierItems");
    const quint64 serial = ++m_watcherSerial;
    QDBusPendingCall list = m_bus.asyncCall(get, callTimeoutMs);
    QDBusPendingCall pid
        = m_bus.asyncCall(busCall(QStringLiteral("GetConnectionUnixProcessID"), watcherService), callTimeoutMs);
    if (!m_waited) {
        m_firstList = std::make_unique<QDBusPendingCall>(list);
        m_firstWatcherPid = std::make_unique<QDBusPendingCall>(pid);
    }
    auto *listWatcher = new QDBusPendingCallWatcher(list, this);
    auto *pidWatcher = new QDBusPendingCallWatcher(pid, this);
    auto finish = [this, serial, list, pid, listWatcher, pidWatcher] {
        if (!list.isFinished() || !pid.isFinished())
            return;
        listWatcher->deleteLater();
        pidWatcher->deleteLater();
        finishWatcherRead(serial, list, pid);
    };
    connect(listWatcher, &QDBusPendingCallWatcher::finished, this, finish);
    connect(pidWatcher, &QDBusPendingCallWatcher::finished, this, finish);
}

void SniHost::finishWatcherRead(quint64 serial, const QDBusPendingCall &call, const QDBusPendingCall &pid)
{
    // Only the latest read counts, and only once.
    if (serial != m_watcherSerial)
        return;
    ++m_watcherSerial;
    if (!m_waited)
        m_firstList.reset(), m_firstWatcherPid.reset();
    // A pid call that timed out on a busy bus keeps the pid known before:
    // the watcher's owner has not changed (that resets it).
    if (const auto p = uintReply(pid))
        m_watcherPid = qint32(std::min<quint32>(*p, 0x7fffffffu));
    const QDBusMessage reply = call.reply();
    QStringList entries;
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 1) {
        const QVariant v = reply.arguments().constFirst().value<QDBusVariant>().variant();
        if (v.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            if (arg.currentSignature() == QLatin1String("as"))
                arg >> entries;
        } else if (v.metaType().id() == QMetaType::QStringList) {
            entries = v.toStringList();
        }
    }
    setEntries(entries);
}

void SniHost::setEntries(const QStringList &entries)
{
    QSet<QString> keep;
    for (const QString &e : entries) {
        QString service, path;
        if (parseRegistration(e, &service, &path))
            keep.insert(SniItem::keyOf(service, path));
    }
    const bool changed = removeItems([&](const Entry &e) { return !keep.contains(e.item.key()); });
    for (const QString &e : entries)
        addEntry(e);
    if (changed)
        Q_EMIT itemsChanged();
}

bool SniHost::removeItems(const std::function<bool(const Entry &)> &drop)
{
    const qsizetype before = m_order.size();
    m_order.removeIf([&](const QString &key) {
        const auto it = m_entries.constFind(key);
        if (it != m_entries.constEnd() && !drop(*it))
            return false;
        m_entries.remove(key);
        m_changed.remove(key);
        return true;
    });
    if (m_order.size() == before)
        return false;
    untrackUnused();
    return true;
}

void SniHost::track(const QString &name)
{
    if (m_names && !m_names->watchedServices().contains(name))
        m_names->addWatchedService(name);
}

void SniHost::untrackUnused()
{
    if (!m_names)
        return;
    QSet<QString> used{watcherService};
    for (const Entry &e : std::as_const(m_entries))
        used.insert(e.item.service);
    for (const QString &name : m_names->watchedServices()) {
        if (!used.contains(name))
            m_names->removeWatchedService(name);
    }
}

void SniHost::addEntry(const QString &entry)
{
    QString service, path;
    if (!parseRegistration(entry, &service, &path))
        return;
    const QString key = SniItem::keyOf(service, path);
    if (m_entries.contains(key))
        return;
    Entry e;
    e.item.service = service;
    e.item.path = path;
    if (service.startsWith(QLatin1Char(':')))
        e.item.owner = service;
    e.serial = ++m_serial;
    m_entries.insert(key, e);
    m_order.append(key);
    track(service);
    startLoad(key);
    Q_EMIT itemsChanged();
}

int SniHost::loadsInFlight() const
{
    int n = 0;
    for (const Entry &e : m_entries)
        n += e.load ? 1 : 0;
    return n;
}

void SniHost::request(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->retrying)
        return; // gone, or its retry will read it anyway
    if (it->load) {
        it->dirty = true;
        return;
    }
    startLoad(key);
}

void SniHost::startLoad(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->load)
        return;
    const int timeout = loadTimeout();
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        it->item.service, it->item.path, propertiesInterface, QStringLiteral("GetAll"));
    getAll << itemInterface;
    auto l = std::make_shared<Load>(key, it->serial, m_bus.asyncCall(getAll, timeout));
    if (it->item.pid == 0)
        l->pid = m_bus.asyncCall(busCall(QStringLiteral("GetConnectionUnixProcessID"), it->item.service), timeout);
    it->load = l;
    it->dirty = false;
    if (m_inFirstBatch)
        m_firstLoads.append(l);
    auto *w = new QDBusPendingCallWatcher(l->properties, this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, l] {
        w->deleteLater();
        finishLoad(l);
    });
    if (l->pid) {
        auto *p = new QDBusPendingCallWatcher(*l->pid, this);
        connect(p, &QDBusPendingCallWatcher::finished, this, [this, p, l] {
            p->deleteLater();
            finishLoad(l);
        });
    }
}

void SniHost::finishLoad(const std::shared_ptr<Load> &l)
{
    if (l->done || !l->finished())
        return;
    l->done = true;
    const auto it = m_entries.find(l->key);
    if (it == m_entries.end() || it->serial != l->entrySerial || it->load != l)
        return; // the item went, or its owner changed and a newer load is under way
    it->load.reset();
    SniItem next = it->item;
    if (l->pid) {
        if (const auto pid = uintReply(*l->pid); pid && *pid <= 0x7fffffffu)
            next.pid = qint32(*pid);
    }
    // An answer (a reply or an error of its own) comes from the unique name of the
    // connection that serves the item, which is what its signals come from. An
    // item under a well-known name that did not answer is asked about separately.
    const QDBusMessage properties = l->properties.reply();
    if (properties.service().startsWith(QLatin1Char(':')))
        next.owner = properties.service();
    bool failed = false;
    if (properties.type() == QDBusMessage::ReplyMessage) {
        failed = !applyProperties(next, properties);
        if (!failed) {
            next.loaded = true;
            next.windowPid = 0;
            if (next.windowId && m_windowPid) {
                const qint32 wp = m_windowPid(*next.windowId);
                if (wp > 0 && wp != next.pid)
                    next.windowPid = wp;
            }
        }
    } else {
        // No answer in time. Other errors (no such object, access denied) are
        // the item's answer: it stays as it was until it signals a change.
        const QString error = properties.errorName();
        failed = error == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || error == QLatin1String("org.freedesktop.DBus.Error.Timeout");
    }
    const bool changed = !(next == it->item);
    it->item = next;
    if (next.owner.isEmpty())
        lookUpOwner(l->key);
    if (failed) {
        retryLater(l->key);
    } else {
        it->failures = 0;
        if (it->dirty)
            startLoad(l->key);
    }
    if (changed)
        Q_EMIT itemsChanged();
}

void SniHost::retryLater(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    const int shift = std::min(it->failures, 6);
    it->failures++;
    it->retrying = true;
    it->dirty = false;
    const int delay = std::min(firstRetryMs << shift, lastRetryMs);
    QTimer::singleShot(delay, this, [this, key, serial = it->serial] {
        const auto e = m_entries.find(key);
        if (e == m_entries.end() || e->serial != serial || !e->retrying)
            return;
        e->retrying = false;
        startLoad(key);
    });
}

void SniHost::lookUpOwner(const QString &key)
{
    const auto found = m_entries.constFind(key);
    if (found == m_entries.constEnd())
        return;
    const QString service = found->item.service;
    const quint64 serial = found->serial;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(busCall(QStringLiteral("GetNameOwner"), service), callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key, serial] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || it->serial != serial || !it->item.owner.isEmpty())
            return;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("s"))
            it->item.owner = reply.arguments().constFirst().toString();
    });
}

void SniHost::onRegistered(const QString &entry) { addEntry(entry); }

void SniHost::onUnregistered(const QString &entry)
{
    QString service, path;
    if (!parseRegistration(entry, &service, &path))
        return;
    const QString key = SniItem::keyOf(service, path);
    if (removeItems([&](const Entry &e) { return e.item.key() == key; }))
        Q_EMIT itemsChanged();
}

void SniHost::onOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    Q_UNUSED(oldOwner);
    if (name == watcherService) {
        // A new watcher (the panel restarted) has a list of its own.
        removeItems([](const Entry &) { return true; });
        m_watcherPid = 0;
        Q_EMIT itemsChanged();
        if (!newOwner.isEmpty())
            readWatcher();
        return;
    }
    if (newOwner.isEmpty()) {
        // A unique name never comes back: its items are gone. A well-known one
        // may be taken again; the watcher says whether it still lists the item.
        if (name.startsWith(QLatin1Char(':'))) {
            if (removeItems([&](const Entry &e) { return e.item.service == name; }))
                Q_EMIT itemsChanged();
        } else {
            bool any = false;
            for (Entry &e : m_entries) {
                if (e.item.service == name) {
                    e.item.owner.clear();
                    any = true;
                }
            }
            if (any)
                readWatcher();
        }
        return;
    }
    // Another process took the name over: the item is the new owner's now.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->item.service != name || it->item.owner == newOwner)
            continue;
        it->item.owner = newOwner;
        it->item.pid = 0;
        it->serial = ++m_serial; // what was asked of the old owner no longer counts
        it->load.reset();
        it->retrying = false;
        it->failures = 0;
        startLoad(it.key());
    }
}

void SniHost::onItemChanged(const QDBusMessage &message)
{
    const QString sender = message.service();
    bool any = false;
    for (const QString &key : std::as_const(m_order)) {
        const SniItem &item = m_entries.constFind(key)->item;
        if ((item.owner == sender || item.service == sender) && item.path == message.path()) {
            m_changed.insert(key);
            any = true;
        }
    }
    if (any && !m_coalesce->isActive())
        m_coalesce->start();
}

QList<SniItem> SniHost::items() const
{
    QList<SniItem> list;
    list.reserve(m_order.size());
    for (const QString &key : m_order)
        list.append(m_entries.value(key).item);
    return list;
}

const SniItem *SniHost::item(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    return it == m_entries.constEnd() ? nullptr : &it->item;
}
