// One Lumarch per user, and the way out: a second interactive start ends the
// first and leaves one icon in the panel, the one-shot modes leave a running
// Lumarch alone, and Quit in the popover takes every cover off the screen.

#include "E2e.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

namespace {

constexpr int waitMs = 15000;

// How many of the panel's icons belong to one of these processes.
int iconsOf(Scene &scene, const QList<qint64> &pids)
{
    const QList<qint64> owners = trayIconOwners(scene.session, *scene.display);
    return int(std::count_if(owners.cbegin(), owners.cend(), [&](qint64 owner) { return pids.contains(owner); }));
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(lumarchPath()).isExecutable(), qPrintable(lumarchPath())); }

    void secondStartEndsFirst_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("StatusNotifier icon (xfce4-panel)") << QStringLiteral("xfce4");
        QTest::newRow("XEmbed icon (tint2)") << QStringLiteral("tint2");
    }

    void secondStartEndsFirst()
    {
        QFETCH(QString, panel);
        Scene scene;
        QVERIFY2(scene.start(panel, {QStringLiteral("yad")}), qPrintable(scene.errorString()));

        Program *first = scene.lumarch();
        QVERIFY(first);
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, first->pid(), waitMs), "the first showed no icon");

        Program *second = scene.lumarch();
        QVERIFY(second);
        QVERIFY2(first->waitForEnd(waitMs), "the second start left the first running");
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, second->pid(), waitMs), "the second showed no icon");
        QVERIFY(second->isRunning());
        // The panel drops the ended one's icon once it notices; then one is left.
        const QList<qint64> both{first->pid(), second->pid()};
        QVERIFY2(VirtualSession::waitFor([&] { return iconsOf(scene, both) == 1; }, waitMs),
            qPrintable(QStringLiteral("%1 Lumarch icons in the panel").arg(iconsOf(scene, both))));
        QCOMPARE(iconsOf(scene, {second->pid()}), 1);

        // The X11 run loads none of the Wayland backend, nor Qt's Wayland client.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(second->pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        const QByteArray mapped = maps.readAll();
        QVERIFY(mapped.contains("libQt6Core"));
        for (const char *file : {"lumarch-wayland.so", "libQt6WaylandClient"})
            QVERIFY2(!mapped.contains(file), file);

        // The one-shot modes leave the running one alone.
        const auto defaultsBefore = readText(defaultsPath(scene.session));
        for (const QString &mode : {QStringLiteral("--self-test"), QStringLiteral("--dump-items"),
                 QStringLiteral("--help"), QStringLiteral("--version")}) {
            Program *oneShot = scene.lumarch({mode});
            QVERIFY(oneShot);
            QVERIFY2(oneShot->waitForEnd(30000), qPrintable(mode + QStringLiteral(" did not end")));
            QVERIFY2(oneShot->exitedNormally(), qPrintable(mode + QLatin1Char(' ') + oneShot->howItEnded()));
            QVERIFY2(second->isRunning(), qPrintable(mode + QStringLiteral(" ended the running Lumarch")));
            QCOMPARE(iconsOf(scene, both), 1);
            if (mode == QLatin1String("--help") || mode == QLatin1String("--version")) {
                QCOMPARE(oneShot->exitCode(), 0);
                QVERIFY(oneShot->standardOutput().startsWith(
                    mode == QLatin1String("--help") ? "Usage: lumarch" : "lumarch "));
                QCOMPARE(readText(defaultsPath(scene.session)), defaultsBefore);
            }
        }
        QVERIFY(!second->waitForEnd(500));
    }

    // An instance is known by what its executable is, not by its name.
    void instancesByIdentity()
    {
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("tint2"), {QStringLiteral("yad")}), qPrintable(scene.errorString()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString impostor = dir.filePath(QStringLiteral("lumarch"));
        const QString renamed = dir.filePath(QStringLiteral("tray-tool"));
        QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), impostor));
        QVERIFY(QFile::copy(lumarchPath(), renamed));

        Program *sleeper = scene.launch(impostor, {QStringLiteral("600")});
        QVERIFY(sleeper && sleeper->started());
        Program *copy = scene.launch(renamed, {});
        QVERIFY(copy && copy->started());
        QVERIFY2(
            waitForTrayIcon(scene.session, *scene.display, copy->pid(), waitMs), "the renamed copy showed no icon");

        Program *lumarch = scene.lumarch();
        QVERIFY(lumarch);
        QVERIFY2(copy->waitForEnd(waitMs), "a renamed copy of Lumarch was left running");
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, lumarch->pid(), waitMs), "Lumarch showed no icon");
        QVERIFY2(sleeper->isRunning(), "a program merely called lumarch was ended");
        QVERIFY(lumarch->isRunning());
    }

    // Quit in the popover, by a click on the button or by its shortcut: the
    // covers go, the program ends by itself, the stored switch stays as it was.
    void quitThroughPopover_data()
    {
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("Quit button") << false;
        QTest::newRow("Ctrl+Q") << true;
    }

    void quitThroughPopover()
    {
        QFETCH(bool, byShortcut);
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("tint2"), {QStringLiteral("yad"), QStringLiteral("copyq")}),
            qPrintable(scene.errorString()));
        QVERIFY(writeDefaults(scene.session, QJsonObject{{QStringLiteral("hideMenuBarItems"), true}}));

        Program *lumarch = scene.lumarch();
        QVERIFY(lumarch);
        const QList<QRect> covers = scene.settledCovers(
            *lumarch, {scene.session.pidOf(QStringLiteral("yad")), scene.session.pidOf(QStringLiteral("copyq"))});
        QVERIFY2(!covers.isEmpty(), "no covers over the other applications' icons");

        const auto icon = scene.waitIconFrame(lumarch->pid());
        QVERIFY2(icon, "Lumarch's icon is not in the panel");
        QVERIFY(click(scene.session, icon->center()));
        std::optional<XWindow> popover;
        QVERIFY2(VirtualSession::waitFor(
                     [&] { return (popover = scene.display->popover(lumarch->pid())).has_value(); }, waitMs),
            "the click on the icon opened no popover");

        if (byShortcut) {
            // The popover takes the keyboard focus itself, once it is shown.
            QVERIFY2(VirtualSession::waitFor([&] { return scene.display->focus() == popover->id; }, waitMs),
                "the popover did not take the keyboard focus");
            QVERIFY(key(scene.session, QStringLiteral("ctrl+q")));
        } else {
            // The footer's last button, 12 px from the right edge and 6 px above the foot.
            const QRect f = popover->frame;
            QVERIFY(click(scene.session, QPoint(f.right() - 12 - 8, f.bottom() - 6 - 7)));
        }
        QVERIFY2(VirtualSession::waitFor([&] { return scene.display->covers(lumarch->pid()).isEmpty(); }, waitMs),
            "covers are left after Quit");
        // Ended by itself through its termination handler, not killed.
        QVERIFY2(lumarch->waitForEnd(waitMs), "Lumarch did not quit");
        QVERIFY2(lumarch->exitedNormally(), qPrintable(lumarch->howItEnded()));
        QCOMPARE(lumarch->exitCode(), 0);

        // Quitting stops the hiding but keeps the switch: the next start covers again.
        const auto stored = readDefaults(scene.session);
        QVERIFY(stored);
        QCOMPARE(stored->value(QStringLiteral("hideMenuBarItems")), QJsonValue(true));
    }
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "tst_instance.moc"
