#include "SniHost.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QRegularExpression>
#include <unistd.h>

namespace {

const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");

QDBusMessage busCall(const QString &method, const QString &name)
{
    QDBusMessage m = QDBusMessage::createMethodCall(busService, busPath, busService, method);
    m << name;
    return m;
}

std::optional<QString> stringValue(const QVariant &v)
{
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

// ToolTip is (sa(iiay)ss): icon name, icon pixmaps, title, text.
std::optional<QString> tooltipTitle(const QVariant &v)
{
    if (v.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument arg = v.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("(sa(iiay)ss)"))
        return std::nullopt;
    QString iconName, title, text;
    arg.beginStructure();
    arg >> iconName;
    arg.beginArray();
    while (!arg.atEnd()) {
        int w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h >> bytes;
        arg.endStructure();
    }
    arg.endArray();
    arg >> title >> text;
    arg.endStructure();
    return title;
}

} // namespace

struct SniHost::Load {
    Load(const QString &k, const QDBusPendingCall &p, const QDBusPendingCall &g)
        : key(k)
        , pid(p)
        , properties(g)
    { }
    QString key;
    QDBusPendingCall pid;
    QDBusPendingCall properties;
    bool applied = false;
    bool watched = false;
    bool finished() const { return pid.isFinished() && properties.isFinished(); }
    void wait()
    {
        // Each call carries its own deadline, so these waits are bounded.
        pid.waitForFinished();
        properties.waitForFinished();
    }
};

SniHost::SniHost(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{ }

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
    return re.match(path).hasMatch();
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

bool SniHost::applyProperties(SniItem &item, const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}")
        || reply.arguments().size() != 1)
        return false;
    const QVariantMap map = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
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
    const auto loads = m_loads.values();
    for (const auto &l : loads) {
        // The bus daemon answers this one, whoever owns the item.
        l->pid.waitForFinished();
        const QDBusMessage pid = l->pid.reply();
        if (pid.type() == QDBusMessage::ReplyMessage && pid.signature() == QLatin1String("u")
            && pid.arguments().constFirst().toUInt() == quint32(::getpid())) {
            // Our own tray icon answers from this thread's event loop, which a
            // wait here would hold up until the deadline: it comes in later.
            watch(l);
            continue;
        }
        l->wait();
        tryApply(l);
    }
}

void SniHost::start()
{
    m_started = true;
    if (!m_bus.isConnected())
        return;
    // Subscribe first, so nothing registered while the list is read is missed.
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierItemRegistered"), this,
        SLOT(onRegistered(QString)));
    m_bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierItemUnregistered"), this,
        SLOT(onUnregistered(QString)));
    m_bus.connect(busService, busPath, busService, QStringLiteral("NameOwnerChanged"), this,
        SLOT(onNameOwnerChanged(QString, QString, QString)));
    for (const char *signal :
        {"NewTitle", "NewIcon", "NewAttentionIcon", "NewOverlayIcon", "NewToolTip", "NewStatus", "NewMenu"})
        m_bus.connect(
            QString(), QString(), itemInterface, QString::fromLatin1(signal), this, SLOT(onItemChanged(QDBusMessage)));
    readWatcher(true);
}

void SniHost::readWatcher(bool wait)
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(watcherService, watcherPath, propertiesInterface, QStringLiteral("Get"));
    get << watcherService << QStringLiteral("RegisteredStatusNotifierItems");
    QDBusPendingCall list = m_bus.asyncCall(get, callTimeoutMs);
    QDBusPendingCall pid
        = m_bus.asyncCall(busCall(QStringLiteral("GetConnectionUnixProcessID"), watcherService), callTimeoutMs);
    auto finish = [this, pid](const QDBusPendingCall &call) {
        const QDBusMessage p = pid.reply();
        m_watcherPid = p.type() == QDBusMessage::ReplyMessage && p.signature() == QLatin1String("u")
            ? qint32(p.arguments().constFirst().toUInt())
            : 0;
        finishWatcherRead(call);
    };
    if (wait) {
        list.waitForFinished();
        pid.waitForFinished();
        m_batch = true; // ensureCurrent() awaits this batch itself
        finish(list);
        m_batch = false;
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(list, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher, pid, finish]() mutable {
        watcher->deleteLater();
        pid.waitForFinished(); // the bus daemon answers at once; the call is bounded anyway
        finish(*watcher);
    });
}

void SniHost::finishWatcherRead(const QDBusPendingCall &call)
{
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
    const bool changed = removeItems([&](const QString &key) { return !keep.contains(key); });
    for (const QString &e : entries)
        addEntry(e);
    if (changed)
        Q_EMIT itemsChanged();
}

bool SniHost::removeItems(const std::function<bool(const QString &key)> &drop)
{
    const qsizetype before = m_order.size();
    m_order.removeIf([&](const QString &key) {
        if (!drop(key))
            return false;
        m_items.remove(key);
        m_loads.remove(key);
        return true;
    });
    return m_order.size() != before;
}

void SniHost::addEntry(const QString &entry)
{
    QString service, path;
    if (!parseRegistration(entry, &service, &path))
        return;
    const QString key = SniItem::keyOf(service, path);
    if (m_items.contains(key))
        return;
    SniItem item;
    item.service = service;
    item.path = path;
    if (service.startsWith(QLatin1Char(':')))
        item.owner = service;
    m_items.insert(key, item);
    m_order.append(key);
    load(key, !m_batch);
    Q_EMIT itemsChanged();
}

void SniHost::load(const QString &key, bool watch)
{
    const auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        return;
    QDBusMessage getAll
        = QDBusMessage::createMethodCall(it->service, it->path, propertiesInterface, QStringLiteral("GetAll"));
    getAll << itemInterface;
    // Issued together; each is bounded by its own deadline.
    auto l = std::make_shared<Load>(key,
        m_bus.asyncCall(busCall(QStringLiteral("GetConnectionUnixProcessID"), it->service), callTimeoutMs),
        m_bus.asyncCall(getAll, callTimeoutMs));
    m_loads.insert(key, l);
    if (watch)
        this->watch(l);
    // Otherwise the caller awaits it.
}

void SniHost::watch(const std::shared_ptr<Load> &l)
{
    if (l->watched)
        return;
    l->watched = true;
    for (QDBusPendingCall *c : {&l->pid, &l->properties}) {
        auto *watcher = new QDBusPendingCallWatcher(*c, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, l] {
            watcher->deleteLater();
            tryApply(l);
        });
    }
}

void SniHost::tryApply(const std::shared_ptr<Load> &l)
{
    if (l->applied || !l->finished())
        return;
    l->applied = true;
    if (m_loads.value(l->key) != l)
        return; // a newer load of the same item is under way, or the item has gone
    m_loads.remove(l->key);
    auto it = m_items.find(l->key);
    if (it == m_items.end())
        return;
    const QDBusMessage pid = l->pid.reply();
    if (pid.type() == QDBusMessage::ReplyMessage && pid.signature() == QLatin1String("u"))
        it->pid = qint32(pid.arguments().constFirst().toUInt());
    // An answer (a reply or an error of its own) comes from the unique name of the
    // connection that serves the item, which is what its signals come from. An
    // item under a well-known name that did not answer is asked about separately.
    const QDBusMessage properties = l->properties.reply();
    if (properties.service().startsWith(QLatin1Char(':')))
        it->owner = properties.service();
    else if (it->owner.isEmpty())
        lookUpOwner(l->key);
    if (applyProperties(*it, properties)) {
        it->loaded = true;
        it->windowPid = 0;
        if (it->windowId && m_windowPid) {
            const qint32 wp = m_windowPid(*it->windowId);
            if (wp > 0 && wp != it->pid)
                it->windowPid = wp;
        }
    }
    Q_EMIT itemsChanged();
}

void SniHost::lookUpOwner(const QString &key)
{
    const QString service = m_items.value(key).service;
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(busCall(QStringLiteral("GetNameOwner"), service), callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key, service] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        auto it = m_items.find(key);
        if (it == m_items.end() || it->service != service || !it->owner.isEmpty())
            return;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("s"))
            it->owner = reply.arguments().constFirst().toString();
    });
}

void SniHost::onRegistered(const QString &entry) { addEntry(entry); }

void SniHost::onUnregistered(const QString &entry)
{
    QString service, path;
    if (!parseRegistration(entry, &service, &path))
        return;
    const QString key = SniItem::keyOf(service, path);
    if (m_items.remove(key)) {
        m_order.removeAll(key);
        m_loads.remove(key);
        Q_EMIT itemsChanged();
    }
}

void SniHost::onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    Q_UNUSED(oldOwner);
    if (name == watcherService) {
        m_order.clear();
        m_items.clear();
        m_loads.clear();
        m_watcherPid = 0;
        Q_EMIT itemsChanged();
        if (!newOwner.isEmpty())
            readWatcher(false);
        return;
    }
    if (!newOwner.isEmpty())
        return;
    const bool changed = removeItems([&](const QString &key) {
        const auto it = m_items.constFind(key);
        return it != m_items.constEnd() && (it->service == name || it->owner == name);
    });
    if (changed)
        Q_EMIT itemsChanged();
}

void SniHost::onItemChanged(const QDBusMessage &message)
{
    const QString sender = message.service();
    for (const QString &key : std::as_const(m_order)) {
        const SniItem &item = m_items[key];
        if ((item.owner == sender || item.service == sender) && item.path == message.path())
            load(key);
    }
}

QList<SniItem> SniHost::items() const
{
    QList<SniItem> list;
    list.reserve(m_order.size());
    for (const QString &key : m_order)
        list.append(m_items.value(key));
    return list;
}

const SniItem *SniHost::item(const QString &key) const
{
    const auto it = m_items.constFind(key);
    return it == m_items.constEnd() ? nullptr : &*it;
}
