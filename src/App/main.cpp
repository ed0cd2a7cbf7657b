#include "App/AppDelegate.h"
#include "App/LumarchNote.h" // the mark other instances know this program by
#include "LumarchView/LumarchView.h"

#include "platform/freedesktop/FreedesktopPlatform.h"
#include "platform/freedesktop/linux/LinuxProcess.h"
#include "platform/wayland/WaylandModule.h" // no Wayland code of its own: the module's calls

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

#ifdef LUMARCH_WAYLAND
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

constexpr char usage[] = R"(Usage: lumarch [MODE]

One icon in the desktop panel; a click opens a popover with the running
applications and the other applications' tray items. Started without a mode,
it ends any other Lumarch of this user on this display and stays in the panel.

Modes:
  --self-test    run the built-in checks, print one line per check and a
                 summary, exit 0 or 1; works without a display
  --dump-items   print the tray items it can reach and write them to
                 /tmp/lumarch-items.txt; exit 0
  --diag         start normally, dump the tray items after 2.5 s and exit
  --diag-hide    turn the cover switch on, dump the tray items after 3 s and exit
  --diag-cover   start normally, write the window list to
                 /tmp/lumarch-windows.txt after 3 s, once the covers laid by
                 then are on screen, and exit
  --diag-press   press the first tray item titled "WireGuard" after 2 s, write
                 the window list after 3.5 s and exit
  --help         print this text and exit
  --version      print the version and exit

Settings live in ~/.config/lumarch/defaults.json. See lumarch(1).
)";

#ifdef LUMARCH_WAYLAND
// Where the Wayland module lies: beside the executable in the build tree, in
// LUMARCH_WAYLAND_MODULE_DIR (relative to the executable's folder) once installed.
QStringList waylandModulePaths()
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return {};
    const QString dir = QString::fromLocal8Bit(exe, n).section(QLatin1Char('/'), 0, -2);
    const QString name = QString::fromLatin1(WaylandModule::fileName);
    return {dir + QLatin1Char('/') + name,
        dir + QLatin1Char('/') + QStringLiteral(LUMARCH_WAYLAND_MODULE_DIR) + QLatin1Char('/') + name};
}

// The Wayland module's calls, loaded once; null when it cannot be loaded, with
// the reason in `problem`.
const WaylandModule::Entry *loadWaylandModule(QString *problem)
{
    for (const QString &path : waylandModulePaths()) {
        if (::access(path.toLocal8Bit().constData(), F_OK) != 0)
            continue;
        void *module = ::dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            *problem = QString::fromLocal8Bit(::dlerror());
            return nullptr;
        }
        const auto entry = reinterpret_cast<WaylandModule::EntryFunction>(::dlsym(module, WaylandModule::entryPoint));
        const WaylandModule::Entry *calls = entry ? entry() : nullptr;
        if (!calls || calls->version != WaylandModule::version) {
            *problem = QStringLiteral("%1 is not this build's Wayland backend").arg(path);
            return nullptr;
        }
        return calls;
    }
    *problem = QStringLiteral("%1 not found beside the program nor in %2")
                   .arg(QLatin1String(WaylandModule::fileName), QStringLiteral(LUMARCH_WAYLAND_MODULE_DIR));
    return nullptr;
}
#endif

struct WaylandBackend {
    bool session = false; // a Wayland display is the only one
    const WaylandModule::Entry *calls = nullptr; // null when the module is not loaded
    QString problem; // why it is not, in a Wayland session
};

// The backend: Wayland's where a Wayland display is the only one (and the
// Wayland backend is built), X11 otherwise, also under XWayland. The Wayland
// module is loaded only then.
const WaylandBackend &waylandBackend()
{
    static const WaylandBackend backend = [] {
        WaylandBackend b;
#ifdef LUMARCH_WAYLAND
        b.session = WaylandModule::isWaylandSession();
        if (b.session)
            b.calls = loadWaylandModule(&b.problem);
#endif
        return b;
    }();
    return backend;
}

bool onWayland() { return waylandBackend().calls != nullptr; }

// `oneShot`: a mode that prints what it finds and ends, which reads everything
// at once; an interactive start puts its tray icon up first.
int run(QGuiApplication &app, const QStringList &arguments, bool oneShot = false)
{
    const auto first
        = oneShot ? FreedesktopPlatform::FirstRead::AtConstruction : FreedesktopPlatform::FirstRead::AtFirstLook;
    app.setQuitOnLastWindowClosed(false); // closing the popover must not end the program
    std::unique_ptr<FreedesktopPlatform> x11;
#ifdef LUMARCH_WAYLAND
    const WaylandModule::Entry *module = waylandBackend().calls;
    std::unique_ptr<WaylandModule::Backend, void (*)(WaylandModule::Backend *)> wayland(
        module ? module->create(arguments) : nullptr, module ? module->destroy : nullptr);
    platform::Platform &desktop = wayland ? module->platform(wayland.get())
                                          : (x11 = std::make_unique<FreedesktopPlatform>(arguments, first))->platform();
#else
    platform::Platform &desktop = (x11 = std::make_unique<FreedesktopPlatform>(arguments, first))->platform();
#endif
    platform::install(&desktop);

    auto delegate = std::make_unique<AppDelegate>(&LumarchView::createRootView);
    desktop.application.setTerminationHandler([&delegate] {
        if (delegate)
            delegate->applicationWillTerminate();
    });
    QTimer::singleShot(0, delegate.get(), [&delegate] { delegate->applicationDidFinishLaunching(); });
    const int status = app.exec();
    // The program's own objects go before the platform and the toolkit: the
    // popover with its view, the view's engine (deleted later, so the pending
    // deletions are run here, with no loop left to run them), then the models.
    // Whatever a leak checker finds after that is a leak, not an object still in use.
    delegate.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    AppDelegate::releaseShared();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    platform::install(nullptr);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList arguments = LinuxProcess::argumentsFrom(argc, argv);

    // Before anything else: these start nothing, read no settings and leave a
    // running instance alone.
    if (arguments.contains(QStringLiteral("--help"))) {
        std::fputs(usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (arguments.contains(QStringLiteral("--version"))) {
        std::fputs("lumarch " LUMARCH_VERSION "\n", stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // The popover's views draw in software: a fraction of the memory of a GL context.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");

    // The one-shot modes report what they can reach, with or without a desktop session.
    if (arguments.contains(QStringLiteral("--self-test")) || arguments.contains(QStringLiteral("--dump-items"))) {
        // A platform the user named is tried first; when it cannot start (xcb
        // without a display) Qt goes on down the list instead of aborting.
        QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
        // On Wayland the toolkit connects, so the checks see whether the compositor offers layer-shell.
        if (platforms.trimmed().isEmpty() && onWayland())
            platforms = "wayland;offscreen";
        else if (platforms.trimmed().isEmpty())
            platforms = "offscreen";
        else if (!platforms.split(';').contains("offscreen"))
            platforms += ";offscreen";
        qputenv("QT_QPA_PLATFORM", platforms);
        QGuiApplication app(argc, argv);
        return run(app, arguments, true);
    }

#ifdef LUMARCH_WAYLAND
    if (waylandBackend().session && !onWayland()) {
        std::fprintf(stderr, "lumarch: cannot load the Wayland backend: %s\n",
            waylandBackend().problem.toLocal8Bit().constData());
        return 1;
    }
    if (onWayland()) {
        // The popover, the covers and the menus are layer surfaces of our own
        // making: Qt must give those windows no shell role of its own.
        qputenv("QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT", "1");
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "wayland");
        if (qgetenv("QT_QPA_PLATFORM").startsWith("wayland")) {
            const QString problem = waylandBackend().calls->displayProblem();
            if (!problem.isEmpty()) {
                std::fprintf(stderr, "lumarch: %s\n", problem.toLocal8Bit().constData());
                return 1;
            }
        }
        QApplication app(argc, argv);
        return run(app, arguments);
    }
#endif

    // The desktop services speak X11, and the popover and the covers are placed
    // in X root coordinates, so the toolkit runs on X too unless the user chose.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // The tray icon needs a display; without one Qt would abort with a long message.
    if (qgetenv("QT_QPA_PLATFORM").startsWith("xcb")) {
        if (const auto problem = FreedesktopPlatform::displayProblem()) {
            std::fprintf(stderr, "lumarch: %s\n", problem->toLocal8Bit().constData());
            return 1;
        }
    }
    QApplication app(argc, argv);
    return run(app, arguments);
}
