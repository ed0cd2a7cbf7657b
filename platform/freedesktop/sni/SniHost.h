#pragma once

#include "SniItem.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QDBusMessage;

// A mirror of the StatusNotifierItems that the session's watcher knows.
// Filled once by one bounded batch of calls, then kept current by the watcher's
// and the items' signals and by bus owner changes, so a read is answered from
// memory. A peer that never answers only leaves its own entry unloaded.
class SniHost : public QObject {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 250;
    static inline const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

    explicit SniHost(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SniHost() override;

    // Reads the watcher's list and sends the first batch of loads without
    // awaiting them, so other work can overlap their round trips.
    void begin();
    // The first call fills the mirror and waits for it (bounded); later calls
    // wait only for loads still in flight, each bounded by its own deadline.
    void ensureCurrent();

    // In the watcher's order.
    QList<SniItem> items() const;
    const SniItem *item(const QString &key) const;
    // The process that serves the watcher (the panel, or one of its plugins); 0 when none.
    qint32 watcherPid() const { return m_watcherPid; }

    // "busname/path" or a bare bus name (path /StatusNotifierItem); false when malformed.
    static bool parseRegistration(const QString &entry, QString *service, QString *path);
    // Fills an item's properties from a GetAll reply; wrong types are left absent.
    static bool applyProperties(SniItem &item, const QDBusMessage &reply);

    static bool isValidBusName(const QString &name);
    static bool isValidObjectPath(const QString &path);

    // Finds the process of an X window an item names; set by the platform so this stays free of X.
    void setWindowPidLookup(std::function<qint32(quint32)> lookup) { m_windowPid = std::move(lookup); }

Q_SIGNALS:
    void itemsChanged();

private Q_SLOTS:
    void onRegistered(const QString &entry);
    void onUnregistered(const QString &entry);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void onItemChanged(const QDBusMessage &message);

private:
    struct Load;
    void start();
    void readWatcher(bool wait);
    void setEntries(const QStringList &entries);
    void addEntry(const QString &entry);
    // Drops the items `drop` picks, with their loads; true when any went.
    bool removeItems(const std::function<bool(const QString &key)> &drop);
    void load(const QString &key, bool watch = true);
    void tryApply(const std::shared_ptr<Load> &load);
    void lookUpOwner(const QString &key);
    void watch(const std::shared_ptr<Load> &load);
    void finishWatcherRead(const QDBusPendingCall &call);

    QDBusConnection m_bus;
    bool m_started = false;
    bool m_batch = false;
    QList<QString> m_order; // keys in the watcher's order
    QHash<QString, SniItem> m_items;
    QHash<QString, std::shared_ptr<Load>> m_loads; // the latest load of each key still in flight
    qint32 m_watcherPid = 0;
    quint64 m_generation = 0;
    std::function<qint32(quint32)> m_windowPid;
};
