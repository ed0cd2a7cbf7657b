// Slow, hostile and flooding StatusNotifierItem peers against the tray mirror,
// with xfce4-panel's watcher: nothing waits for a peer, every peer costs few
// calls, and an item whose name changes owner stays listed.

#include "TrayChecks.h"

#include <QApplication>

using namespace traytest;

namespace {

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
        QCOMPARE(c.waitAny(qint32(hung->processId())).size(), 1);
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
    // then on: its pixmaps are never asked for again.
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
            30000);
        QCOMPARE(read.value(0).title, std::optional<QString>(hugeTitle));
        // One GetAll, or a few where moving 61 MiB took longer than a load may on a busy machine.
        const int getAlls = counts(huge).first;
        QVERIFY2(getAlls >= 1 && getAlls <= 3, qPrintable(QString::number(getAlls)));
        // A change is read again without its pixmap.
        huge->write("title Light\n");
        const auto changed = c.waitItems(hugePid, [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Light"));
        });
        QCOMPARE(changed.value(0).title, std::optional<QString>(QStringLiteral("Light")));
        QCOMPARE(counts(huge).first, getAlls);
        stop({talky, huge});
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
};

QTEST_MAIN(TestPeers)
#include "tst_peers.moc"
