// Slow, hostile and flooding StatusNotifierItem peers against the tray mirror,
// with xfce4-panel's watcher: nothing waits for a peer, every peer costs few
// calls, and an item whose name changes owner stays listed. Presses and
// notices do not wait for their answers either.

#include "TrayChecks.h"

#include "platform/freedesktop/sni/SniIcons.h"
#include "platform/freedesktop/xdg/DesktopNotice.h"

#include <QApplication>
#include <QDBusVirtualObject>
#include <QScopeGuard>

using namespace traytest;

namespace {

// The Get calls of a pixmap property the peer's items have had over the connection `bus`.
int pixmapGets(QProcess *peer, const QDBusConnection &bus)
{
    peer->write(("pixmaps " + bus.baseService() + "\n").toUtf8());
    const QStringList f = awaitLine(peer, QStringLiteral("pixmaps ")).split(QLatin1Char(' '));
    return f.size() == 2 ? f.at(1).toInt() : -1;
}

// The GetAll calls the peer's items have had from this process, and the change signals it sent.
std::pair<int, int> counts(QProcess *peer)
{
    peer->write(("count " + QDBusConnection::sessionBus().baseService() + "\n").toUtf8());
    const QStringList f = awaitLine(peer, QStringLiteral("getall ")).split(QLatin1Char(' '));
    if (f.size() != 4)
        return {-1, -1};
    return {f.at(1).toInt(), f.at(3).toInt()};
}

void stop(std::initializer_list<QProcess *> peers)
{
    for (QProcess *p : peers) {
        p->terminate();
        p->waitForFinished(5000);
    }
}

qint32 pidOf(QProcess *p) { return qint32(p->processId()); }

// Every line a peer prints, kept so that its calls can be counted.
struct PeerLog {
    QProcess *peer = nullptr;
    QStringList lines;

    int count(const QString &prefix)
    {
        while (peer->canReadLine())
            lines << QString::fromUtf8(peer->readLine()).trimmed();
        return int(std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
    bool await(const QString &prefix, int n = 1)
    {
        return VirtualSession::waitFor([&] { return count(prefix) >= n; }, 10000);
    }
};

// The panel reads an item's menu too: only our own layout reads count.
QString ourLayoutRead() { return QStringLiteral("getlayout ") + QDBusConnection::sessionBus().baseService(); }

// The peer's one item, once its properties are in.
QList<Found> titled(TrayChecks &c, QProcess *peer, const QString &title)
{
    return c.waitItems(pidOf(peer),
        [&](const QList<Found> &l) { return l.size() == 1 && l.first().title == std::optional<QString>(title); });
}

// Whether the press of item `key` took, once it has run its course; nothing
// when it did not end.
std::optional<bool> outcome(QSignalSpy &finished, const QString &key)
{
    std::optional<bool> taken;
    VirtualSession::waitFor(
        [&] {
            for (const QList<QVariant> &args : std::as_const(finished)) {
                if (args.at(0).toString() == key)
                    taken = args.at(1).toBool();
            }
            return taken.has_value();
        },
        10000);
    return taken;
}

bool closeMenu()
{
    TrayMenu::closeCurrent();
    return VirtualSession::waitFor([] { return !TrayMenu::current(); }, 5000);
}

// A notification server that keeps each Notify call unanswered.
class HoldingNotices : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.Notifications\"/>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        if (message.member() != QLatin1String("Notify"))
            return false;
        held.append(message);
        return true;
    }
    QList<QDBusMessage> held;
};

} // namespace

class TestPeers : public QObject {
    Q_OBJECT
    TrayChecks c;

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("xfce4"), {})); }

    // A peer that never answers and signals ten times a second is asked again
    // only as its back-off allows, and the others' changes still come through.
    void hungFloodingPeer()
    {
        QProcess *hung = c.peers.start(c.session,
            {QStringLiteral("--mode"), QStringLiteral("hung"), QStringLiteral("--signal-rate"), QStringLiteral("10")});
        QProcess *good = c.peers.start(c.session, {QStringLiteral("--title"), QStringLiteral("Steady")});
        QVERIFY(hung && good);
        // A hung item is listed, and never read.
        QCOMPARE(c.waitItems(qint32(hung->processId()), [](const QList<Found> &l) { return !l.isEmpty(); }).size(), 1);
        QCOMPARE(c.waitAny(qint32(good->processId())).value(0).title, std::optional<QString>(QStringLiteral("Steady")));

        std::pair<int, int> seen;
        QVERIFY(VirtualSession::waitFor(
            [&] {
                seen = counts(hung);
                return seen.second >= 40;
            },
            30000));
        qInfo("hung peer: %d GetAll for %d change signals", seen.first, seen.second);
        // The first load and retries after 1 s and 2 s more fit in the time of 40
        // signals; a load per signal would be 40.
        QVERIFY2(seen.first >= 1 && seen.first <= 6, qPrintable(QString::number(seen.first)));

        good->write("title Moved\n");
        const auto moved = c.waitItems(qint32(good->processId()), [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Moved"));
        });
        QCOMPARE(moved.value(0).title, std::optional<QString>(QStringLiteral("Moved")));
        QCOMPARE(itemsOf(*c.ax, qint32(hung->processId())).size(), 1);
        QVERIFY(!itemsOf(*c.ax, qint32(hung->processId())).first().title);
        stop({hung, good});
    }

    // A burst of change signals costs one GetAll or two, and the mirror ends on the last title.
    void burstIsCoalesced()
    {
        QProcess *peer = c.peers.start(c.session, {QStringLiteral("--title"), QStringLiteral("Calm")});
        QVERIFY(peer);
        QCOMPARE(c.waitAny(qint32(peer->processId())).value(0).title, std::optional<QString>(QStringLiteral("Calm")));
        const int before = counts(peer).first;
        QVERIFY(before >= 1);
        peer->write("burst 50 Stormy\n");
        const auto after = c.waitItems(qint32(peer->processId()), [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Stormy"));
        });
        QCOMPARE(after.value(0).title, std::optional<QString>(QStringLiteral("Stormy")));
        const auto [loads, sent] = counts(peer);
        qInfo("burst: %d GetAll for %d change signals", loads - before, sent);
        QCOMPARE(sent, 151); // the new title's own NewTitle, then the burst
        QVERIFY2(loads - before >= 1 && loads - before <= 3, qPrintable(QString::number(loads - before)));
        stop({peer});
    }

    // A peer slower than a start-up call's deadline is still read: nothing waits for it.
    void slowPeerIsRead()
    {
        QProcess *peer = c.peers.start(c.session,
            {QStringLiteral("--title"), QStringLiteral("Slow"), QStringLiteral("--delay"), QStringLiteral("400")});
        QVERIFY(peer);
        const auto items = c.waitItems(qint32(peer->processId()), [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Slow"));
        });
        QCOMPARE(items.value(0).title, std::optional<QString>(QStringLiteral("Slow")));
        stop({peer});
    }

    // Texts are cut to what a panel could ever show. A GetAll of tens of
    // megabytes is dropped, and the item is read property by property from
    // then on: its pixmaps are never asked for again, nor by the icon reads.
    void boundedInput()
    {
        const QString longTitle = QString(300, QLatin1Char('a')) + QStringLiteral("end");
        QProcess *talky = c.peers.start(c.session,
            {QStringLiteral("--title"), longTitle, QStringLiteral("--tooltip"), QString(5000, QLatin1Char('b'))});
        QProcess *huge = c.peers.start(c.session, {QStringLiteral("--huge")});
        QVERIFY(talky && huge);
        const auto cut = c.waitItems(qint32(talky->processId()),
            [](const QList<Found> &l) { return l.size() == 1 && l.first().title.has_value(); });
        QCOMPARE(cut.size(), 1);
        QCOMPARE(cut.first().title, std::optional<QString>(longTitle.left(SniHost::maxTextLength)));
        QCOMPARE(cut.first().description, std::optional<QString>(QString(SniHost::maxTextLength, QLatin1Char('b'))));

        const qint32 hugePid = qint32(huge->processId());
        // Its 100 KB title, cut, came by a Get of its own after the GetAll was dropped.
        const QString hugeTitle(SniHost::maxTextLength, QLatin1Char('T'));
        // On a starved machine the GetAll may time out before 61 MiB arrive; the
        // reads by property that follow come after two timeouts and their back-off.
        const auto read = c.waitItems(
            hugePid,
            [&](const QList<Found> &l) {
                return l.size() == 1 && l.first().title == std::optional<QString>(hugeTitle);
            },
            60000);
        QCOMPARE(read.value(0).title, std::optional<QString>(hugeTitle));
        // One GetAll, or a few where moving 61 MiB took longer than a load may on a busy machine.
        const int getAlls = counts(huge).first;
        QVERIFY2(getAlls >= 1 && getAlls <= 3, qPrintable(QString::number(getAlls)));
        // A change is read again without its pixmap.
        huge->write("title Light\n");
        const auto changed = c.waitItems(
            hugePid,
            [](const QList<Found> &l) {
                return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Light"));
            },
            30000);
        QCOMPARE(changed.value(0).title, std::optional<QString>(QStringLiteral("Light")));
        QCOMPARE(counts(huge).first, getAlls);
        // The icon reads heard of that from the mirror and left its pixmaps, which weigh as much.
        QCOMPARE(pixmapGets(huge, QDBusConnection::sessionBus()), 0);
        stop({talky, huge});
    }

    // An item's icon is read again after each NewIcon; its pixmaps only where
    // its named icon gives none, and never again from one that sent more than
    // we take (61 MiB that the bus daemon would move at each of its NewIcons)
    // or whose pixmaps did not come in time.
    void iconReads_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("leastGets"); // of the pixmap, over two reads
        QTest::addColumn<int>("mostGets");
        QTest::addColumn<bool>("drawn"); // the icon is one we can draw
        QTest::newRow("pixmap only") << QStringList{QStringLiteral("--colour"), QStringLiteral("20a040")} << 2 << 2
                                     << true;
        QTest::newRow("named icon, 61 MiB pixmap") << QStringList{QStringLiteral("--huge")} << 0 << 1 << false;
        QTest::newRow("pixmap later than the call") << QStringList{QStringLiteral("--colour"), QStringLiteral("20a040"),
            QStringLiteral("--hold"), QStringLiteral("IconPixmap")}
                                                    << 1 << 1 << false;
    }
    void iconReads()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, leastGets);
        QFETCH(int, mostGets);
        QFETCH(bool, drawn);
        QProcess *peer = c.peers.start(c.session, arguments);
        QVERIFY(peer);
        QVERIFY(!c.waitItems(
                      pidOf(peer), [](const QList<Found> &l) { return !l.isEmpty(); }, 30000)
                     .isEmpty());
        SniItem item;
        for (const SniItem &i : c.ax->sniHost()->items()) {
            if (i.pid == pidOf(peer))
                item = i;
        }
        QVERIFY(!item.service.isEmpty());
        // A connection of its own: the mirror's pixel looks read the icons of
        // the items they place too, over the shared one, as often as they look.
        const QString connectionName = QStringLiteral("lumarch-test-icon-reads");
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
        QVERIFY(bus.isConnected());
        const auto disconnect = qScopeGuard([&] { QDBusConnection::disconnectFromBus(connectionName); });
        SniIcons icons(bus);
        for (int read = 0; read < 2; ++read) {
            if (read > 0) {
                // NewTitle, NewIcon and NewToolTip: the icon is forgotten.
                peer->write("burst 1 Again\n");
                // The NewIcon comes through the bus daemon behind the panel's own reads of
                // the 61 MiB pixmap: a loaded machine takes its time.
                QTRY_VERIFY_WITH_TIMEOUT(!icons.icon(item.key()), 60000);
            }
            icons.request(item);
            QTRY_VERIFY_WITH_TIMEOUT(icons.icon(item.key()).has_value(), 30000);
            if (drawn)
                QVERIFY(!icons.icon(item.key())->isNull());
        }
        const int gets = pixmapGets(peer, bus);
        QVERIFY2(gets >= leastGets && gets <= mostGets, qPrintable(QString::number(gets)));
        stop({peer});
    }

    // A well-known name taken over by another process: the item is read from
    // its new owner and stays listed when the old owner exits.
    void ownerChangeIsFollowed()
    {
        const QString name = QStringLiteral("org.lumarch.TestTakeOver");
        QProcess *first = c.peers.start(
            c.session, {QStringLiteral("--name"), name, QStringLiteral("--title"), QStringLiteral("First owner")});
        QVERIFY(first);
        const qint32 firstPid = qint32(first->processId());
        QCOMPARE(c.waitAny(firstPid).value(0).title, std::optional<QString>(QStringLiteral("First owner")));

        QProcess *second = c.peers.start(c.session,
            {QStringLiteral("--name"), name, QStringLiteral("--replace"), QStringLiteral("--title"),
                QStringLiteral("Second owner")});
        QVERIFY(second);
        const qint32 secondPid = qint32(second->processId());
        const auto taken = c.waitItems(secondPid, [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Second owner"));
        });
        QCOMPARE(taken.value(0).title, std::optional<QString>(QStringLiteral("Second owner")));

        first->terminate();
        QVERIFY(first->waitForFinished(5000));
        // The item outlives its first owner: a change from the new one still reaches it.
        second->write("title Still here\n");
        const auto renamed = c.waitItems(secondPid, [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Still here"));
        });
        QCOMPARE(renamed.value(0).title, std::optional<QString>(QStringLiteral("Still here")));
        stop({second});
    }

    // A press on an item that holds its answer returns at once, and the loop
    // serves the next press meanwhile: it reaches its own peer while the first
    // peer still holds its call.
    void pressDoesNotWait()
    {
        QProcess *holding = c.peers.start(c.session,
            {QStringLiteral("--title"), QStringLiteral("Holding"), QStringLiteral("--hold"),
                QStringLiteral("Activate")});
        QProcess *quick = c.peers.start(c.session, {QStringLiteral("--title"), QStringLiteral("Quick")});
        QVERIFY(holding && quick);
        const auto held = titled(c, holding, QStringLiteral("Holding"));
        const auto other = titled(c, quick, QStringLiteral("Quick"));
        QCOMPARE(held.size(), 1);
        QCOMPARE(other.size(), 1);
        PeerLog holdingLog{holding, {}}, quickLog{quick, {}};
        SniPress *press = c.ax->sniPress();
        const int before = press->pending();

        QVERIFY(c.ax->performAction(held.first().element, platform::Action::Press));
        // Back before the peer could answer: the press is still out.
        QCOMPARE(press->pending(), before + 1);
        QVERIFY(holdingLog.await(QStringLiteral("activate ")));
        QVERIFY(c.ax->performAction(other.first().element, platform::Action::Press));
        QVERIFY(quickLog.await(QStringLiteral("activate ")));
        // The first call was held all that time.
        holding->write("answer ok\n");
        QVERIFY(holdingLog.await(QStringLiteral("answered 1")));
        QVERIFY(VirtualSession::waitFor([&] { return press->pending() == before; }, 10000));
        QCOMPARE(holdingLog.count(QStringLiteral("activate ")), 1);
        // A late answer is no refusal: no second way of pressing it was tried meanwhile.
        QCOMPARE(holdingLog.count(QStringLiteral("contextmenu ")), 0);
        stop({holding, quick});
    }

    // The ways of pressing an item are tried in turn as each one's refusal
    // comes in, however late, and each at most once.
    void lateRefusalFallsBack_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("rightPress");
        QTest::addColumn<QStringList>("refused"); // the held calls refused in turn, as the peer prints them
        QTest::addColumn<int>("activates");
        QTest::addColumn<int>("layouts");
        QTest::addColumn<int>("contextMenus");
        QTest::addColumn<bool>("opensMenu");

        QTest::newRow("Activate refused: our menu")
            << QStringList{QStringLiteral("--hold"), QStringLiteral("Activate")} << false
            << QStringList{QStringLiteral("activate ")} << 1 << 1 << 0 << true;
        QTest::newRow("Activate and the menu refused: ContextMenu")
            << QStringList{QStringLiteral("--hold"), QStringLiteral("Activate,GetLayout")} << false
            << QStringList{QStringLiteral("activate "), ourLayoutRead()} << 1 << 1 << 1 << false;
        QTest::newRow("right press, ContextMenu refused: our menu")
            << QStringList{QStringLiteral("--hold"), QStringLiteral("ContextMenu")} << true
            << QStringList{QStringLiteral("contextmenu ")} << 0 << 1 << 1 << true;
    }
    void lateRefusalFallsBack()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, rightPress);
        QFETCH(QStringList, refused);
        QFETCH(int, activates);
        QFETCH(int, layouts);
        QFETCH(int, contextMenus);
        QFETCH(bool, opensMenu);

        QProcess *peer = c.peers.start(c.session,
            arguments + QStringList{QStringLiteral("--menu"), QStringLiteral("--title"), QStringLiteral("Fallback")});
        QVERIFY(peer);
        const auto items = titled(c, peer, QStringLiteral("Fallback"));
        QCOMPARE(items.size(), 1);
        const QString key = trayElement(items.first().element)->sniKey;
        PeerLog log{peer, {}};
        QSignalSpy finished(c.ax->sniPress(), &SniPress::finished);

        QVERIFY(c.ax->performAction(
            items.first().element, rightPress ? platform::Action::ShowMenu : platform::Action::Press));
        QVERIFY(!TrayMenu::current()); // nothing can show before the peer answers
        for (const QString &call : refused) {
            QVERIFY2(log.await(call), qPrintable(call));
            peer->write("answer error\n");
        }
        QCOMPARE(outcome(finished, key), std::optional<bool>(true));
        if (opensMenu) {
            QVERIFY(TrayMenu::current());
            QVERIFY(log.await(QStringLiteral("menu-event 0 opened")));
        } else {
            QVERIFY(!TrayMenu::current());
        }
        QVERIFY(log.await(ourLayoutRead(), layouts));
        QVERIFY(log.await(QStringLiteral("contextmenu "), contextMenus));
        QCOMPARE(log.count(QStringLiteral("activate ")), activates);
        QCOMPARE(log.count(ourLayoutRead()), layouts);
        QCOMPARE(log.count(QStringLiteral("contextmenu ")), contextMenus);
        QVERIFY(closeMenu());
        stop({peer});
    }

    // A menu whose layout comes in after the user has pressed something else
    // does not pop up, and the press goes no further.
    void overtakenMenuIsDropped()
    {
        QProcess *late = c.peers.start(c.session,
            {QStringLiteral("--title"), QStringLiteral("Late menu"), QStringLiteral("--no-methods"),
                QStringLiteral("--menu"), QStringLiteral("--hold"), QStringLiteral("GetLayout")});
        QProcess *newer = c.peers.start(c.session, {QStringLiteral("--title"), QStringLiteral("Newer")});
        QVERIFY(late && newer);
        const auto lateItems = titled(c, late, QStringLiteral("Late menu"));
        const auto newerItems = titled(c, newer, QStringLiteral("Newer"));
        QCOMPARE(lateItems.size(), 1);
        QCOMPARE(newerItems.size(), 1);
        const QString key = trayElement(lateItems.first().element)->sniKey;
        PeerLog lateLog{late, {}}, newerLog{newer, {}};
        QSignalSpy finished(c.ax->sniPress(), &SniPress::finished);

        // Activate is refused at once; the menu's layout is held.
        QVERIFY(c.ax->performAction(lateItems.first().element, platform::Action::Press));
        QVERIFY(lateLog.await(ourLayoutRead()));
        QVERIFY(c.ax->performAction(newerItems.first().element, platform::Action::Press));
        QVERIFY(newerLog.await(QStringLiteral("activate ")));
        late->write("answer ok\n");
        QVERIFY(lateLog.await(QStringLiteral("answered ")));
        QCOMPARE(outcome(finished, key), std::optional<bool>(false));
        QVERIFY(!TrayMenu::current());
        QCOMPARE(lateLog.count(QStringLiteral("menu-event")), 0);
        QCOMPARE(lateLog.count(QStringLiteral("contextmenu ")), 0);
        QCOMPARE(lateLog.count(ourLayoutRead()), 1);
        stop({late, newer});
    }

    // The notice of what is missing is sent without waiting for the
    // notification server; its refusal, when it comes, sends the text to the fallback.
    void noticeDoesNotWait()
    {
        const QString name = QStringLiteral("lumarch-test-notices");
        QDBusConnection server = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        HoldingNotices notices;
        QVERIFY(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &notices));
        QVERIFY2(server.registerService(QStringLiteral("org.freedesktop.Notifications")),
            "another notification server runs in the session");
        QStringList told;
        const QString message
            = QStringLiteral("Lumarch cannot reach the X display (DISPLAY), so it cannot see or press tray items.");
        DesktopNotice::tellMissing(QDBusConnection::sessionBus(), message, [&](const QString &text) { told << text; });
        QVERIFY(told.isEmpty()); // nothing decided before the server answers
        QVERIFY(VirtualSession::waitFor([&] { return !notices.held.isEmpty(); }, 10000));
        QCOMPARE(notices.held.first().arguments().value(4).toString(), message);
        server.send(notices.held.first().createErrorReply(QDBusError::Failed, QStringLiteral("refused")));
        QVERIFY(VirtualSession::waitFor([&] { return !told.isEmpty(); }, 10000));
        QCOMPARE(told, QStringList{message});
        server.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        server.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(name);
    }
};

QTEST_MAIN(TestPeers)
#include "tst_peers.moc"
