#include "FreedesktopPlatform.h"

#include "AtomicFiles.h"
#include "HeapTrim.h"
#include "InstalledCopy.h"
#include "JsonDefaults.h"
#include "LinuxProcess.h"
#include "QtApplication.h"
#include "QtMainQueue.h"
#include "QtStatusBar.h"
#include "SessionExit.h"
#include "SysLog.h"
#include "ThemeImages.h"
#include "TrayAccessibility.h"
#include "TrayPresence.h"
#include "XConnection.h"
#include "XWindowServer.h"
#include "XWorkspace.h"
#include "XdgLoginService.h"

#include <xcb/xcb.h>

FreedesktopPlatform::FreedesktopPlatform(QStringList arguments, FirstRead first)
{
    XConnection::installLostDisplayFilter();
    m_process
        = std::make_unique<LinuxProcess>(std::move(arguments), [] { return InstalledCopy::running().has_value(); });
    m_log = std::make_unique<SysLog>();
    m_mainQueue = std::make_unique<QtMainQueue>();
    m_defaults = std::make_unique<JsonDefaults>();
    m_files = std::make_unique<AtomicFiles>();
    m_application = std::make_unique<QtApplication>();
    auto *workspace = new XWorkspace(XConnection::instance(), XWorkspace::FirstRead::AtStart);
    m_workspace.reset(workspace);
    auto *tray = new TrayAccessibility(XConnection::instance(), QDBusConnection::sessionBus());
    m_accessibility.reset(tray);
    QObject::connect(tray, &TrayAccessibility::trayOwnersChanged, workspace, &XWorkspace::setTrayOwners);
    // Start-up's first batch of X reads, all of it within one deadline however
    // many reads make it up; after it nothing waits for the X server. The tray
    // comes first, so the first read of the applications already knows which
    // processes own tray items and is not made again when they are told.
    workspace->setBeforeFirstRead([tray] {
        tray->start();
        // The first refresh of the models follows in this turn of the loop and
        // leaves megabytes free in the middle of the heap: handed back once it is done.
        HeapTrim::soon();
    });
    if (first == FirstRead::AtConstruction)
        workspace->start();
    m_images = std::make_unique<ThemeImages>();
    auto *windows = new XWindowServer(XConnection::instance());
    m_windows.reset(windows);
    tray->setCoverLifter([windows](const platform::Point &at) { return windows->liftCoversAt(at); });
    m_statusBar = std::make_unique<QtStatusBar>();
    // The status item shows itself once a tray is there; until then the user is told why it is missing.
    m_trayPresence = std::make_unique<TrayPresence>(XConnection::instance());
    m_login = std::make_unique<XdgLoginService>();

    m_exit = std::make_unique<SessionExit>(QDBusConnection::sessionBus());
    m_platform.reset(new platform::Platform{*m_workspace, *m_accessibility, *m_defaults, *m_images, *m_windows,
        *m_statusBar, *m_login, *m_log, *m_process, *m_mainQueue, *m_files, *m_application});
}

// Defined here, where TrayPresence and SessionExit are complete types; the header only declares
// them, and unique_ptr cannot delete an incomplete type.
FreedesktopPlatform::~FreedesktopPlatform() = default;

std::optional<QString> FreedesktopPlatform::displayProblem()
{
    // True for an unset and for an empty variable alike.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display to show the tray icon on (DISPLAY is not set)");
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const int error = xcb_connection_has_error(connection);
    // xcb_connect never returns null: a failed connection is an object too and must be released,
    // after its error has been read.
    xcb_disconnect(connection);
    if (error)
        return QStringLiteral("cannot reach the X display %1 to show the tray icon on")
            .arg(qEnvironmentVariable("DISPLAY"));
    return std::nullopt;
}
