#pragma once

#include "SniItem.h"

#include "platform/Geometry.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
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
//
// Walks do not wait for the panel: the frames of the last walk stand until the
// next one is in, which changed() announces. Only the first walk is waited for,
// within its budget, so that the first enumeration has frames.
class PanelFrames : public QObject {
    Q_OBJECT

public:
    // The whole first walk shares this budget, waited for at start-up: a panel
    // that stops answering costs one bounded pause. A healthy panel answers a
    // walk in a few milliseconds; the budget stays below the items' own call
    // timeout, so a walk that overlaps their first batch never outlasts it.
    static constexpr int walkBudgetMs = 200;
    // Later walks wait for nobody: a panel busy for a moment gets longer.
    static constexpr int laterWalkBudgetMs = 1000;

    // A push button in the panel's tree.
    struct Button {
        QString name; // the accessible name
        QString description; // the accessible description (Qt gives the tooltip)
        QString container; // the parent node, "bus:path"
        platform::Rect frame;
        bool showing = false;
        friend bool operator==(const Button &, const Button &) = default;
    };

    // A panel window as X has it: device pixels.
    struct PanelWindow {
        quint32 window = 0;
        platform::Rect frame;
    };
    // Where an item's button is: device pixels, and the panel window that holds it.
    struct Placement {
        platform::Rect frame;
        quint32 bar = 0;
    };

    struct Match {
        QHash<QString, platform::Rect> frames; // by SniItem::key(), as the panel's tree gives them
        // Every item the panel can show was accounted for: matched, hidden or
        // indistinguishable from another. An incomplete match is not kept.
        bool complete = false;
    };

    explicit PanelFrames(const QDBusConnection &session, QObject *parent = nullptr);
    ~PanelFrames() override;

    // What an item is in the panel's tree: a push button (lxqt-panel,
    // xfce4-panel), or a panel that holds nothing but an icon (waybar).
    enum class ItemShape { PushButton, IconPanel };
    void setItemShape(ItemShape shape) { m_shape = shape; }

    // True while the last walk still stands.
    bool isCurrent() const { return m_current; }
    // Pairs the buttons of the last walk of the tree of the panel whose
    // processes are `panelPids` with `items`; `panels` are that panel's
    // windows, which place the buttons in device pixels. Without a walk that
    // is not used yet, starts one and leaves the frames as they are.
    void refresh(const QList<SniItem> &items, const QSet<qint32> &panelPids, const QList<PanelWindow> &panels);
    // Walks the tree now, while other calls are in flight, for the next refresh() to use;
    // the first walk is waited for here, later ones are started.
    void prefetch(const QSet<qint32> &panelPids);
    // A walk under way.
    bool isWalking() const { return m_walk; }
    // Whether the accessibility bus was joined (by the first walk only).
    bool joinedAccessibilityBus() const { return m_a11y.isConnected(); }
    bool joiningAccessibilityBus() const { return m_joining; }
    // The first walk's budget, which refreshes wait within, is spent.
    bool startBudgetSpent() const { return m_walkedOnce && m_awaitUntil.hasExpired(); }
    std::optional<Placement> placement(const QString &itemKey) const;
    // Where the trees of plugs embedded in the panel start, as their X windows
    // name them ("bus:path"); asked for on each walk.
    using PlugPaths = std::function<QList<QByteArray>()>;
    void setPlugPaths(PlugPaths lookup) { m_plugPaths = std::move(lookup); }
    // A plug's "bus:path" as a node of the tree; absent when it is not one.
    static std::optional<std::pair<QString, QString>> plugRef(const QByteArray &id);

    // The factor from the panel's tree to X device pixels: a toolkit scaled up
    // (GDK_SCALE, QT_SCALE_FACTOR) reports logical extents. Taken from the panel's
    // own windows, each as its tree and as X gives it; absent when no window pairs
    // up, or when the pairs disagree.
    static std::optional<double> scaleRatio(const QList<platform::Rect> &treeWindows, const QList<PanelWindow> &panels);
    // A button's frame in device pixels and the panel window that holds it (the one
    // whose frame holds the whole button); absent when none does.
    static std::optional<Placement> place(
        const platform::Rect &treeFrame, double ratio, const QList<PanelWindow> &panels);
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

    // After a walk that came too early (`missed`: out of time or without the
    // panel; else with items the panel does not show yet), `lagMs` after the
    // first such walk in a row and as its `attempt`-th: whether the next pass
    // walks again, and when to have the items read again without one. The
    // limit is a time, not a count: a caller that reads often would use up
    // any count before a slow panel has caught up.
    struct Retry {
        bool nextPass = false;
        std::optional<int> askAgainMs;
    };
    static Retry retryAfter(qint64 lagMs, int attempt, bool missed);
    // The frames after a walk that did not account for every item: those it
    // placed, and for each of `items` it left unplaced the one it had `before`.
    static QHash<QString, Placement> keepMissed(
        const QHash<QString, Placement> &placed, const QHash<QString, Placement> &before, const QList<SniItem> &items);
    // How long after the first early walk the panel is given to catch up; then
    // only a change of the tray has it walked again.
    static constexpr int retryWindowMs = 30000;

    // What one walk found.
    struct Walk {
        std::optional<QList<Button>> buttons;
        QList<platform::Rect> windows; // the panel's top-level windows, as its tree gives them
        std::optional<QStringList> known;
        bool retry = false; // out of time, or the panel not on the bus yet
        QSet<QString> services; // the bus names the walk went through
        friend bool operator==(const Walk &, const Walk &) = default;
    };

Q_SIGNALS:
    // The panel's tree reported that its buttons came, went or moved, or a
    // walk has come in that differs from the last: the frames are to be read again.
    void changed();

private Q_SLOTS:
    void onTreeEvent(const QDBusMessage &event);

private:
    class Walker;
    void startWalk(const QSet<qint32> &panelPids);
    void onWalkDone(Walker *walk, const Walk &result);
    // Takes the accessibility bus whose address is in `addressReply`.
    bool connectTo(const QDBusMessage &addressReply);
    // The address in a launcher's GetAddress reply, when it is one we take.
    static std::optional<QString> busAddress(const QDBusMessage &addressReply);
    void subscribe();
    // Joins a bus that came after the first walk, off the main thread.
    void joinInBackground();
    void endWithPass();
    void retryLater(bool missed);

    QDBusConnection m_session;
    QDBusConnection m_a11y;
    ItemShape m_shape = ItemShape::PushButton;
    QString m_connectionName;
    bool m_looked = false; // the accessibility bus was looked for since the tray last changed
    bool m_joining = false; // a later bus is being joined in the background
    bool m_current = false;
    quint64 m_generation = 0;
    QSet<QString> m_treeServices; // the bus names the last walk went through
    int m_earlyWalks = 0; // walks in a row out of time, without the panel, or with items unaccounted for
    QElapsedTimer m_earlySince; // since the first of them
    QHash<QString, Placement> m_frames;
    PlugPaths m_plugPaths;
    Walker *m_walk = nullptr; // the walk under way
    QSet<qint32> m_walkPids; // the panel it walks
    bool m_walkedOnce = false;
    bool m_walkAwaited = false; // the walk under way is the first, which a refresh waits for
    QDeadlineTimer m_awaitUntil; // the first walk's budget
    bool m_walkStale = false; // the tray changed while it was under way
    int m_staleWalks = 0; // walks in a row redone for that
    static constexpr int maxStaleWalks = 3;
    bool m_applying = false; // inside refresh(), which takes a walk that comes in
    std::optional<Walk> m_fresh; // a walk in and not used yet
    std::optional<Walk> m_applied; // the last walk refresh() used
    bool m_appliedShort = false; // and it did not account for every item
    // A panel that has not caught up with a new item yet sends nothing when it
    // has (unless someone registered for its tree's events): after a walk that
    // came too early, the items are told to look again, further apart each time.
    QTimer *m_askAgain = nullptr;
    static constexpr int askAgainFirstMs = 200;
    static constexpr int askAgainMostMs = 3200;
    // A walk that ran out of time cost a whole budget: the next pass repeats
    // it only this soon after the first miss, later ones wait for the timer.
    static constexpr int quickRetryMs = 1000;
};
