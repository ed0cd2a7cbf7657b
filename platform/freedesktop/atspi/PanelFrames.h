#pragma once

#include "SniItem.h"

#include "platform/Geometry.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <optional>

class QDBusMessage;

// Where the panel shows each StatusNotifierItem, read from the panel's tree on
// the accessibility (AT-SPI) bus: the item protocol itself carries no geometry.
//
// The tree is walked on the first read and kept until the tray changes or the
// panel's tree announces a change (when its toolkit sends events); a walk that does not account for every item
// is used but not kept, so a later read walks again once the panel has caught
// up with a new item. Without an accessibility bus, or without the panel on it
// (tint2, or a panel started before the bus), there are no frames.
class PanelFrames : public QObject {
    Q_OBJECT

public:
    // The whole walk shares this budget: a panel that stops answering costs one
    // bounded pause. A healthy panel answers a walk in a few milliseconds; the
    // budget stays below the items' own call timeout, so a walk that overlaps
    // their first batch never outlasts it.
    static constexpr int walkBudgetMs = 200;

    // A push button in the panel's tree.
    struct Button {
        QString name; // the accessible name
        QString description; // the accessible description (Qt gives the tooltip)
        QString container; // the parent node, "bus:path"
        platform::Rect frame;
        bool showing = false;
    };

    struct Match {
        QHash<QString, platform::Rect> frames; // by SniItem::key()
        // Every item the panel can show was accounted for: matched, hidden or
        // indistinguishable from another. An incomplete match is not kept.
        bool complete = false;
    };

    explicit PanelFrames(const QDBusConnection &session, QObject *parent = nullptr);
    ~PanelFrames() override;

    // True while the last walk still stands.
    bool isCurrent() const { return m_current; }
    // Walks the tree of the panel whose processes are `panelPids` and pairs its buttons with `items`.
    void refresh(const QList<SniItem> &items, const QSet<qint32> &panelPids);
    // Walks the tree now, while other calls are in flight, for the next refresh() to use.
    void prefetch(const QSet<qint32> &panelPids);
    std::optional<platform::Rect> frame(const QString &itemKey) const;
    void invalidate();

    // Pairs items with buttons. lxqt-panel gives each button the item's tooltip
    // title, or its Title when that is empty, as the description; xfce4-panel's
    // buttons carry no text, so there the order decides: `knownIds` is the
    // panel's remembered item order (ids), which is the order of its buttons.
    static Match match(
        const QList<SniItem> &items, const QList<Button> &buttons, const std::optional<QStringList> &knownIds);

    // xfce4-panel's remembered item order from its settings (`GetAllProperties`
    // of channel "xfce4-panel" under "/plugins"): the one "known-items" list, else absent.
    static std::optional<QStringList> knownItemsFrom(const QDBusMessage &reply);

Q_SIGNALS:
    // The panel's tree reported that its buttons came, went or moved.
    void changed();

private Q_SLOTS:
    void onTreeEvent(const QDBusMessage &event);

private:
    struct Walk {
        std::optional<QList<Button>> buttons;
        std::optional<QStringList> known;
        bool retry = false; // out of time, or the panel not on the bus yet
    };
    Walk readTree(const QSet<qint32> &panelPids);
    bool connectBus(const QDeadlineTimer &deadline);
    // `known` receives the call for xfce4-panel's remembered order when the panel is xfce4-panel.
    std::optional<QList<Button>> walk(const QSet<qint32> &panelPids, const QDeadlineTimer &deadline,
        std::optional<QDBusPendingCall> *known, bool *retry);
    void endWithPass();
    void askAgainLater(int attempt);

    QDBusConnection m_session;
    QDBusConnection m_a11y;
    QString m_connectionName;
    bool m_looked = false; // the bus was looked for since the last change
    bool m_current = false;
    quint64 m_generation = 0;
    QSet<QString> m_treeServices; // the bus names the last walk went through
    int m_missedWalks = 0; // walks in a row out of time or without the panel
    int m_incompleteWalks = 0; // walks in a row that left items unaccounted for
    QHash<QString, platform::Rect> m_frames;
    std::optional<Walk> m_prefetched;
    // A panel that has not caught up with a new item yet sends nothing when it
    // has (unless someone registered for its tree's events): after a walk that
    // came too early, the items are told to look again a few times, further apart.
    QTimer *m_askAgain = nullptr;
    static constexpr int askAgainFirstMs = 200;
    static constexpr int askAgainTimes = 5;
};
