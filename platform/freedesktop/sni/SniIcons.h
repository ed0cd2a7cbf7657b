#pragma once

#include "SniItem.h"

#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

class QDBusMessage;
class QVariant;

// The items' own icons, read when asked for and kept until an item says its
// icon changed (NewIcon). Nothing waits for them: a read answers later, and a
// peer that never answers only has no icon.
class SniIcons : public QObject {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 1000;
    // Bounds on what a peer sends: honest items send a few pixmaps up to 256 px.
    static constexpr int maxPixmaps = 16;
    static constexpr int maxSide = 512;
    static constexpr qsizetype maxBytes = qsizetype{4} * 1024 * 1024;
    // Reads started in one turn of the event loop; the rest wait for the
    // next turns. Each costs two calls sent at once, and a crowd of new items
    // sent all of theirs in one turn (400 calls: 60 ms with nothing else drawn).
    static constexpr int readsPerTurn = 16;

    explicit SniIcons(const QDBusConnection &bus, QObject *parent = nullptr);

    // Starts reading the item's icon unless it is known or being read.
    void request(const SniItem &item);
    // The icon as last read; a null icon when the item shows none that can be
    // drawn here; absent while it has not been read.
    std::optional<QIcon> icon(const QString &key) const;
    int readsInFlight() const { return int(m_reading.size()); }
    // Forgets the icons of items not among `keys` (items that have gone).
    void retain(const QSet<QString> &keys);
    // Asked before an item's pixmaps are: true where the tray mirror found
    // its properties too heavy or too late, and its pixmaps are then not read
    // (the named icon or none) until it answers in time again.
    void setHeavyCheck(std::function<bool(const QString &key)> check) { m_isHeavy = std::move(check); }

    // An IconPixmap value (a(iiay), ARGB32 in network byte order) as images;
    // malformed pixmaps are skipped, and all of them dropped when they weigh too much.
    // `dropped` tells whether any was left out for its size or number.
    static QList<QImage> pixmapsFrom(const QVariant &value, bool *dropped = nullptr);
    // An IconName as the icon theme has it, or as a file in the item's
    // IconThemePath; null when neither has it or the name is no plain icon name.
    static QIcon themeIcon(const QString &name, const QString &themePath);

Q_SIGNALS:
    // A read ended, or an item's icon changed.
    void changed();

private Q_SLOTS:
    void onNewIcon(const QDBusMessage &message);

private:
    struct Read;
    // Gets one property of the item `read` is for; `then` has its value
    // (invalid when it gave none) and whether the call ran out of time,
    // unless the read was dropped meanwhile.
    void ask(const QString &key, const std::shared_ptr<Read> &read, const QString &property,
        std::function<void(const QVariant &, bool timedOut)> then);
    void finish(const QString &key, const QIcon &icon);
    // Sends the first calls of the reads waiting, up to readsPerTurn a turn.
    void startSome();
    void startRead(const QString &key, const std::shared_ptr<Read> &read);

    QDBusConnection m_bus;
    QHash<QString, QIcon> m_icons;
    QHash<QString, std::shared_ptr<Read>> m_reading; // key → the read under way
    QSet<QString> m_heavy; // items whose pixmaps were more than we take, or took too long
    QSet<QString> m_unasked; // items whose pixmaps were not asked for as the mirror found them heavy
    std::function<bool(const QString &)> m_isHeavy;
    QHash<QString, std::pair<QString, QString>> m_where; // key → (owner or service, path)
    bool m_subscribed = false;
    QList<QString> m_waiting; // reads not started yet, oldest first
    int m_startedThisTurn = 0;
    bool m_turnScheduled = false;
};
