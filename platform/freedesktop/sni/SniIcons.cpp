#include "SniIcons.h"

#include "SniTypes.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <memory>

namespace {
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

struct SniIcons::Read {
    QString service, path;
    QString name, themePath;
    int answers = 0;
    bool started = false; // its first calls are sent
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
    // An icon read without its pixmaps while the item was slow is read again once it is not.
    if (m_unasked.contains(key) && !m_reading.contains(key) && !(m_isHeavy && m_isHeavy(key))) {
        m_unasked.remove(key);
        m_icons.remove(key);
    }
    if (m_icons.contains(key) || m_reading.contains(key))
        return;
    if (!m_bus.isConnected()) {
        m_icons.insert(key, QIcon());
        return;
    }
    if (!m_subscribed) {
        m_subscribed = true;
        m_bus.connect(
            QString(), QString(), itemInterface, QStringLiteral("NewIcon"), this, SLOT(onNewIcon(QDBusMessage)));
    }
    auto read = std::make_shared<Read>();
    read->service = item.owner.isEmpty() ? item.service : item.owner;
    read->path = item.path;
    m_reading.insert(key, read);
    m_where.insert(key, {read->service, item.path});
    m_waiting.append(key);
    startSome();
}

void SniIcons::startSome()
{
    while (!m_waiting.isEmpty() && m_startedThisTurn < readsPerTurn) {
        const QString key = m_waiting.takeFirst();
        // Dropped, or asked anew meanwhile and started already.
        if (const auto read = m_reading.value(key); read && !read->started) {
            read->started = true;
            ++m_startedThisTurn;
            startRead(key, read);
        }
    }
    // The count starts again at the loop's next turn, which starts the next reads.
    if (m_startedThisTurn > 0 && !std::exchange(m_turnScheduled, true)) {
        QTimer::singleShot(0, this, [this] {
            m_turnScheduled = false;
            m_startedThisTurn = 0;
            startSome();
        });
    }
}

void SniIcons::startRead(const QString &key, const std::shared_ptr<Read> &read)
{
    // The named icon first: the panel draws it where the theme has it, and
    // then the pixmaps, which can weigh megabytes that the bus daemon moves
    // at every read, are not asked for at all.
    for (const QString &property : {QStringLiteral("IconName"), QStringLiteral("IconThemePath")}) {
        ask(key, read, property, [this, key, read, property](const QVariant &value, bool) {
            if (value.metaType().id() == QMetaType::QString)
                (property == QLatin1String("IconName") ? read->name : read->themePath) = value.toString().left(1024);
            if (++read->answers < 2)
                return;
            QIcon themed = themeIcon(read->name, read->themePath);
            if (!themed.isNull() || m_heavy.contains(key)) {
                finish(key, themed);
                return;
            }
            // The mirror's GetAll of it brought tens of megabytes or nothing in
            // time: the bus daemon would move its pixmaps once more for this.
            if (m_isHeavy && m_isHeavy(key)) {
                m_unasked.insert(key);
                finish(key, themed);
                return;
            }
            ask(key, read, QStringLiteral("IconPixmap"), [this, key](const QVariant &pixmaps, bool timedOut) {
                bool dropped = false;
                QIcon icon;
                for (const QImage &image : pixmapsFrom(pixmaps, &dropped))
                    icon.addPixmap(QPixmap::fromImage(image));
                // An item that sent more than we take is not asked for its
                // pixmaps again at each NewIcon: it would send as much again.
                // Nor is one whose pixmaps did not arrive in time although it
                // has just answered for its icon name: what holds them up is
                // their weight, which the bus daemon would move again.
                if (dropped || timedOut)
                    m_heavy.insert(key);
                finish(key, icon);
            });
        });
    }
}

void SniIcons::ask(const QString &key, const std::shared_ptr<Read> &read, const QString &property,
    std::function<void(const QVariant &, bool timedOut)> then)
{
    QDBusMessage get
        = QDBusMessage::createMethodCall(read->service, read->path, propertiesInterface, QStringLiteral("Get"));
    get << itemInterface << property;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, read, watcher, then = std::move(then)] {
        watcher->deleteLater();
        if (m_reading.value(key) != read)
            return; // the item went or changed its icon meanwhile
        const QDBusMessage reply = watcher->reply();
        QVariant value;
        if (reply.type() == QDBusMessage::ReplyMessage && reply.signature() == QLatin1String("v"))
            value = reply.arguments().constFirst().value<QDBusVariant>().variant();
        then(value, isSilence(reply));
    });
}

void SniIcons::retain(const QSet<QString> &keys)
{
    for (auto it = m_icons.begin(); it != m_icons.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_icons.erase(it);
    for (auto it = m_reading.begin(); it != m_reading.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_reading.erase(it);
    for (auto it = m_where.begin(); it != m_where.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_where.erase(it);
    for (auto it = m_heavy.begin(); it != m_heavy.end();)
        it = keys.contains(*it) ? std::next(it) : m_heavy.erase(it);
    for (auto it = m_unasked.begin(); it != m_unasked.end();)
        it = keys.contains(*it) ? std::next(it) : m_unasked.erase(it);
}

void SniIcons::finish(const QString &key, const QIcon &icon)
{
    m_reading.remove(key);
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

namespace {

// One pixmap of an item: w × h pixels of ARGB32 in network byte order, as the
// item sends them; `bytes` holds exactly that many.
QImage imageFromArgb(int w, int h, const QByteArray &bytes)
{
    QImage image(w, h, QImage::Format_ARGB32);
    const auto *src = reinterpret_cast<const quint32 *>(bytes.constData());
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qFromBigEndian(src[qsizetype(y) * w + x]);
    }
    return image;
}

} // namespace

QList<QImage> SniIcons::pixmapsFrom(const QVariant &value, bool *dropped)
{
    QList<QImage> images;
    if (dropped)
        *dropped = false;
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
        if (!sane || bytes.size() != qsizetype(w) * h * 4) {
            if (dropped && (!sane || images.size() >= maxPixmaps))
                *dropped = true;
            continue;
        }
        total += bytes.size();
        if (total > maxBytes) {
            tooMuch = true;
            continue;
        }
        images.append(imageFromArgb(w, h, bytes));
    }
    arg.endArray();
    if (tooMuch) {
        images.clear();
        if (dropped)
            *dropped = true;
    }
    return images;
}

namespace {

// Letters, digits and "_", then also ".", "+" and "-": at most 128. Checked by
// hand, as the bus names are: a regular expression would load PCRE2 for this alone.
bool isPlainIconName(const QString &name)
{
    const auto word = [](QChar c) {
        const char l = c.toLatin1();
        return (l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z') || (l >= '0' && l <= '9') || l == '_';
    };
    return !name.isEmpty() && name.size() <= 128 && word(name.front())
        && std::all_of(
            name.begin(), name.end(), [&](QChar c) { return word(c) || c == u'.' || c == u'+' || c == u'-'; });
}

} // namespace

QIcon SniIcons::themeIcon(const QString &name, const QString &themePath)
{
    // A plain icon name only: nothing a peer sends becomes a path of its choosing.
    if (!isPlainIconName(name))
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
    if (icon.isNull() && hicolor.exists()) {
        for (const QString &size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file = hicolor.filePath(size + QStringLiteral("/apps/") + name + QStringLiteral(".png"));
            if (QFileInfo(file).isFile())
                icon.addFile(file);
        }
    }
    return icon;
}
