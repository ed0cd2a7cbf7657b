// The Wayland rooms in a real headless sway session with waybar: the running
// applications and the actions on them, checked in sway's own tree; CopyQ's
// tray item with a frame that matches the screen, and a press that reaches it.
#include "BarAccessibility.h"
#include "FakePlatform.h"
#include "SelfTest/Dumps.h"
#include "SniHost.h"
#include "SwayMirror.h"
#include "SwayWindowServer.h"
#include "SwayWorkspace.h"
#include "VirtualSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

using platform::ApplicationRef;

namespace {

// sway's own word on a process's windows, asked through swaymsg: not what our mirror believes.
struct SwayFacts {
    int windows = 0;
    // Hidden windows count in `windows` too: one window put in the scratchpad gives windows 1 and
    // inScratchpad 1.
    int inScratchpad = 0;
    bool focused = false;
};

// Walks the tree depth first and adds up in `f`. `scratch` goes down by value, so it marks what
// lies beneath the scratchpad workspace and leaves that workspace's siblings alone.
void collect(const QJsonObject &node, qint64 pid, bool scratch, SwayFacts &f)
{
    if (node.value(QLatin1String("name")).toString() == QLatin1String("__i3_scratch"))
        scratch = true;
    // A node without a pid, such as a workspace, reads as 0 here, so `pid` has to be that of a
    // real process.
    if (node.value(QLatin1String("pid")).toInteger() == pid) {
        ++f.windows;
        f.inScratchpad += scratch;
        f.focused = f.focused || node.value(QLatin1String("focused")).toBool();
    }
    // Sway keeps tiled children in one list and floating ones in the other. Scratchpad windows
    // float, so a walk of "nodes" alone would miss a hidden window.
    for (const char *list : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(QLatin1String(list)).toArray())
            collect(child.toObject(), pid, scratch, f);
    }
}

} // namespace

// One session serves the whole class, and Qt Test runs the slots in the order they are declared.
// That order matters: barComesBackTaller() restarts CopyQ under a new pid and leaves the bar 40
// high, and the slots after it work with that state.
class TestSway : public QObject {
    Q_OBJECT

    VirtualSession m_session;
    // Lent as a plain pointer to the workspace and captured by the tray's strip callback, so it
    // has to outlive both.
    std::unique_ptr<SwayMirror> m_sway;
    std::unique_ptr<SwayWorkspace> m_workspace;
    std::unique_ptr<BarAccessibility> m_tray;
    // Pid of the CopyQ now running; barComesBackTaller() replaces it.
    qint32 m_copyq = 0;

    // Runs swaymsg anew on each call, so a waiting macro that repeats the call sees fresh state.
    // If swaymsg fails the result stays at zero and false, the same as for a process without
    // windows.
    SwayFacts facts(qint64 pid)
    {
        QByteArray out;
        SwayFacts f;
        if (m_session.run(QStringLiteral("swaymsg"),
                {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}, 10000, &out)
            == 0)
            collect(QJsonDocument::fromJson(out).object(), pid, false, f);
        return f;
    }
    // CopyQ's item's frame as the seam gives it.
    std::optional<platform::Rect> copyqFrame()
    {
        // Goes from the application to its extras bar, to the bar's first child, to that child's
        // position and size. A missing step gives nullopt instead of a failure, so the call can be
        // repeated while CopyQ is still registering its item.
        const auto bar
            = m_tray->copyAttributeValue(m_tray->createApplication(m_copyq), platform::Attribute::ExtrasMenuBar);
        const auto children = bar
            ? m_tray->copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children)
            : std::nullopt;
        if (!children || std::get<platform::ElementList>(*children).isEmpty())
            return std::nullopt;
        const auto item = std::get<platform::ElementList>(*children).constFirst();
        const auto p = m_tray->copyAttributeValue(item, platform::Attribute::Position);
        const auto s = m_tray->copyAttributeValue(item, platform::Attribute::Size);
        if (!p || !s)
            return std::nullopt;
        return platform::Rect(std::get<platform::Point>(*p), std::get<platform::Size>(*s));
    }

    // Returns the pid once sway lists exactly one window for it, or 0 after 30 seconds. Waiting
    // for the window and not just the process lets callers rely on the order in which windows
    // opened.
    qint64 startFoot()
    {
        QProcess *foot = m_session.startProcess(QStringLiteral("foot"));
        const qint64 pid = foot->processId();
        if (!VirtualSession::waitFor([&] { return facts(pid).windows == 1; }, 30000))
            return 0;
        return pid;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_session.startWayland({QStringLiteral("copyq")}, true), qPrintable(m_session.errorString()));
        // Has to come before sessionBus() below: Qt opens that connection on first use, from the
        // environment, and keeps it.
        m_session.exportEnvironment();
        m_copyq = qint32(m_session.pidOf(QStringLiteral("copyq")));
        QVERIFY(m_copyq > 0);
        m_sway = std::make_unique<SwayMirror>();
        m_workspace = std::make_unique<SwayWorkspace>(m_sway.get());
        // The strip is passed as a callback and not as a value, so the tray can ask for the
        // current one after the bar has changed height.
        m_tray = std::make_unique<BarAccessibility>(
            QDBusConnection::sessionBus(), [this] { return m_sway->barStrip(); }, [] { return true; });
        // Both connections are made before start(), so a signal that start() leads to is not lost.
        QObject::connect(
            m_tray.get(), &BarAccessibility::trayOwnersChanged, m_workspace.get(), &SwayWorkspace::setTrayOwners);
        QObject::connect(m_sway.get(), &SwayMirror::layoutChanged, m_tray.get(), &BarAccessibility::barMoved);
        m_tray->start();
    }
    void cleanupTestCase()
    {
        // The reverse of the order of creation: the tray and the workspace go before the mirror
        // they use, and the session they all talk to stops last.
        m_tray.reset();
        m_workspace.reset();
        m_sway.reset();
        m_session.stop();
    }

    void applicationsAndActions()
    {
        // The two calls run from left to right, and the first returns only when its window is up.
        // The second foot is therefore the newest window, which the focus check below depends on.
        const qint64 first = startFoot(), second = startFoot();
        QVERIFY(first && second);
        // The mirror may learn of a window later than swaymsg shows it, hence a wait even though
        // startFoot() has already seen the window.
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->runningApplication(qint32(second)), 10000);
        const ApplicationRef a = m_workspace->runningApplication(qint32(first));
        const ApplicationRef b = m_workspace->runningApplication(qint32(second));
        QVERIFY(a && b);
        QCOMPARE(a->activationPolicy(), platform::ActivationPolicy::Regular);
        QVERIFY(a->localizedName().has_value());
        // The newest window has the focus.
        QTRY_VERIFY_WITH_TIMEOUT(b->isActive() && !a->isActive(), 10000);

        // Each action is checked twice: first in sway's own tree, to show that it took effect,
        // then through the workspace, to show that the mirror followed.
        QVERIFY(a->activate());
        QTRY_VERIFY_WITH_TIMEOUT(facts(first).focused, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(a->isActive(), 10000);

        QVERIFY(a->hide());
        // Hiding means a move to the scratchpad. The count is exactly 1 because this foot has a
        // single window.
        QTRY_COMPARE_WITH_TIMEOUT(facts(first).inScratchpad, 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(a->isHidden(), 10000);

        QVERIFY(a->unhide());
        // Leaving the scratchpad is not enough: unhide() must bring the focus back as well.
        QTRY_VERIFY_WITH_TIMEOUT(facts(first).inScratchpad == 0 && facts(first).focused, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!a->isHidden() && a->isActive(), 10000);

        QVERIFY(b->terminate());
        // The window has to go from sway's tree first; the application then has to leave the
        // running list.
        QTRY_COMPARE_WITH_TIMEOUT(facts(second).windows, 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_workspace->runningApplication(qint32(second)), 10000);
        QVERIFY(a->terminate());
        QTRY_VERIFY_WITH_TIMEOUT(!m_workspace->runningApplication(qint32(first)), 10000);
    }

    void copyqItem()
    {
        const qint32 pid = m_copyq;
        // A tray-only application: listed as an accessory, its item in the bar.
        QTRY_VERIFY_WITH_TIMEOUT(m_workspace->runningApplication(pid), 30000);
        QCOMPARE(m_workspace->runningApplication(pid)->activationPolicy(), platform::ActivationPolicy::Accessory);
        const platform::ElementRef app = m_tray->createApplication(pid);
        platform::ElementRef item;
        std::optional<platform::Point> position;
        std::optional<platform::Size> size;
        // The macro evaluates this lambda again on every poll, so bar, item and frame are looked
        // up afresh each time. Item, position and size thus come from the same successful pass.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const auto bar = m_tray->copyAttributeValue(app, platform::Attribute::ExtrasMenuBar);
                const auto children = bar
                    ? m_tray->copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children)
                    : std::nullopt;
                if (!children || std::get<platform::ElementList>(*children).isEmpty())
                    return false;
                item = std::get<platform::ElementList>(*children).constFirst();
                const auto p = m_tray->copyAttributeValue(item, platform::Attribute::Position);
                const auto s = m_tray->copyAttributeValue(item, platform::Attribute::Size);
                // An item can be listed before its frame is known; that counts as not ready and is
                // tried again.
                if (!p || !s)
                    return false;
                position = std::get<platform::Point>(*p);
                size = std::get<platform::Size>(*s);
                return true;
            }(),
            30000);
        // Both optionals are set here: the macro leaves the test on a timeout, and the lambda
        // returns true only after filling them.
        const platform::Rect frame(*position, *size);
        qInfo() << "CopyQ's item" << frame;
        // In the bar's strip, and the size of an item.
        const auto strip = m_sway->barStrip();
        QVERIFY(strip);
        QVERIFY(frame.minY() >= strip->minY() && frame.maxY() <= strip->maxY());
        QVERIFY(frame.width >= 16 && frame.width <= 64);
        const auto window = m_tray->copyAttributeValue(item, platform::Attribute::Window);
        QVERIFY(window);

        // The screen: every pixel of the bar that differs from the bar's (or the tray
        // module's) background in its column lies in the item's frame, and the frame holds the icon.
        const QString shot = m_session.dir() + QStringLiteral("/bar.png");
        QVERIFY(m_session.screenshot(shot));
        const QImage image(shot);
        QVERIFY(!image.isNull());
        // The strip's top row is the reference for the background, so the scan starts one row
        // below it. For a strip from 0 to 34 it covers rows 1 to 29.
        int inside = 0, outside = 0;
        // The bar's bottom rows are its border.
        for (int y = int(strip->minY()) + 1; y < int(strip->maxY()) - 4; ++y) {
            for (int x = int(strip->minX()); x < int(strip->maxX()); ++x) {
                // Comparing within one column lets the background differ from column to column, as
                // it does between the bar and the tray module. It needs a top row free of icon
                // pixels.
                if (image.pixel(x, y) == image.pixel(x, int(strip->minY())))
                    continue;
                // The right and bottom edges are exclusive: a frame at x 1200 with width 22 holds
                // columns 1200 to 1221.
                const bool in = x >= frame.minX() && x < frame.maxX() && y >= frame.minY() && y < frame.maxY();
                in ? ++inside : ++outside;
            }
        }
        // The two checks work together: the first fails for a frame over empty bar, the second for
        // a frame that cuts the icon or sits beside it. The second also needs a bar that draws
        // nothing but this item.
        QVERIFY2(inside > 20, qPrintable(QStringLiteral("%1 icon pixels in the frame").arg(inside)));
        QCOMPARE(outside, 0);

        // A press shows CopyQ's window: sway lists a window of its pid.
        QVERIFY(m_tray->performAction(item, platform::Action::Press));
        // The window comes first and the policy follows: with a window of its own CopyQ changes
        // from Accessory to Regular.
        QTRY_VERIFY_WITH_TIMEOUT(facts(pid).windows >= 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            m_workspace->runningApplication(pid)->activationPolicy(), platform::ActivationPolicy::Regular, 10000);
    }

    // A bar that comes back taller: sway tells no change of a bar's strip,
    // the frames follow it anyway. CopyQ starts again after it: a waybar
    // that starts anew does not show the items that were there before.
    void barComesBackTaller()
    {
        const qint64 bar = m_session.pidOf(QStringLiteral("waybar"));
        QVERIFY(bar > 0);
        ::kill(pid_t(bar), SIGTERM);
        ::kill(pid_t(m_copyq), SIGTERM);
        // Asks the bus whether the watcher's name has an owner, which tells when the old bar's
        // tray is gone and when the new one is ready.
        auto watcher = [] {
            return QDBusConnection::sessionBus().interface()->isServiceRegistered(SniHost::watcherService).value();
        };
        // The name has to be free before the new waybar starts, or the later wait for the watcher
        // could be met by the old one.
        QTRY_VERIFY_WITH_TIMEOUT(!watcher(), 20000);
        const QString config = m_session.dir() + QStringLiteral("/waybar.json");
        QFile file(config);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray json = file.readAll();
        file.close();
        // replace() does nothing when the text is absent, so this stops the test here and not at a
        // height check much later.
        QVERIFY(json.contains("\"height\": 34"));
        json.replace("\"height\": 34", "\"height\": 40");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // Closing writes out what is buffered, so the new waybar reads the whole file.
        file.close();
        QVERIFY(m_session.startProcess(QStringLiteral("waybar"),
            {QStringLiteral("-c"), config, QStringLiteral("-s"), m_session.dir() + QStringLiteral("/waybar.css")}));
        QTRY_VERIFY_WITH_TIMEOUT(watcher(), 20000);
        QProcess *copyq = m_session.startProcess(QStringLiteral("copyq"));
        QVERIFY(copyq);
        // Set before the wait below, because copyqFrame() looks the item up by this pid.
        m_copyq = qint32(copyq->processId());
        // The item's frame is as high as the bar, so the new height shows in it directly.
        QTRY_VERIFY_WITH_TIMEOUT(copyqFrame() && copyqFrame()->height == 40, 30000);
        QCOMPARE(m_sway->barStrip(), std::optional(platform::Rect(0, 0, 1280, 40)));
    }

    // The dumps over the Wayland seams; the rest of the platform is the fake's.
    void dumps()
    {
        FakePlatform fake;
        SwayWindowServer windows(m_sway.get());
        windows.setBarOwner([] { return QStringLiteral("waybar"); });
        platform::Platform wayland{*m_workspace, *m_tray, fake.defaults, fake.images, windows, fake.statusBar,
            fake.login, fake.log, fake.process, fake.mainQueue, fake.files, fake.application};
        // The dump functions take no arguments and work on the installed platform, so this has to
        // precede both calls.
        platform::install(&wayland);
        dumpMenuBarItems();
        dumpWindows();
        platform::install(&fake.platform());
        const QStringList items = fake.process.standardOutput.split(QLatin1Char('\n'));
        QVERIFY2(items.contains(QStringLiteral("authorized=true")), qPrintable(fake.process.standardOutput));
        // The separators on both sides keep pid 12 from matching a line with pid 123.
        const QStringList copyq = items.filter(QStringLiteral("| pid=%1 |").arg(m_copyq));
        QCOMPARE(copyq.size(), 1);
        QVERIFY2(copyq.constFirst().startsWith(QLatin1String("CopyQ | ")), qPrintable(copyq.constFirst()));
        // Where the bar shows it.
        const auto frame = copyqFrame();
        QVERIFY(frame);
        // The coordinates are cut to whole numbers to match the dump's text: x 1200.5 is looked
        // for as 1200.
        const QString pos = QStringLiteral(" | pos=%1,%2").arg(qint64(frame->x)).arg(qint64(frame->y));
        QVERIFY2(copyq.constFirst().endsWith(pos), qPrintable(copyq.constFirst()));
        // The window dump goes to a file of the fake platform, while the menu bar items went to
        // its standard output.
        const QString windowDump = fake.files.files.value(windowDumpPath);
        const auto strip = m_sway->barStrip();
        QVERIFY(strip);
        // Compared as a whole line. After barComesBackTaller() the strip is 40 high, so the line
        // ends in 1280x40.
        const QString barLine = QStringLiteral("waybar layer=24 frame=0,0 1280x%1").arg(qint64(strip->height));
        QVERIFY2(windowDump.split(QLatin1Char('\n')).contains(barLine), qPrintable(windowDump));
    }

    void windowList()
    {
        SwayWindowServer windows(m_sway.get());
        windows.setBarOwner([] { return QStringLiteral("waybar"); });
        const auto list = windows.copyWindowList();
        QVERIFY(list);
        QVariantList entries = list->toList();
        QVERIFY(!entries.isEmpty());
        // The bar has to be the first entry of the list, not merely somewhere in it.
        QCOMPARE(entries.constFirst().toMap().value(platform::WindowKey::Layer).toInt(), 24);
        // The screen's frame is the full output; the bar's strip is not taken off.
        QCOMPARE(windows.screenFrames(), QList<platform::Rect>{platform::Rect(0, 0, 1280, 720)});
    }
};

QTEST_GUILESS_MAIN(TestSway)
#include "tst_sway.moc"
