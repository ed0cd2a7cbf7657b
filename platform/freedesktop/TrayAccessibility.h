#pragma once

#include "PanelFrames.h"

#include "platform/Accessibility.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

class XConnection;
class SniHost;
class XEmbedTray;
class XPanelWindows;
class TrayElement;
struct SniItem;

// The accessibility seam served by the desktop's trays: every application with
// StatusNotifierItems or XEmbed icons has a bar of its items.
class TrayAccessibility : public QObject, public platform::Accessibility {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 250;
    // A synthetic click on an XEmbed icon: how long the pointer rests on the
    // icon before the press, and after the release before it goes back.
    static constexpr int clickRestMs = 100;
    static constexpr int clickDwellMs = 150;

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
    // Takes this program's covers over a root point off the screen until the
    // returned token is released; a click on a covered XEmbed icon goes
    // through the cover otherwise.
    using CoverLifter = std::function<std::shared_ptr<void>(const platform::Point &)>;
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
    // The panel window that holds the item: for an XEmbed icon the window it is
    // embedded in, for an SNI item the panel window that holds its button.
    std::optional<xcb_window_t> itemBar(const TrayElement &e);
    // Where the panel shows an SNI item, current as of the panel's last walk.
    std::optional<PanelFrames::Placement> sniPlacement(const TrayElement &e);
    QSet<qint32> sniPanelPids() const;
    bool pressSni(const TrayElement &e, bool menu);
    QPoint pressPoint(const TrayElement &e, const SniItem &item);
    QPoint menuPoint(const QPoint &itemPoint);
    bool callItem(const SniItem &item, const QString &method, const QPoint &at);
    bool clickWindow(xcb_window_t window, quint8 button);
    void finishClick(); // the click's next step: press and release, or the pointer's return
    void endClickNow();
    std::optional<platform::Point> pointer();

    XConnection *m_x;
    QDBusConnection m_bus;
    SniHost *m_sni = nullptr;
    XEmbedTray *m_xembed = nullptr;
    XPanelWindows *m_panelWindows = nullptr;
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
    // A synthetic click rests on the icon for a moment, as a person's does:
    // Cinnamon's tray and Qt's icons act on a click only while the pointer is
    // still over the icon when they read it. The pointer goes back and the
    // covers return when the dwell is over.
    struct Click {
        std::optional<platform::Point> returnTo;
        std::shared_ptr<void> lift;
        quint8 button = 1;
        bool pressed = false;
    };
    std::optional<Click> m_click;
    QTimer *m_clickDwell = nullptr;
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
