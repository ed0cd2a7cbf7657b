#pragma once

#include "SniItem.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

class QDBusMessage;
class QDBusPendingCall;
class QTimer;

// A mirror of the StatusNotifierItems that the session's watcher knows.
// Filled once by one batch of calls bounded as a whole, then kept current by
// the watcher's and the items' signals and by owner changes of the names it
// tracks, so a read is answered from memory and nothing waits for a peer after
// the first batch. A peer that never answers only leaves its own entry stale
// or unloaded.
class SniHost : public QObject {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 250;
    // Loads after start: nothing waits for them, so this only decides when a
    // slow peer counts as not answering (and is tried again later).
    static constexpr int loadTimeoutMs = 1000;
    // The whole first batch (the watcher's list, then every item) at start.
    static constexpr int startBudgetMs = 250;
    // Items send their change signals in bursts (NewIcon with NewToolTip, an
    // animation's frames); a burst costs one GetAll.
    static constexpr int coalesceMs = 10;
    // A load that timed out is tried again after 1 s, 2 s, 4 s ... up to a minute.
    static constexpr int firstRetryMs = 1000;
    static constexpr int lastRetryMs = 60000;
    // Texts from an item are cut to 256 characters: panels and tiles show a few
    // dozen, and no real title or tooltip comes near it.
    static constexpr qsizetype maxTextLength = 256;
    // A GetAll whose strings and pixmaps weigh more than this is dropped as
    // absent: honest items with a few pixmaps up to 256 px stay under 1 MB.
    static constexpr qsizetype maxReplyBytes = qsizetype{4} * 1024 * 1024;
    // An item whose GetAll weighs more than this (its pixmaps: one of 64 x 64
    // is 16 KB) is read property by property from then on: seven small round
    // trips cost less than its pixmaps sent again, and the mirror keeps none.
    static constexpr qsizetype byPropertyBytes = qsizetype{64} * 1024;
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

    explicit SniHost(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SniHost() override;

    // Subscribes, reads the watcher's list and sends the first batch of loads
    // without awaiting them, so other work can overlap their round trips.
    void begin();
    // The first call waits for the first batch, at most startBudgetMs in all;
    // later calls return at once: the mirror stands as the signals left it.
    void ensureCurrent();

    // In the watcher's order.
    QList<SniItem> items() const;
    const SniItem *item(const QString &key) const;
    // The process that serves the watcher (the panel, or one of its plugins); 0 when none.
    qint32 watcherPid() const { return m_watcherPid; }
    // GetAll calls in flight now; at most one per item.
    int loadsInFlight() const;
    // A load is in flight, or an item never read yet awaits its retry.
    bool isReading() const;
    // Whether the item's GetAll weighed more than maxReplyBytes or did not
    // come in time (twice, or once and not yet tried again): its pixmaps are
    // as heavy, or it is too slow to ask for them.
    bool isHeavy(const QString &key) const;

    // "busname/path" or a bare bus name (path /StatusNotifierItem); false when malformed.
    static bool parseRegistration(const QString &entry, QString *service, QString *path);
    // Fills an item's properties from a GetAll reply; wrong types are left
    // absent, texts are cut to maxTextLength. False, and the item untouched,
    // when the reply is no a{sv} or weighs more than maxReplyBytes (such an
    // item is then read property by property, never its pixmaps).
    static bool applyProperties(SniItem &item, const QDBusMessage &reply);
    enum class ReplyFit { Applied, Malformed, Oversized };
    static ReplyFit applyReply(SniItem &item, const QDBusMessage &reply, qsizetype *weight = nullptr);
    // Cut to maxTextLength, never in the middle of a surrogate pair.
    static QString boundedText(const QString &text);

    static bool isValidBusName(const QString &name);
    static bool isValidObjectPath(const QString &path);

    // Finds the process of an X window an item names, handing it (0 for none
    // found) to the callback from the event loop; set by the platform so this
    // stays free of X.
    using WindowPidLookup = std::function<void(quint32 window, QObject *context, std::function<void(qint32)> done)>;
    void setWindowPidLookup(WindowPidLookup lookup) { m_windowPid = std::move(lookup); }

Q_SIGNALS:
    // Something a reader sees changed: an item came or went, or a property we keep changed.
    void itemsChanged();
    // A load ended, whether or not it was answered.
    void loadEnded();

private Q_SLOTS:
    void onRegistered(const QString &entry);
    void onUnregistered(const QString &entry);
    void onItemChanged(const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    struct Load;
    struct Entry;
    void start();
    void readWatcher();
    void finishWatcherRead(quint64 serial, const QDBusPendingCall &list, const QDBusPendingCall &pid);
    void setEntries(const QStringList &entries);
    void addEntry(const QString &entry);
    // Drops the items `drop` picks, with their loads; true when any went.
    bool removeItems(const std::function<bool(const Entry &)> &drop);
    void onOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void request(const QString &key);
    void startLoad(const QString &key);
    void finishLoad(const std::shared_ptr<Load> &load);
    // What a finished load says of the item.
    enum class Outcome {
        Read, // it answered: `next` holds what it said
        Refused, // an error of its own: it stays as it was until it signals
        Silent, // no answer in time, or nonsense: tried again after a while
        Oversized, // a GetAll heavier than maxReplyBytes: read property by property
    };
    Outcome readAll(const Load &load, SniItem &next);
    Outcome readEach(const Load &load, SniItem &next);
    void settle(const QString &key, const SniItem &next, Outcome outcome);
    // Looks up the process of the window the item names; the item keeps what
    // was found before until the answer comes.
    void lookUpWindowPid(const QString &key);
    // Fills the properties the mirror keeps from name → value.
    static void applyMap(SniItem &item, const QVariantMap &map);
    void retryLater(const QString &key);
    void lookUpOwner(const QString &key);
    void track(const QString &name);
    void untrackUnused();
    int loadTimeout() const;

    QDBusConnection m_bus;
    bool m_started = false;
    bool m_waited = false;
    bool m_inFirstBatch = false;
    QDeadlineTimer m_startDeadline;
    quint64 m_watcherSerial = 0;
    // The first watcher read, kept for ensureCurrent() to await.
    std::unique_ptr<QDBusPendingCall> m_firstList, m_firstWatcherPid;
    QList<std::shared_ptr<Load>> m_firstLoads;
    QList<QString> m_order; // keys in the watcher's order
    QHash<QString, Entry> m_entries;
    quint64 m_serial = 0;
    QSet<QString> m_changed; // keys whose change signals wait out coalesceMs
    QTimer *m_coalesce = nullptr;
    bool m_watching = false; // subscribed to the bus daemon's NameOwnerChanged
    QSet<QString> m_tracked; // the names whose owner changes count: the watcher's, the items'
    qint32 m_watcherPid = 0;
    WindowPidLookup m_windowPid;
};
