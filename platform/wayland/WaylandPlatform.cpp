#include "WaylandPlatform.h"

#include "AtomicFiles.h"
#include "BarAccessibility.h"
#include "InstalledCopy.h"
#include "JsonDefaults.h"
#include "LayerCover.h"
#include "LayerMenus.h"
#include "LayerStatusBar.h"
#include "LayerWindow.h"
#include "LinuxProcess.h"
#include "ProcessInfo.h"
#include "QtApplication.h"
#include "QtMainQueue.h"
#include "SessionExit.h"
#include "SniHost.h"
#include "SwayMirror.h"
#include "SwayWindowServer.h"
#include "SwayWorkspace.h"
#include "SysLog.h"
#include "ThemeImages.h"
#include "TrayPresence.h"
#include "XdgLoginService.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <wayland-client-core.h>

#include <cmath>

namespace {
QRect toQRect(const platform::Rect &r)
{
    const int left = int(std::floor(r.minX())), top = int(std::floor(r.minY()));
    return QRect(left, top, int(std::ceil(r.maxX())) - left, int(std::ceil(r.maxY())) - top);
}
platform::Rect fromQRect(const QRect &r) { return platform::Rect(r.x(), r.y(), r.width(), r.height()); }
} // namespace

WaylandPlatform::WaylandPlatform(QStringList arguments)
{
    m_sway = std::make_unique<SwayMirror>();
    m_process
        = std::make_unique<LinuxProcess>(std::move(arguments), [] { return InstalledCopy::running().has_value(); });
    m_log = std::make_unique<SysLog>();
    m_mainQueue = std::make_unique<QtMainQueue>();
    m_defaults = std::make_unique<JsonDefaults>();
    m_files = std::make_unique<AtomicFiles>();
    m_application = std::make_unique<QtApplication>();
    auto *workspace = new SwayWorkspace(m_sway.get());
    m_workspace.reset(workspace);
    SwayMirror *sway = m_sway.get();
    m_bar = new BarAccessibility(
        QDBusConnection::sessionBus(), [sway] { return sway->barStrip(); }, [] { return LayerWindow::available(); });
    m_accessibility.reset(m_bar);
    QObject::connect(m_bar, &BarAccessibility::trayOwnersChanged, workspace, &SwayWorkspace::setTrayOwners);
    // One bounded batch now, so the first read of the applications (the one-shot
    // modes read at once) already knows which processes own tray items.
    m_bar->start();
    m_images = std::make_unique<ThemeImages>();

    m_layerBar = new LayerStatusBar([this] { return ownItemFrame(); }, [this] { return fallbackAnchor(); });
    m_statusBar.reset(m_layerBar);
    // A tray menu opened from the popover closes it, as the menu taking the focus does on X11.
    LayerMenus::install([bar = m_layerBar] { bar->closePopovers(); });

    auto *windows = new SwayWindowServer(sway);
    m_windows.reset(windows);
    windows->setCoverFactory([](const platform::Rect &rect, int level) -> platform::CoverWindowRef {
        if (!LayerWindow::available())
            return nullptr;
        return std::make_shared<LayerCover>(toQRect(rect), level);
    });
    windows->setOwnSurfaces([bar = m_layerBar] {
        QList<SwayWindowServer::Surface> list;
        // Named as the window list names every other process's windows.
        const QString owner = ProcessInfo::programName(qint32(QCoreApplication::applicationPid())).value_or(QString());
        if (const auto popover = bar->shownPopover())
            list.append({101, fromQRect(*popover), owner});
        const auto covers = LayerCover::shown();
        for (auto it = covers.crbegin(); it != covers.crend(); ++it)
            list.append({(*it)->level(), fromQRect((*it)->rect()), owner});
        return list;
    });
    // The bar is the process that hosts the tray (waybar owns the watcher).
    windows->setBarOwner([bar = m_bar]() -> QString {
        const qint32 pid = bar->sniHost()->watcherPid();
        return pid > 0 ? ProcessInfo::programName(pid).value_or(QString()) : QString();
    });
    // The status item shows itself once a tray is there; until then the user is
    // told why it is missing. There is no XEmbed tray here: only the watcher counts.
    m_trayPresence = std::make_unique<TrayPresence>(nullptr);
    m_login = std::make_unique<XdgLoginService>();

    m_exit = std::make_unique<SessionExit>(QDBusConnection::sessionBus());
    m_platform.reset(new platform::Platform{*m_workspace, *m_accessibility, *m_defaults, *m_images, *m_windows,
        *m_statusBar, *m_login, *m_log, *m_process, *m_mainQueue, *m_files, *m_application});
}

WaylandPlatform::~WaylandPlatform() = default;

std::optional<QString> WaylandPlatform::displayProblem()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return QStringLiteral("cannot reach the Wayland display %1 to show the tray icon on")
            .arg(qEnvironmentVariable("WAYLAND_DISPLAY"));
    wl_display_disconnect(display);
    return std::nullopt;
}

std::optional<QRect> WaylandPlatform::ownItemFrame()
{
    if (const auto frame = m_bar->ownItemFrame())
        return toQRect(*frame);
    return std::nullopt;
}

std::optional<QRect> WaylandPlatform::fallbackAnchor()
{
    const auto strip = m_sway->barStrip();
    if (!strip)
        return std::nullopt;
    const QRect r = toQRect(*strip);
    return QRect(r.right(), r.top(), 1, r.height());
}
