#include "SniHost.h"

#include "HeapTrim.h"
#include "SniTypes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QTimer>
#include <unistd.h>

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
// What the mirror keeps, asked one by one of an item whose GetAll weighed too
// much, so that its pixmaps are never sent again.
const QStringList keptProperties = {QStringLiteral("Id"), QStringLiteral("Title"), QStringLiteral("Status"),
    QStringLiteral("ToolTip"), QStringLiteral("WindowId"), QStringLiteral("Menu"), QStringLiteral("ItemIsMenu")};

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

// The weight of a value we read or that is large by nature; a peer's own
// extra properties are never unpacked.
qsizetype valueWeight(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().size() * 2;
    if (v.metaType() != QMetaType::fromType<QDBusArgument>())
        return 0;
    const QDBusArgument arg = v.value<QDBusArgument>();
    const QString signature = arg.currentSignature();
    if (signature == QLatin1String("a(iiay)"))
        return pixmapBytes(arg);
    if (signature != QLatin1String("(sa(iiay)ss)"))
        return 0;
    QString iconName, title, text;
    arg.beginStructure();
    arg >> iconName;
    const qsizetype pixmaps = pixmapBytes(arg);
    arg >> title >> text;
    arg.endStructure();
    return pixmaps + (iconName.size() + title.size() + text.size()) * 2;
}

qsizetype replyWeight(const QVariantMap &map)
{
    qsizetype n = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        n += valueWeight(it.value());
    return n;
}

// The value of a Properties.Get reply; absent when it is an error, no variant,
// or heavier than a whole reply may be.
std::optional<QVariant> getValue(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("v"))
        return std::nullopt;
    QVariant v = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (valueWeight(v) > SniHost::maxReplyBytes)
        return std::nullopt;
    return v;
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

// One load of an item: a GetAll, or a Get of each property the mirror keeps,
// with the owner's pid where it is not known yet.
struct SniHost::Load {
    QString key;
    quint64 entrySerial = 0;
    bool byProperty = false;
    QList<QDBusPendingCall> calls;
    std::optional<QDBusPendingCall> pid;
    bool done = false;
    bool finished() const
    {
        return std::all_of(calls.cbegin(), calls.cend(), [](const QDBusPendingCall &c) { return c.isFinished(); })
            && (!pid || pid->isFinished());
    }
};

struct SniHost::Entry {
    SniItem item;
    quint64 serial = 0; // tells a retry timer whether its entry is still this one
    std::shared_ptr<Load> load; // in flight
    bool dirty = false; // a change came while the load was in flight
    bool retrying = false; // a retry is scheduled; signals wait for it
    bool byProperty = false; // its GetAll weighed too much: read what we keep, one by one
    bool heavy = false; // its GetAll weighed more than maxReplyBytes, or timed out twice
    int failures = 0;
};

SniHost::SniHost(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    registerSniTypes();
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

namespace {

// Checked by hand rather than by regular expression, which would load PCRE2
// at start for these alone.
bool isNameChar(QChar c, bool digitAllowed)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '-'
        || (digitAllowed && u >= '0' && u <= '9');
}

// Two or more non-empty elements of isNameChar, joined by dots; in a well-known
// name no element starts with a digit.
bool isDottedName(QStringView name, bool unique)
{
    int elements = 0;
    qsizetype length = 0;
    for (const QChar c : name) {
        if (c == QLatin1Char('.')) {
            if (length == 0)
                return false;
            ++elements;
            length = 0;
            continue;
        }
        if (!isNameChar(c, unique || length > 0))
            return false;
        ++length;
    }
    return length > 0 && elements >= 1;
}

} // namespace

bool SniHost::isValidBusName(const QString &name)
{
    if (name.size() > 255 || name.isEmpty())
        return false;
    if (name.startsWith(QLatin1Char(':')))
        return isDottedName(QStringView(name).sliced(1), true);
    return isDottedName(name, false);
}

bool SniHost::isValidObjectPath(const QString &path)
{
    // "/", or "/" followed by non-empty elements of [A-Za-z0-9_] joined by "/".
    if (path.size() > 1024 || !path.startsWith(QLatin1Char('/')))
        return false;
    if (path.size() == 1)
        return true;
    qsizetype length = 0;
    for (const QChar c : QStringView(path).sliced(1)) {
        const char16_t u = c.unicode();
        if (u == '/') {
            if (length == 0)
                return false;
            length = 0;
        } else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_') {
            ++length;
        } else {
            return false;
        }
    }
    return length > 0;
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
    return applyReply(item, reply) == ReplyFit::Applied;
}

SniHost::ReplyFit SniHost::applyReply(SniItem &item, const QDBusMessage &reply, qsizetype *weight)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}")
        || reply.arguments().size() != 1)
        return ReplyFit::Malformed;
    const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    const qsizetype w = replyWeight(map);
    if (weight)
        *weight = w;
    if (w > maxReplyBytes)
        return ReplyFit::Oversized;
    applyMap(item, map);
    return ReplyFit::Applied;
}

void SniHost::applyMap(SniItem &item, const QVariantMap &map)
{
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
        for (QDBusPendingCall &c : l->calls)
            c.waitForFinished();
        finishLoad(l);
    }
}

void SniHost::start()
{
    m_started = true;
    m_startDeadline = QDeadlineTimer(startBudgetMs);
    if (!m_bus.isConnected())
        return;
    // Owner changes of the watcher and of the names items live under: one
    // subscription for every name, sorted here. A name watched each on its own
    // would cost a match rule per item, and QtDBus adds each one with a call
    // that holds this thread until its bus thread has taken it: a crowd of
    // items arriving at once would hold the loop for tens of milliseconds.
    m_bus.connect(busService, busPath, busService, QStringLiteral("NameOwnerChanged"), this,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
    m_watching = true;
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
    HeapTrim::soon();
    return true;
}

void SniHost::track(const QString &name)
{
    if (m_watching)
        m_tracked.insert(name);
}

void SniHost::untrackUnused()
{
    if (!m_watching)
        return;
    QSet<QString> used{watcherService};
    for (const Entry &e : std::as_const(m_entries))
        used.insert(e.item.service);
    m_tracked = std::move(used);
}

void SniHost::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    if (m_tracked.contains(name))
        onOwnerChanged(name, oldOwner, newOwner);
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

bool SniHost::isReading() const
{
    for (const Entry &e : m_entries) {
        if (e.load || (e.retrying && !e.item.loaded))
            return true;
    }
    return false;
}

int SniHost::loadsInFlight() const
{
    int n = 0;
    for (const Entry &e : m_entries)
        n += e.load ? 1 : 0;
    return n;
}

bool SniHost::isHeavy(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    return it != m_entries.cend() && (it->heavy || (!it->byProperty && it->failures > 0));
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
    auto l = std::make_shared<Load>();
    l->key = key;
    l->entrySerial = it->serial;
    l->byProperty = it->byProperty;
    if (l->byProperty) {
        for (const QString &name : keptProperties) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                it->item.service, it->item.path, propertiesInterface, QStringLiteral("Get"));
            get << itemInterface << name;
            l->calls.append(m_bus.asyncCall(get, timeout));
        }
    } else {
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            it->item.service, it->item.path, propertiesInterface, QStringLiteral("GetAll"));
        getAll << itemInterface;
        l->calls.append(m_bus.asyncCall(getAll, timeout));
    }
    if (it->item.pid == 0)
        l->pid = m_bus.asyncCall(busCall(QStringLiteral("GetConnectionUnixProcessID"), it->item.service), timeout);
    it->load = l;
    it->dirty = false;
    if (m_inFirstBatch)
        m_firstLoads.append(l);
    QList<QDBusPendingCall> awaited = l->calls;
    if (l->pid)
        awaited.append(*l->pid);
    for (const QDBusPendingCall &call : awaited) {
        auto *w = new QDBusPendingCallWatcher(call, this);
        connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, l] {
            w->deleteLater();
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
    const Outcome outcome = l->byProperty ? readEach(*l, next) : readAll(*l, next);
    const bool read = outcome == Outcome::Read;
    if (read) {
        next.loaded = true;
        if (next.windowId != it->item.windowId)
            next.windowPid = 0;
    }
    const QString key = l->key;
    settle(key, next, outcome);
    if (read)
        lookUpWindowPid(key);
    Q_EMIT loadEnded();
}

namespace {

// An answer (a reply or an error of its own) comes from the unique name of the
// connection that serves the item, which is what its signals come from.
void noteOwner(SniItem &item, const QDBusMessage &answer)
{
    if (answer.service().startsWith(QLatin1Char(':')))
        item.owner = answer.service();
}

} // namespace

SniHost::Outcome SniHost::readAll(const Load &l, SniItem &next)
{
    const QDBusMessage reply = l.calls.constFirst().reply();
    noteOwner(next, reply);
    // An error of the item's own is its answer: it stays as it was until it signals a change.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return isSilence(reply) ? Outcome::Silent : Outcome::Refused;
    qsizetype weight = 0;
    switch (applyReply(next, reply, &weight)) {
    case ReplyFit::Applied:
        if (weight > byPropertyBytes)
            m_entries.find(l.key)->byProperty = true;
        return Outcome::Read;
    case ReplyFit::Oversized:
        return Outcome::Oversized;
    case ReplyFit::Malformed:
        break;
    }
    return Outcome::Silent;
}

SniHost::Outcome SniHost::readEach(const Load &l, SniItem &next)
{
    QVariantMap map;
    bool answered = false, silent = true;
    for (qsizetype i = 0; i < l.calls.size(); ++i) {
        const QDBusMessage reply = l.calls.at(i).reply();
        noteOwner(next, reply);
        silent = silent && isSilence(reply);
        if (reply.type() != QDBusMessage::ReplyMessage)
            continue;
        answered = true;
        // One too heavy (a tooltip's pixmaps) is left absent.
        if (const auto v = getValue(reply))
            map.insert(keptProperties.at(i), *v);
    }
    if (!answered)
        return silent ? Outcome::Silent : Outcome::Refused;
    applyMap(next, map);
    return Outcome::Read;
}

void SniHost::lookUpWindowPid(const QString &key)
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend() || !it->item.windowId || !m_windowPid)
        return;
    const quint32 window = *it->item.windowId;
    m_windowPid(window, this, [this, key, window, serial = it->serial](qint32 found) {
        const auto e = m_entries.find(key);
        if (e == m_entries.end() || e->serial != serial || e->item.windowId != window)
            return;
        const qint32 wp = found > 0 && found != e->item.pid ? found : 0;
        if (wp == e->item.windowPid)
            return;
        e->item.windowPid = wp;
        Q_EMIT itemsChanged();
    });
}

void SniHost::settle(const QString &key, const SniItem &next, Outcome outcome)
{
    const auto it = m_entries.find(key);
    const bool changed = !(next == it->item);
    it->item = next;
    // An item under a well-known name that did not answer is asked about separately.
    if (next.owner.isEmpty())
        lookUpOwner(key);
    switch (outcome) {
    case Outcome::Silent:
        // A GetAll that times out twice may be one too heavy to cross a busy
        // bus in time (megabytes of pixmaps): what we keep is asked for one
        // property at a time from then on. A hung peer is asked the same way.
        if (!it->byProperty && it->failures >= 1)
            it->byProperty = it->heavy = true;
        retryLater(key);
        break;
    case Outcome::Oversized:
        // It answered, with more than we take: asked again at once for what we keep.
        it->byProperty = it->heavy = true;
        startLoad(key);
        break;
    case Outcome::Read:
    case Outcome::Refused:
        it->failures = 0;
        if (it->dirty)
            startLoad(key);
        break;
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
