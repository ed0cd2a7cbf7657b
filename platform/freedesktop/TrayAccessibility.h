#pragma once

#include "PanelFrames.h"
#include "XDocks.h"
#include "XTestClick.h"

#include "Common/Throttle.h"
#include "platform/Accessibility.h"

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

#include <xcb/xcb.h>

class XConnection;
class PixelFrames;
class SniHost;
class SniPress;
class XEmbedTray;
class XPanelWindows;
class TrayElement;
struct SniItem;

// The accessibility seam served by the desktop's trays: every application with
// StatusNotifierItems or XEmbed icons has a bar of its items. The items come
// from the rooms of their protocols (sni/ and x11/), their frames from the
// panel's tree (atspi/) or X; this class puts them together.
class TrayAccessibility : public QObject, public platform::Accessibility {
    Q_OBJECT

public:
    // `x` may be null (no display); `bus` may be disconnected.
    TrayAccessibility(XConnection *x, const QDBusConnection &bus, QObject *parent = nullptr);
    ~TrayAccessibility() override;

    bool isProcessTrusted() override;
    void requestTrust() override;
    platform::ElementRef createApplication(qint32 pid) override;
    platform::ElementRef createSystemWide() override;
    std::optional<platform::AXValue> copyAttributeValue(
        const platform::ElementRef &element, const QString &attribute) override;
    // A StatusNotifierItem's press succeeds once it is sent, and fails only
    // when the item has gone or there is no bus: its answer comes later, and
    // the ways of pressing it that follow a refusal are SniPress's to try.
    bool performAction(const platform::ElementRef &element, const QString &action) override;
    void addItemsObserver(std::function<void()> handler) override;
    void whenSettled(int timeoutMs, std::function<void()> done) override;

    // Fills the mirrors now rather than at the first read.
    void start();
    using CoverLifter = XTestClick::CoverLifter;
    void setCoverLifter(CoverLifter lifter) { m_click->setCoverLifter(std::move(lifter)); }
    // The processes that own tray items now.
    QSet<qint32> trayOwners();

    SniHost *sniHost() const { return m_sni; }
    SniPress *sniPress() const { return m_sniPress; }

    // What requestTrust() would tell the user; empty when nothing is missing.
    QString missingMessage() const;

Q_SIGNALS:
    void trayOwnersChanged(const QSet<qint32> &pids);

private:
    struct Index;
    const Index &index();
    void invalidate();
    void itemsChanged();
    void tellItemsObservers();
    QSet<qint32> panelPids(const QList<XDocks::Dock> &docks);
    std::optional<platform::Point> barPosition(qint32 pid);
    std::optional<platform::Rect> itemFrame(const TrayElement &e);
    // The panel window that holds the item: for an XEmbed icon the window it is
    // embedded in, for an SNI item the panel window that holds its button.
    std::optional<xcb_window_t> itemBar(const TrayElement &e);
    // Where the panel shows an SNI item, current as of the panel's last walk.
    struct SniPlacement {
        platform::Rect frame;
        xcb_window_t bar = XCB_WINDOW_NONE;
        platform::Rect strip; // where `bar` is none: the screen's edge that holds it
    };
    std::optional<SniPlacement> sniPlacement(const TrayElement &e);
    std::optional<platform::Rect> barFrame(const TrayElement &e);
    QSet<qint32> sniPanelPids() const;
    // The dock windows of the panel that serves the watcher.
    QList<xcb_window_t> sniPanelWindows(const QList<XDocks::Dock> &docks) const;
    bool pressSni(const TrayElement &e, bool menu);
    // The item's middle; absent where the press goes where the pointer is.
    std::optional<QPoint> pressPoint(const TrayElement &e, const SniItem &item);
    bool clickWindow(xcb_window_t window, quint8 button);

    // The attributes of each kind of element.
    std::optional<platform::AXValue> applicationAttribute(const TrayElement &e, const QString &attribute);
    std::optional<platform::AXValue> barAttribute(const TrayElement &e, const QString &attribute);
    std::optional<platform::AXValue> sniAttribute(const TrayElement &e, const QString &attribute);
    std::optional<platform::AXValue> xembedAttribute(const TrayElement &e, const QString &attribute);
    std::optional<platform::AXValue> panelAttribute(const TrayElement &e, const QString &attribute);
    // Position, size and window: alike for items of either protocol.
    std::optional<platform::AXValue> itemPlaceAttribute(const TrayElement &e, const QString &attribute);

    XConnection *m_x;
    QDBusConnection m_bus;
    SniHost *m_sni = nullptr;
    SniPress *m_sniPress = nullptr;
    XEmbedTray *m_xembed = nullptr;
    XPanelWindows *m_panelWindows = nullptr;
    XDockMirror *m_docks = nullptr;
    XTestClick *m_click = nullptr;
    PanelFrames *m_frames = nullptr;
    // Where the panel has no accessibility tree: the items' icons found in its pixels.
    PixelFrames *m_pixels = nullptr;
    std::unique_ptr<Index> m_index;
    QSet<qint32> m_owners;
    // The owners are read again at most once in this long: each read that
    // finds a new one makes the workspace look at every process again, and a
    // crowd of items arriving at once would have it do so for each.
    static constexpr int ownersIntervalMs = 50;
    std::unique_ptr<Throttle> m_ownersRead;
    // Panels lay their icons out over a few frames after a change: observers
    // hear of a burst's first change at once and of the rest once, when it has
    // been quiet for a moment.
    static constexpr int itemsSettleMs = 150;
    QTimer *m_itemsSettled = nullptr;
    bool m_itemsFirstScheduled = false;
    bool m_itemsChangedSince = false; // since observers were last told, within the burst
    std::vector<std::function<void()>> m_itemsObservers;
    bool m_primed = false; // the first index has been asked for
};
