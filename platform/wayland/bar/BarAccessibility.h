#pragma once

#include "Common/Throttle.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BarElement;
class PanelFrames;
class QDBusPendingCall;
class QDBusServiceWatcher;
class SniHost;
class SniPress;
struct SniItem;

// The accessibility seam on a Wayland desktop whose bar hosts the tray
// (waybar): every application with StatusNotifierItems has a bar of its
// items. The items come from the SNI host, their frames from the bar's tree
// on the accessibility bus (waybar gives each item a panel, described by the
// item's tooltip title or else its Title, with one icon inside, its extents
// relative to the bar's own surface) placed at the strip the compositor
// keeps for the bar. Presses go to the items themselves: Activate,
// ContextMenu, or their dbusmenu. There is no XEmbed on Wayland.
class BarAccessibility : public QObject, public platform::Accessibility {
    Q_OBJECT

public:
    // Where the bar stands: the strip the compositor keeps for it, logical
    // pixels, y down from the layout's top-left; absent when it is not known.
    using BarStrip = std::function<std::optional<platform::Rect>()>;
    // Whether the compositor offers layer-shell, which the covers and the popover need.
    using LayerShellCheck = std::function<bool()>;

    BarAccessibility(const QDBusConnection &bus, BarStrip strip, LayerShellCheck layerShell, QObject *parent = nullptr);
    ~BarAccessibility() override;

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
    // The processes that own tray items now.
    QSet<qint32> trayOwners();
    // What requestTrust() would tell the user; empty when nothing is missing.
    QString missingMessage();
    static QString missingMessage(bool haveBus, bool haveAccessibilityBus, bool haveLayerShell);

    // Where the bar shows the item (logical pixels, y down); absent when not known.
    std::optional<platform::Rect> itemFrame(const QString &sniKey);
    // Where the bar shows this program's own item: the point the popover opens at
    // (the toolkit tells no click point on Wayland).
    std::optional<platform::Rect> ownItemFrame();

    // The strip moved or changed: the frames are read again, and observers told.
    // A read that finds the strip changed does the same, so this only makes it sooner.
    void barMoved();

    SniHost *sniHost() const { return m_sni; }
    SniPress *sniPress() const { return m_sniPress; }

Q_SIGNALS:
    void trayOwnersChanged(const QSet<qint32> &pids);

private:
    struct Index;
    const Index &index();
    void invalidate();
    QSet<qint32> barPids() const;
    // The last verdict on the accessibility bus, without a wait once the
    // first is in; the first check waits for the one asked at start().
    bool accessibilityBusReachable();
    // Asks the bus daemon whether the accessibility bus is there; the answer
    // comes in later, and observers are told when the verdict changes.
    void askAccessibilityBus();
    void takeAccessibilityVerdict(quint64 serial, const QDBusPendingCall &call);
    std::optional<platform::AXValue> applicationAttribute(const BarElement &e, const QString &attribute);
    std::optional<platform::AXValue> barAttribute(const BarElement &e, const QString &attribute);
    std::optional<platform::AXValue> itemAttribute(const BarElement &e, const QString &attribute);
    std::optional<platform::AXValue> panelAttribute(const BarElement &e, const QString &attribute);
    bool press(const BarElement &e, bool menu);

    QDBusConnection m_bus;
    BarStrip m_strip;
    LayerShellCheck m_layerShell;
    SniHost *m_sni = nullptr;
    SniPress *m_sniPress = nullptr;
    PanelFrames *m_frames = nullptr;
    std::unique_ptr<Index> m_index;
    QSet<qint32> m_owners;
    // Read again at most once in this long, as on X: each new owner has the
    // workspace look at every process again.
    static constexpr int ownersIntervalMs = 50;
    std::unique_ptr<Throttle> m_ownersRead;
    static constexpr int itemsSettleMs = 150;
    QTimer *m_itemsSettled = nullptr;
    std::vector<std::function<void()>> m_itemsObservers;
    bool m_primed = false;
    std::optional<bool> m_a11yBus; // the last verdict; absent until the first
    std::unique_ptr<QDBusPendingCall> m_a11yAsked; // the question under way
    quint64 m_a11ySerial = 0;
    bool m_a11yAskAgain = false; // the name changed owner while it was asked
    QDBusServiceWatcher *m_a11yName = nullptr;
    std::optional<platform::Rect> m_lastStrip; // where the frames were placed
};
