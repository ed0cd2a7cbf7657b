/*
 * Reads each item's icon over D-Bus without blocking and keeps the result by item key. A request
 * sends three property reads; when the last has been answered or has failed, the icon is built
 * from the theme, the item's own folder or its pixmaps, stored and announced. Three maps carry the
 * state: finished icons, reads under way, and the bus address by which a later NewIcon finds its
 * key. That signal only forgets the icon, so a caller has to request it again to see the new one.
 */
#include "SniIcons.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <memory>

namespace {
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

// Shared by the three reply handlers of one request, since the replies may come in any order.
struct SniIcons::Read {
    QString name, themePath;
    QList<QImage> pixmaps;
    // Counts errors and timeouts too, so a property that fails cannot hold up the other two.
    int answers = 0;
};

SniIcons::SniIcons(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{ }

std::optional<QIcon> SniIcons::icon(const QString &key) const
{
    const auto it = m_icons.constFind(key);
    if (it == m_icons.constEnd())
        return std::nullopt;
    return *it;
}

void SniIcons::request(const SniItem &item)
{
    const QString key = item.key();
    if (m_icons.contains(key) || m_reading.contains(key))
        return;
    // A stored null icon counts as read, so later requests for this key return early.
    if (!m_bus.isConnected()) {
        m_icons.insert(key, QIcon());
        return;
    }
    // One subscription with no sender or path serves all items; onNewIcon() sorts the signals out.
    // It is made before the first reads go out, so a change during them is heard.
    if (!m_subscribed) {
        m_subscribed = true;
        m_bus.connect(
            QString(), QString(), itemInterface, QStringLiteral("NewIcon"), this, SLOT(onNewIcon(QDBusMessage)));
    }
    // Signals carry the sender's unique name, so the owner is preferred: onNewIcon() compares it
    // with what is stored here.
    const QString service = item.owner.isEmpty() ? item.service : item.owner;
    m_reading.insert(key, service);
    m_where.insert(key, {service, item.path});
    auto read = std::make_shared<Read>();
    for (const QString &property :
        {QStringLiteral("IconName"), QStringLiteral("IconThemePath"), QStringLiteral("IconPixmap")}) {
        QDBusMessage get
            = QDBusMessage::createMethodCall(service, item.path, propertiesInterface, QStringLiteral("Get"));
        get << itemInterface << property;
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, service, property, read, watcher] {
            watcher->deleteLater();
            const QDBusMessage reply = watcher->reply();
            if (m_reading.value(key) != service)
                return; // the item went or changed its icon meanwhile
            // The signature check guarantees one variant argument, which constFirst() relies on.
            if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("v")) {
                const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
                if (property == QLatin1String("IconPixmap"))
                    read->pixmaps = pixmapsFrom(value);
                else if (value.metaType().id() == QMetaType::QString)
                    (property == QLatin1String("IconName") ? read->name : read->themePath)
                        = value.toString().left(1024);
            }
            if (++read->answers == 3)
                finish(key, *read);
        });
    }
}

void SniIcons::retain(const QSet<QString> &keys)
{
    for (auto it = m_icons.begin(); it != m_icons.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_icons.erase(it);
    // With its key gone from here, a late reply no longer matches and is ignored.
    for (auto it = m_reading.begin(); it != m_reading.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_reading.erase(it);
    for (auto it = m_where.begin(); it != m_where.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_where.erase(it);
}

void SniIcons::finish(const QString &key, const Read &read)
{
    m_reading.remove(key);
    // The panel draws the named icon where the theme has it, else the pixmaps.
    QIcon icon = themeIcon(read.name, read.themePath);
    if (icon.isNull()) {
        for (const QImage &image : read.pixmaps)
            icon.addPixmap(QPixmap::fromImage(image));
    }
    // Stored before the signal, so a slot that calls icon() finds it. A null icon is stored as
    // well, which keeps an item without one from being asked repeatedly.
    m_icons.insert(key, icon);
    Q_EMIT changed();
}

void SniIcons::onNewIcon(const QDBusMessage &message)
{
    bool any = false;
    for (auto it = m_where.begin(); it != m_where.end();) {
        if (it->second == message.path() && it->first == message.service()) {
            m_icons.remove(it.key());
            m_reading.remove(it.key());
            it = m_where.erase(it);
            any = true;
        } else {
            ++it;
        }
    }
    // Emitted after the loop, because a slot may call request(), which inserts into the map being
    // walked.
    if (any)
        Q_EMIT changed();
}

QList<QImage> SniIcons::pixmapsFrom(const QVariant &value)
{
    QList<QImage> images;
    if (value.metaType() != QMetaType::fromType<QDBusArgument>())
        return images;
    const QDBusArgument arg = value.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(iiay)"))
        return images;
    qsizetype total = 0;
    bool tooMuch = false;
    arg.beginArray();
    while (!arg.atEnd()) {
        qint32 w = 0, h = 0;
        QByteArray bytes;
        arg.beginStructure();
        arg >> w >> h;
        const bool sane = w > 0 && h > 0 && w <= maxSide && h <= maxSide;
        if (sane && !tooMuch && images.size() < maxPixmaps)
            arg >> bytes;
        arg.endStructure(); // skips what was not read
        // Pixmaps left unread above have empty bytes and drop out here too. A 64 x 64 one must
        // hold exactly 16384 bytes, which keeps the copy below within the buffer.
        if (!sane || bytes.size() != qsizetype(w) * h * 4)
            continue;
        total += bytes.size();
        // Four pixmaps of 512 x 512 make exactly 4 MiB and pass; one more drops them all.
        if (total > maxBytes) {
            tooMuch = true;
            continue;
        }
        QImage image(w, h, QImage::Format_ARGB32);
        const auto *src = reinterpret_cast<const quint32 *>(bytes.constData());
        for (int y = 0; y < h; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            // The bytes 80 FF 00 00 become 0x80FF0000, a half-transparent red, whatever the host's
            // byte order.
            for (int x = 0; x < w; ++x)
                line[x] = qFromBigEndian(src[qsizetype(y) * w + x]);
        }
        images.append(image);
    }
    arg.endArray();
    if (tooMuch)
        images.clear();
    return images;
}

QIcon SniIcons::themeIcon(const QString &name, const QString &themePath)
{
    // A plain icon name only: nothing a peer sends becomes a path of its choosing.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.+-]{0,127}$"));
    // An empty name fails as well, so finish() falls back to the pixmaps.
    if (!plain.match(name).hasMatch())
        return {};
    if (QIcon themed = QIcon::fromTheme(name); !themed.isNull())
        return themed;
    // An item's own folder of icons: the file named for the icon in it, or in its hicolor sizes.
    if (themePath.isEmpty() || !QDir::isAbsolutePath(themePath) || !QFileInfo(themePath).isDir())
        return {};
    QIcon icon;
    const QDir dir(themePath);
    for (const QString &suffix : {QStringLiteral(".png"), QStringLiteral(".svg")}) {
        const QString file = dir.filePath(name + suffix);
        if (QFileInfo(file).isFile())
            icon.addFile(file);
    }
    const QDir hicolor(dir.filePath(QStringLiteral("hicolor")));
    // Searched only when the folder itself had no match. Each size found, such as
    // hicolor/48x48/apps/name.png, joins the same icon, so Qt can pick the closest when drawing.
    if (icon.isNull() && hicolor.exists()) {
        for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = hicolor.filePath(size + QStringLiteral("/apps/") + name + QStringLiteral(".png"));
            if (QFileInfo(file).isFile())
                icon.addFile(file);
        }
    }
    return icon;
}
