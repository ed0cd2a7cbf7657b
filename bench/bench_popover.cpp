// The popover: the time from a click on the tray icon to the popover's first
// frame, with the scene built once at setup and reused (in this process,
// offscreen, over the fake platform with the real popover window and views);
// and the resident memory of the program after start-up and after a click on
// its tray icon has opened the popover, beside a bare Qt Quick application
// with a tray icon whose click shows a small window. Both run in one virtual
// desktop (tint2, real tray applications), are clicked through their
// embedded icons with xdotool, and are read from /proc/<pid>/statm.
//
// The bare application is a child run of this executable, chosen by the
// environment variable LUMARCH_BENCH_CHILD=bare. The program is
// $LUMARCH_PROGRAM, else the lumarch beside this executable's folder.

#include "BenchApp.h"

#include "App/AppDelegate.h"
#include "FakePlatform.h"
#include "LumarchView/LumarchView.h"
#include "RealPopoverBar.h"
#include "VirtualSession.h"
#include "platform/freedesktop/qt/QtPopover.h"
#include "platform/freedesktop/qt/ThemeImages.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

long residentKiB(qint64 pid)
{
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

QApplication &application() { return benchApplication(); }

// The anonymous part of the resident set (heap, stacks, the scene's buffers),
// which the size of the executable does not sway.
long anonymousKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Waits for the window's next frame, at most two seconds.
bool waitForFrame(QQuickWindow *window)
{
    QEventLoop loop;
    bool drawn = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, &loop, [&] {
        drawn = true;
        loop.quit();
    });
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    return drawn;
}

// A desktop of 12 regular and 20 background applications and 10 tray items,
// the program launched on it with the real popover and the theme's images.
struct LumarchScene {
    FakePlatform fake;
    ThemeImages images;
    RealPopoverBar bar;
    platform::Platform platform{fake.workspace, fake.accessibility, fake.defaults, images, fake.windows, bar,
        fake.login, fake.log, fake.process, fake.mainQueue, fake.files, fake.application};
    std::unique_ptr<AppDelegate> delegate;

    LumarchScene()
    {
        platform::install(&platform);
        for (int i = 0; i < 12; ++i)
            fake.workspace.add(100 + i, QStringLiteral("Application %1").arg(i));
        static const char *const titles[] = {"Wi-Fi", "Battery", "Clock", "Volume", "Clipboard"};
        for (int i = 0; i < 20; ++i) {
            const qint32 pid = 300 + i;
            fake.workspace.add(
                pid, QStringLiteral("Agent %1").arg(i), std::nullopt, platform::ActivationPolicy::Accessory);
            if (i < 10)
                fake.accessibility.setBar(pid,
                    {FakeAccessibility::makeItem(
                        QString::fromLatin1(titles[i % 5]), platform::Rect(600 + i * 24, 0, 24, 24))});
        }
        delegate = std::make_unique<AppDelegate>(&LumarchView::createRootView);
        delegate->applicationDidFinishLaunching();
    }
    ~LumarchScene()
    {
        delegate.reset();
        bar.popover.reset();
        platform::install(&fake.platform());
    }
    QQuickWindow *window() const { return bar.popover->window(); }
};

void PopoverClickToFirstFrame(benchmark::State &state)
{
    application();
    LumarchScene scene;
    if (!scene.bar.item || !scene.bar.popover) {
        state.SkipWithError("the status item or its popover was not made");
        return;
    }
    // The first opening builds the view and makes the window's surface; it is reported apart.
    QElapsedTimer first;
    first.start();
    scene.bar.item->click();
    if (!scene.bar.popover->contentView() || !scene.window()) {
        state.SkipWithError("the first click did not build the popover");
        return;
    }
    if (!waitForFrame(scene.window())) {
        state.SkipWithError("no first frame within 2 s");
        return;
    }
    state.counters["first_open_ms"] = double(first.nsecsElapsed()) / 1e6;
    scene.bar.item->click();
    QCoreApplication::processEvents();

    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        scene.bar.item->click();
        const bool drawn = waitForFrame(scene.window());
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (!drawn) {
            state.SkipWithError("no frame within 2 s");
            break;
        }
        state.PauseTiming();
        scene.bar.item->click(); // closes it
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(PopoverClickToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// --- resident memory in a virtual desktop ----------------------------------

const char *bareQml = R"(
import QtQuick
Rectangle {
    width: 320; height: 300
    color: "#eeeeee"
    Text { anchors.centerIn: parent; text: "Bare" }
})";

// A bare Qt Quick application with a tray icon: a click on the icon shows a
// frameless window with a small scene, as the program's popover is shown.
int runBare()
{
    static int argc = 1;
    static char name[] = "lumarch-bench-bare";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QSystemTrayIcon tray;
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::gray);
    tray.setIcon(QIcon(pixmap));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(bareQml, QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    QQuickWindow window;
    window.setFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    window.setTitle(QStringLiteral("Bare"));
    window.resize(320, 300);
    if (root)
        root->setParentItem(window.contentItem());
    QObject::connect(&tray, &QSystemTrayIcon::activated, &window, [&](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            window.setPosition(QCursor::pos().x() - 160, 30);
            window.show();
            window.requestActivate();
        }
    });
    tray.show();
    const int status = app.exec();
    delete root;
    return status;
}

// A child run is a benchmark registered only in the child, so that it runs
// after every static initialiser (the QML resources among them), and ends the
// process before the runner prints anything.
void childRun(benchmark::State &state)
{
    const int status = qgetenv("LUMARCH_BENCH_CHILD") == "bare" ? runBare() : 2;
    std::fflush(stdout);
    _exit(status);
    for (auto _ : state) { }
}
const bool childRegistered = [] {
    if (qEnvironmentVariableIsEmpty("LUMARCH_BENCH_CHILD"))
        return false;
    benchmark::RegisterBenchmark("lumarchChildRun", childRun);
    return true;
}();

QString xdotool(const QProcessEnvironment &environment, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForFinished(3000))
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

struct Window {
    int x = 0, y = 0, width = 0, height = 0;
    QString name;
};

// The visible windows of `pid`.
QList<Window> windowsOf(const QProcessEnvironment &environment, qint64 pid)
{
    QList<Window> windows;
    const QStringList ids = xdotool(environment,
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)})
                                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &id : ids) {
        Window window;
        const QStringList lines
            = xdotool(environment, {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id}).split('\n');
        for (const QString &line : lines) {
            const QString key = line.section(QLatin1Char('='), 0, 0);
            const int value = line.section(QLatin1Char('='), 1).toInt();
            if (key == QLatin1String("X"))
                window.x = value;
            else if (key == QLatin1String("Y"))
                window.y = value;
            else if (key == QLatin1String("WIDTH"))
                window.width = value;
            else if (key == QLatin1String("HEIGHT"))
                window.height = value;
        }
        window.name = xdotool(environment, {QStringLiteral("getwindowname"), id}).trimmed();
        windows.append(window);
    }
    return windows;
}

std::optional<Window> waitForWindow(const QProcessEnvironment &environment, qint64 pid,
    const std::function<bool(const Window &)> &wanted, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        for (const Window &window : windowsOf(environment, pid)) {
            if (wanted(window))
                return window;
        }
        QThread::msleep(100);
    }
    return std::nullopt;
}

struct Resident {
    double startupMiB = 0, openMiB = 0;
    double startupAnonMiB = 0, openAnonMiB = 0;
};

// Starts the program, waits for its tray icon and lets its start-up settle,
// reads its memory, clicks the icon, waits for the window the click opens,
// lets it draw, reads its memory again, and ends it.
std::optional<Resident> measure(
    const VirtualSession &session, const QString &program, const QProcessEnvironment &environment, QString *error)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    child.start(program, {});
    if (!child.waitForStarted(5000)) {
        *error = QStringLiteral("could not start ") + program;
        return std::nullopt;
    }
    const qint64 pid = child.processId();
    const QProcessEnvironment x = session.processEnvironment();
    const auto end = [&] {
        child.terminate();
        if (!child.waitForFinished(3000)) {
            child.kill();
            child.waitForFinished(3000);
        }
    };
    // The embedded icon: a small window in the panel, not one of the program's
    // covers ("Lumarch cover"), which sit there too.
    const auto icon = waitForWindow(
        x, pid,
        [](const Window &w) {
            return w.width > 0 && w.width <= 64 && w.height <= 64 && w.y < 40
                && !w.name.startsWith(QLatin1String("Lumarch"));
        },
        10000);
    if (!icon) {
        *error = QFileInfo(program).fileName() + QStringLiteral(": no tray icon");
        end();
        return std::nullopt;
    }
    QThread::msleep(1500); // the first enumeration and the tray applications' icons
    Resident resident;
    resident.startupMiB = residentKiB(pid) / 1024.0;
    resident.startupAnonMiB = anonymousKiB(pid) / 1024.0;
    xdotool(x,
        {QStringLiteral("mousemove"), QString::number(icon->x + icon->width / 2),
            QString::number(icon->y + icon->height / 2), QStringLiteral("click"), QStringLiteral("1")});
    const auto opened = waitForWindow(
        x, pid, [](const Window &w) { return w.width >= 200 && w.height >= 100; }, 5000);
    if (!opened) {
        *error = QFileInfo(program).fileName() + QStringLiteral(": the click opened nothing");
        end();
        return std::nullopt;
    }
    QThread::msleep(700); // its first frames
    resident.openMiB = residentKiB(pid) / 1024.0;
    resident.openAnonMiB = anonymousKiB(pid) / 1024.0;
    const bool alive = child.state() == QProcess::Running;
    end();
    if (!alive) {
        *error = QFileInfo(program).fileName() + QStringLiteral(" ended before the reading");
        return std::nullopt;
    }
    return resident;
}

void PopoverResidentMemory(benchmark::State &state)
{
    application();
    const QString program = qEnvironmentVariableIsEmpty("LUMARCH_PROGRAM")
        ? QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lumarch"))
        : qEnvironmentVariable("LUMARCH_PROGRAM");
    if (!QFileInfo(program).isExecutable()) {
        state.SkipWithError("the program is not built (or set LUMARCH_PROGRAM)");
        return;
    }
    VirtualSession session;
    if (!session.start(
            QStringLiteral("tint2"), {QStringLiteral("yad"), QStringLiteral("copyq"), QStringLiteral("xpad")})) {
        state.SkipWithError(("no virtual desktop: " + session.errorString()).toStdString().c_str());
        return;
    }
    QProcessEnvironment environment = session.processEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    QProcessEnvironment bareEnvironment = environment;
    bareEnvironment.insert(QStringLiteral("LUMARCH_BENCH_CHILD"), QStringLiteral("bare"));

    std::optional<Resident> bare, lumarch;
    QString error;
    for (auto _ : state) {
        bare = measure(session, QCoreApplication::applicationFilePath(), bareEnvironment, &error);
        if (bare)
            lumarch = measure(session, program, environment, &error);
    }
    if (!bare || !lumarch) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    state.counters["bare_startup_MiB"] = bare->startupMiB;
    state.counters["bare_open_MiB"] = bare->openMiB;
    state.counters["lumarch_startup_MiB"] = lumarch->startupMiB;
    state.counters["lumarch_open_MiB"] = lumarch->openMiB;
    state.counters["ratio_startup"] = lumarch->startupMiB / bare->startupMiB;
    state.counters["ratio_open"] = lumarch->openMiB / bare->openMiB;
    state.counters["bare_open_anon_MiB"] = bare->openAnonMiB;
    state.counters["lumarch_open_anon_MiB"] = lumarch->openAnonMiB;
    state.counters["ratio_open_anon"] = lumarch->openAnonMiB / bare->openAnonMiB;
}
BENCHMARK(PopoverResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
