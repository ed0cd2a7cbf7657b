#pragma once

#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

class XConnection;
class SniHost;
class XEmbedTray;
class PanelFrames;
class TrayElement;
struct SniItem;

// The accessibility seam served by the desktop's trays: every application with
// StatusNotifierItems or XEmbed icons has a bar of its items.
class TrayAccessibility : public QObject, public platform::Accessibility {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 250;

    // `x` may be null (no display); `bus` may be disconnected.
    TrayAccessibility(XConnection *x, const QDBusConnection &bus, QObject *parent = nullptr);
    ~TrayAccessibility() override;

    bool isProcessTrusted() override;
    void requestTrust() override;
    platform::ElementRef createApplication(qint32 pid) override;
    platform::ElementRef createSystemWide() override;
    std::optional<platform::AXValue> copyAttributeValue(
        const platform::ElementRef &element, const QString &attribute) override;
    bool performAction(const platform::ElementRef &element, const QString &action) override;
    void addItemsObserver(std::function<void()> handler) override;

    // Fills the mirrors now rather than at the first read.
    void start();
    // Runs an action with this program's covers over a root point lifted; a
    // click on a covered XEmbed icon goes through it.
    using CoverLifter = std::function<void(const platform::Point &, const std::function<void()> &)>;
    void setCoverLifter(CoverLifter lifter) { m_liftCovers = std::move(lifter); }
    // The processes that own tray items now.
    QSet<qint32> trayOwners();

    SniHost *sniHost() const { return m_sni; }

    // What requestTrust() would tell the user; empty when nothing is missing.
    QString missingMessage() const;

Q_SIGNALS:
    void trayOwnersChanged(const QSet<qint32> &pids);

private:
    struct Index;
    const Index &index();
    void invalidate();
    struct Dock {
        xcb_window_t window;
        qint32 pid; // 0: none given
        bool firstTypeIsDock;
    };
    QList<Dock> readDocks();
    QSet<qint32> panelPids(const QList<Dock> &docks);
    std::optional<platform::Point> barPosition(qint32 pid);
    std::optional<platform::Rect> itemFrame(const TrayElement &e);
    QSet<qint32> sniPanelPids() const;
    bool pressSni(const TrayElement &e, bool menu);
    QPoint pressPoint(const TrayElement &e, const SniItem &item);
    QPoint menuPoint(const QPoint &itemPoint);
    bool callItem(const SniItem &item, const QString &method, const QPoint &at);
    bool clickWindow(xcb_window_t window, quint8 button);
    std::optional<platform::Point> pointer();

    XConnection *m_x;
    QDBusConnection m_bus;
    SniHost *m_sni = nullptr;
    XEmbedTray *m_xembed = nullptr;
    PanelFrames *m_frames = nullptr;
    std::unique_ptr<Index> m_index;
    QSet<qint32> m_owners;
    bool m_ownersScheduled = false;
    // Panels lay their icons out over a few frames after a change: observers
    // hear of a burst once, when it has been quiet for a moment.
    static constexpr int itemsSettleMs = 150;
    QTimer *m_itemsSettled = nullptr;
    std::vector<std::function<void()>> m_itemsObservers;
    CoverLifter m_liftCovers;
    bool m_primed = false; // the first index has been asked for
    // A press repeated within this, of the same item at the same point, is the
    // echo of a synthetic click (see pressSni) and is not sent again.
    static constexpr int echoWindowMs = 400;
    struct LastPress {
        QString key;
        bool menu = false;
        QPoint at;
        QElapsedTimer clock;
    } m_lastPress;
    QString m_failedPress; // the item whose press failed in this turn of the loop
};
