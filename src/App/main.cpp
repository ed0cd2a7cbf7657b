#include "App/AppDelegate.h"
#include "LumarchView/LumarchView.h"

#include "platform/freedesktop/FreedesktopPlatform.h"
#include "platform/freedesktop/linux/LinuxProcess.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int run(QGuiApplication &app, const QStringList &arguments)
{
    app.setQuitOnLastWindowClosed(false); // closing the popover must not end the program
    FreedesktopPlatform desktop(arguments);
    platform::install(&desktop.platform());

    AppDelegate delegate(&LumarchView::createRootView);
    desktop.platform().application.setTerminationHandler([&delegate] { delegate.applicationWillTerminate(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = app.exec();
    platform::install(nullptr);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList arguments = LinuxProcess::argumentsFrom(argc, argv);

    // The popover's views draw in software: a fraction of the memory of a GL context.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");

    // The one-shot modes report what they can reach, with or without a desktop session.
    if (arguments.contains(QStringLiteral("--self-test")) || arguments.contains(QStringLiteral("--dump-items"))) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return run(app, arguments);
    }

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
