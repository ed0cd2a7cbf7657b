// The script and timed modes of the real binary in virtual sessions with real
// panels and tray applications: what the dumps say, what the timed modes do,
// and what an outsider sees on the X display and the bus meanwhile.

#include "E2e.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QtTest>

using namespace e2e;

namespace {

constexpr int modeTimeoutMs = 30000;

QStringList linesStartingWith(const QByteArray &text, const QString &prefix)
{
    QStringList found;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.startsWith(prefix))
            found.append(line);
    }
    return found;
}

// Runs Lumarch with the arguments to its end; the test fails when it does not end.
#define RUN_TO_END(program, scene, arguments)                                                                          \
    Program *program = (scene).lumarch(arguments);                                                                     \
    QVERIFY2(program, "lumarch did not start");                                                                        \
    QVERIFY2(program->waitForEnd(modeTimeoutMs), "lumarch did not end by itself");                                     \
    QVERIFY2(program->exitedNormally(), qPrintable(program->howItEnded()));                                            \
    QCOMPARE(program->exitCode(), 0)

} // namespace

class ModesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(lumarchPath()).isExecutable(), qPrintable(lumarchPath()));
        QVERIFY2(QFileInfo(trayPeerPath()).isExecutable(), qPrintable(trayPeerPath()));
    }

    void init()
    {
        removeDump(itemDumpFile);
        removeDump(windowDumpFile);
    }

    // The one-shot dump: the tray applications with their pids, nothing of its own.
    void dumpItems_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("apps");
        // The applications whose icon the panel embeds as an XEmbed window of its own.
        QTest::addColumn<QStringList>("xembedApps");

        QTest::newRow("xfce4-panel: XEmbed and StatusNotifier items")
            << QStringLiteral("xfce4") << QStringList{"yad", "copyq", "xpad"} << QStringList{"yad"};
        QTest::newRow("tint2: XEmbed only")
            << QStringLiteral("tint2") << QStringList{"yad", "copyq"} << QStringList{"yad", "copyq"};
        QTest::newRow("lxqt-panel: XEmbed icons turned into StatusNotifier items")
            << QStringLiteral("lxqt") << QStringList{"yad", "copyq"} << QStringList{};
    }

    void dumpItems()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, apps);
        QFETCH(QStringList, xembedApps);

        Scene scene;
        QVERIFY2(scene.start(panel, apps), qPrintable(scene.errorString()));
        // Where the panel has placed each XEmbed icon for good, before the dump reads it.
        QHash<QString, QRect> icons;
        for (const QString &app : xembedApps) {
            const auto icon = scene.waitIconFrame(scene.session.pidOf(app));
            QVERIFY2(icon, qPrintable(app + QStringLiteral(" shows no XEmbed icon")));
            icons.insert(app, *icon);
        }
        RUN_TO_END(dump, scene, {QStringLiteral("--dump-items")});

        const QByteArray out = dump->standardOutput();
        QVERIFY2(out.endsWith('\n'), out.constData());
        const auto file = readText(itemDumpFile);
        QVERIFY2(file, "no /tmp/lumarch-items.txt");
        QCOMPARE(*file, QString::fromUtf8(out.chopped(1)));

        const ItemDump parsed = parseItemDump(*file);
        QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem + QLatin1Char('\n') + *file));
        QCOMPARE(parsed.bundle, QStringLiteral("?"));
        QCOMPARE(parsed.authorized, QStringLiteral("true"));
        QVERIFY(file->split(QLatin1Char('\n')).contains(QStringLiteral("own-status-items=0")));
        QVERIFY(parsed.own.isEmpty());

        for (const QString &app : apps) {
            const qint64 pid = scene.session.pidOf(app);
            QVERIFY(pid > 0);
            const auto item = std::find_if(
                parsed.items.cbegin(), parsed.items.cend(), [pid](const DumpedItem &i) { return i.pid == pid; });
            QVERIFY2(item != parsed.items.cend(), qPrintable(app + QStringLiteral(" is not listed:\n") + *file));
            // An XEmbed icon is a window of its own: its title and position are plain X facts.
            if (xembedApps.contains(app)) {
                QVERIFY2(item->pos, qPrintable(*file));
                QCOMPARE(*item->pos, icons.value(app).topLeft());
                const QList<XWindow> windows = scene.display->trayIcons(pid);
                QCOMPARE(windows.size(), 1);
                QCOMPARE(item->title, windows.first().name);
            }
        }
    }

    // An item that answers after the first read's quarter of a second is asked
    // again a second later: the dump waits for it and gives its title.
    void dumpWaitsForASlowItem()
    {
        QVERIFY2(QFileInfo(sniPeerPath()).isExecutable(), "no StatusNotifierItem peer (LUMARCH_SNI_PEER)");
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("xfce4"), {QStringLiteral("yad")}), qPrintable(scene.errorString()));
        Program *peer = scene.launch(sniPeerPath(),
            {QStringLiteral("--title"), QStringLiteral("Slowpoke"), QStringLiteral("--delay"), QStringLiteral("400")});
        QVERIFY(peer);
        QVERIFY2(VirtualSession::waitFor([&] { return peer->standardOutput().startsWith("ready"); }, settleTimeoutMs),
            "the peer did not register");
        RUN_TO_END(dump, scene, {QStringLiteral("--dump-items")});
        const QString text = QString::fromUtf8(dump->standardOutput()).chopped(1);
        const ItemDump parsed = parseItemDump(text);
        QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem + QLatin1Char('\n') + text));
        const auto item = std::find_if(parsed.items.cbegin(), parsed.items.cend(),
            [&](const DumpedItem &i) { return i.pid == peer->pid(); });
        QVERIFY2(item != parsed.items.cend(), qPrintable(text));
        QCOMPARE(item->title, QStringLiteral("Slowpoke"));
    }

    // Lumarch's own icon is listed apart, and only once the status item exists.
    void diagListsOwnItem_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("apps");
        QTest::addColumn<bool>("a11y"); // the panel's accessibility tree gives the StatusNotifier items' places
        QTest::newRow("StatusNotifier icon (xfce4-panel)") << QStringLiteral("xfce4") << QStringList{"yad"} << false;
        QTest::newRow("XEmbed icon (tint2)") << QStringLiteral("tint2") << QStringList{"yad"} << false;
        QTest::newRow("every item placed (xfce4-panel, accessibility bus)")
            << QStringLiteral("xfce4") << QStringList{"yad", "copyq"} << true;
    }

    void diagListsOwnItem()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, apps);
        QFETCH(bool, a11y);
        Scene scene;
        QVERIFY2(scene.start(panel, apps, a11y), qPrintable(scene.errorString()));
        RUN_TO_END(diag, scene, {QStringLiteral("--diag")});
        // The dump is scheduled 2.5 s after the start; it cannot come sooner.
        QVERIFY2(diag->elapsedMs() >= 2400, qPrintable(QString::number(diag->elapsedMs())));

        const QByteArray out = diag->standardOutput();
        const auto file = readText(itemDumpFile);
        QVERIFY(file);
        QCOMPARE(*file, QString::fromUtf8(out.chopped(1)));
        const ItemDump parsed = parseItemDump(*file);
        QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem + QLatin1Char('\n') + *file));
        QCOMPARE(parsed.own.size(), 1);
        QVERIFY(linesStartingWith(out, QStringLiteral("OWN ")).size() == 1);
        for (const DumpedItem &item : parsed.items)
            QVERIFY2(item.pid != diag->pid(), "the own item is listed among the other applications' items");
        const qint64 yad = scene.session.pidOf(QStringLiteral("yad"));
        QVERIFY(std::any_of(
            parsed.items.cbegin(), parsed.items.cend(), [yad](const DumpedItem &i) { return i.pid == yad; }));
        if (a11y) {
            // Our own icon's properties come from this process's own loop; the
            // panel's buttons pair with the items only once every item is read.
            QCOMPARE(parsed.own.first().title, QStringLiteral("Lumarch"));
            QVERIFY2(parsed.own.first().pos, qPrintable(*file));
            for (const DumpedItem &item : parsed.items)
                QVERIFY2(item.pos, qPrintable(*file));
        }
    }

    // --diag-hide turns the stored switch on for good and lays covers.
    void diagHideTurnsSwitchOn_data()
    {
        QTest::addColumn<bool>("storedBefore");
        QTest::newRow("stored off") << false;
        QTest::newRow("stored on") << true;
    }

    void diagHideTurnsSwitchOn()
    {
        QFETCH(bool, storedBefore);
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("tint2"), {QStringLiteral("yad"), QStringLiteral("copyq")}),
            qPrintable(scene.errorString()));
        QVERIFY(writeDefaults(scene.session, QJsonObject{{QStringLiteral("hideMenuBarItems"), storedBefore}}));
        const QList<qint64> hidden{
            scene.session.pidOf(QStringLiteral("yad")), scene.session.pidOf(QStringLiteral("copyq"))};

        Program *hide = scene.lumarch({QStringLiteral("--diag-hide")});
        QVERIFY(hide);
        // Covers are laid while it runs, before its dump at 3 s ends it: one at least lies
        // over an icon of the hidden applications as the panel shows it. The covers and
        // icons seen last are told when none did while it ran.
        QString seen;
        bool over = false;
        VirtualSession::waitFor(
            [&] {
                if (!hide->isRunning())
                    return true;
                QList<QRect> frames, icons;
                for (const XWindow &c : scene.display->covers(hide->pid()))
                    frames.append(c.frame);
                for (qint64 pid : hidden) {
                    if (const auto icon = scene.iconFrame(pid))
                        icons.append(*icon);
                }
                seen = QStringLiteral("covers ") + show(frames) + QStringLiteral("; icons ") + show(icons);
                over = std::any_of(frames.cbegin(), frames.cend(), [&](const QRect &c) {
                    return std::any_of(icons.cbegin(), icons.cend(), [&](const QRect &i) { return c.intersects(i); });
                });
                return over;
            },
            modeTimeoutMs);
        QVERIFY2(over,
            qPrintable(QStringLiteral("no cover over the other applications' icons while it ran; last seen: ") + seen));
        QVERIFY(hide->waitForEnd(modeTimeoutMs));
        QVERIFY2(hide->exitedNormally(), qPrintable(hide->howItEnded()));
        QCOMPARE(hide->exitCode(), 0);
        const ItemDump parsed = parseItemDump(QString::fromUtf8(hide->standardOutput()).chopped(1));
        QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem));

        const auto stored = readDefaults(scene.session);
        QVERIFY(stored);
        QCOMPARE(stored->value(QStringLiteral("hideMenuBarItems")), QJsonValue(true));

        // A later start reads the stored switch and covers again.
        RUN_TO_END(cover, scene, {QStringLiteral("--diag-cover")});
        const auto windows = parseWindowDump(readText(windowDumpFile).value_or(QString()));
        QVERIFY(windows);
        QVERIFY(std::any_of(windows->cbegin(), windows->cend(), [](const DumpedWindow &w) { return w.layer == 26; }));
    }

    // The window dump of --diag-cover: covers at layer 26 exactly over the hidden
    // icons, none over an item titled "Battery" nor over Lumarch's own.
    void diagCoverListsCovers()
    {
        Scene scene;
        QVERIFY2(scene.start(QStringLiteral("tint2"), {QStringLiteral("yad"), QStringLiteral("copyq")}),
            qPrintable(scene.errorString()));
        Program *battery = scene.startPeer(QStringLiteral("Battery"));
        QVERIFY2(battery, "the Battery peer showed no icon");
        const qint64 yadPid = scene.session.pidOf(QStringLiteral("yad"));
        const qint64 copyqPid = scene.session.pidOf(QStringLiteral("copyq"));

        Program *cover = scene.lumarch({QStringLiteral("--diag-cover")});
        QVERIFY(cover);
        const QList<QRect> expected = scene.settledCovers(*cover, {yadPid, copyqPid});
        QVERIFY2(!expected.isEmpty(), "the covers did not lie over yad's and CopyQ's icons before the dump");
        const auto batteryIcon = scene.waitIconFrame(battery->pid());
        const auto own = scene.waitIconFrame(cover->pid());
        QVERIFY(batteryIcon && own);

        QVERIFY(cover->waitForEnd(modeTimeoutMs));
        QVERIFY2(cover->exitedNormally(), qPrintable(cover->howItEnded()));
        QCOMPARE(cover->exitCode(), 0);
        QVERIFY2(cover->elapsedMs() >= 2900, qPrintable(QString::number(cover->elapsedMs())));

        const auto windows = parseWindowDump(readText(windowDumpFile).value_or(QStringLiteral("unreadable")));
        QVERIFY2(windows, "the window dump has lines of another shape");
        QList<QRect> dumped;
        for (const DumpedWindow &w : *windows) {
            QVERIFY2(w.layer > 20, qPrintable(w.owner));
            if (w.layer == 26) {
                QCOMPARE(w.owner, QStringLiteral("lumarch"));
                dumped.append(w.frame);
            }
        }
        std::sort(dumped.begin(), dumped.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
        QCOMPARE(show(dumped), show(expected));
        for (const QRect &c : dumped) {
            QVERIFY2(!c.intersects(*batteryIcon), "a cover lies over the Battery item");
            QVERIFY2(!c.intersects(*own), "a cover lies over Lumarch's own icon");
        }
    }

    // --diag-press presses the first item titled WireGuard, in any case, once.
    void diagPress_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("peers");
        QTest::addColumn<bool>("hiding"); // the stored switch
        QTest::addColumn<int>("presses");

        QTest::newRow("XEmbed item (tint2)") << QStringLiteral("tint2") << QStringList{"WireGuard VPN"} << false << 1;
        QTest::newRow("XEmbed item under a cover (tint2)")
            << QStringLiteral("tint2") << QStringList{"WireGuard VPN"} << true << 1;
        QTest::newRow("StatusNotifier item (xfce4-panel)")
            << QStringLiteral("xfce4") << QStringList{"WireGuard VPN"} << true << 1;
        QTest::newRow("two matching items, only the first pressed")
            << QStringLiteral("tint2") << QStringList{"wireguard home", "WIREGUARD work"} << false << 1;
        QTest::newRow("no matching item") << QStringLiteral("tint2") << QStringList{"Battery"} << false << 0;
    }

    void diagPress()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, peers);
        QFETCH(bool, hiding);
        QFETCH(int, presses);

        Scene scene;
        QVERIFY2(scene.start(panel, {QStringLiteral("yad")}), qPrintable(scene.errorString()));
        QVERIFY(writeDefaults(scene.session, QJsonObject{{QStringLiteral("hideMenuBarItems"), hiding}}));
        QHash<qint64, QString> peerOf;
        for (const QString &label : peers) {
            Program *peer = scene.startPeer(label);
            QVERIFY2(peer, qPrintable(label + QStringLiteral(" showed no icon")));
            peerOf.insert(peer->pid(), label);
        }
        // The enumeration as the press will walk it: its first WireGuard item is the one.
        RUN_TO_END(dump, scene, {QStringLiteral("--dump-items")});
        const ItemDump before = parseItemDump(QString::fromUtf8(dump->standardOutput()).chopped(1));
        QVERIFY2(before.problem.isEmpty(), qPrintable(before.problem));
        const auto first = std::find_if(before.items.cbegin(), before.items.cend(),
            [](const DumpedItem &i) { return i.title.toLower().contains(QLatin1String("wireguard")); });
        QCOMPARE(first != before.items.cend() ? 1 : 0, presses);
        const QString chosen = first != before.items.cend() ? peerOf.value(first->pid) : QString();
        QVERIFY2(presses == 0 || !chosen.isEmpty(), "the first WireGuard item is not one of the peers");
        removeDump(windowDumpFile);

        RUN_TO_END(press, scene, {QStringLiteral("--diag-press")});
        QVERIFY2(press->elapsedMs() >= 3400, qPrintable(QString::number(press->elapsedMs())));
        QVERIFY2(readText(windowDumpFile), "the window dump did not end the run");
        QVERIFY(parseWindowDump(*readText(windowDumpFile)));

        // The program says each press before it makes it. With none said there
        // is none on its way; one said may reach its peer after the run ends.
        const QStringList logged = linesStartingWith(press->standardError(), QStringLiteral("diag-press:"));
        if (presses == 0) {
            QCOMPARE(logged, QStringList());
        } else {
            QCOMPARE(logged, QStringList{QStringLiteral("diag-press: pressing ") + first->appName});
            VirtualSession::waitFor([&] { return scene.presses(chosen) > 0; }, 2000);
            if (scene.presses(chosen) == 0) {
                // Where the press was aimed and where the icon is now tell a click that
                // missed a moved icon from one that never came.
                const auto now = scene.iconFrame(first->pid);
                QString at = QStringLiteral("dumped at %1,%2; icon now ")
                                 .arg(first->pos ? first->pos->x() : -1)
                                 .arg(first->pos ? first->pos->y() : -1);
                at += now
                    ? QStringLiteral("%1,%2 %3x%4").arg(now->x()).arg(now->y()).arg(now->width()).arg(now->height())
                    : QStringLiteral("not seen");
                QFAIL(qPrintable(QStringLiteral("the press did not reach ") + chosen + QStringLiteral("; ") + at
                    + QStringLiteral("; its output: ") + QString::fromUtf8(press->standardError()).left(800)));
            }
            QCOMPARE(scene.presses(chosen), 1);
        }
        for (const QString &label : peers) {
            if (label != chosen)
                QCOMPARE(scene.presses(label), 0);
        }
        QVERIFY2(!QFileInfo::exists(scene.session.dir() + QStringLiteral("/yad-clicked")), "yad was pressed");
    }
};

QTEST_GUILESS_MAIN(ModesTest)
#include "tst_modes.moc"
