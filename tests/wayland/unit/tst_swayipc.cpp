// sway's IPC: the framing, what the replies are read as, and the client
// against a fake compositor that answers, goes away or sends nonsense.
#include "FakeSway.h"
#include "SwayIpc.h"
#include "SwayMirror.h"
#include "SwayTree.h"

#include <QSignalSpy>
#include <QTest>

using platform::Rect;

// The tests go from pure functions to live sockets: the first ones feed hand-made bytes and JSON
// to the readers in SwayIpc and SwayTree, the later ones connect a SwayIpc or SwayMirror to a
// FakeSway in the same process. A function named with _data fills a table, and Qt Test runs its
// namesake once per row. The live tests that watch for changes script the fake, make the first
// read, attach their spies and then change the fake, so the spies count later changes alone.
// Replies and events arrive through the event loop, hence the waits with a time limit before
// results are compared.
Q_DECLARE_METATYPE(platform::Rect)
Q_DECLARE_METATYPE(std::optional<platform::Rect>)

class TestSwayIpc : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void takeFrames_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("frames"); // -1: rejected
        QTest::addColumn<int>("left"); // bytes kept for the next read
        // This frame is 16 bytes: 6 of magic, 4 of length, 4 of type and the 2 of the payload. Cut
        // at 8 it ends inside the length; cut at 15 it lacks one byte of payload.
        const QByteArray one = SwayIpc::frame(4, "{}");
        const QByteArray two = SwayIpc::frame(0x80000003u, R"({"change":"new"})");
        QTest::newRow("one") << one << 1 << 0;
        QTest::newRow("two at once") << one + two << 2 << 0;
        QTest::newRow("half a header") << one.left(8) << 0 << 8;
        QTest::newRow("header without all its payload") << one.left(15) << 0 << 15;
        QTest::newRow("a whole one and a part") << one + two.left(3) << 1 << 3;
        // The copy detaches when it is written to, so the rows below still build on an intact
        // frame.
        QByteArray wrongMagic = one;
        wrongMagic[0] = 'X';
        QTest::newRow("wrong magic") << wrongMagic << -1 << 0;
        QByteArray huge = one.left(SwayIpc::headerSize);
        // One byte past the limit, in a header with no payload behind it. The length has to be
        // refused from the header alone; a reader that waited for the payload would report 0
        // frames and keep buffering.
        const quint32 length = SwayIpc::maxPayload + 1;
        std::memcpy(huge.data() + 6, &length, 4);
        QTest::newRow("huge length") << huge << -1 << 0;
        QTest::newRow("empty payload") << SwayIpc::frame(0, {}) << 1 << 0;
    }
    void takeFrames()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, frames);
        QFETCH(int, left);
        QString error;
        // Whole frames are taken out of the buffer passed in, and an unfinished tail stays there
        // for the next read to complete. That is why the size of bytes is compared afterwards.
        const auto got = SwayIpc::takeFrames(bytes, &error);
        // A rejected stream gives no list at all, which differs from an empty list, where more
        // bytes are merely needed. What remains in the buffer is not checked for these rows.
        if (frames < 0) {
            QVERIFY(!got);
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY(got);
        QCOMPARE(got->size(), frames);
        QCOMPARE(bytes.size(), left);
    }

    void windows()
    {
        QJsonArray views{FakeSway::view(5, 100, QStringLiteral("foot"), true),
            FakeSway::view(6, 101, QStringLiteral("org.kde.kate"), false, true)};
        // A container without a pid is a split, not a view.
        views.append(
            QJsonObject{{"id", 7}, {"type", "con"}, {"nodes", QJsonArray{FakeSway::view(8, 102, "x", false)}}});
        const QJsonArray hidden{FakeSway::view(9, 103, QStringLiteral("copyq"), false, true)};
        // Four windows come from five nodes with ids: 9 from the scratchpad, then 5, 6 and 8. Node
        // 7 is only walked through to reach 8.
        const auto w = SwayTree::windows(QJsonDocument(FakeSway::treeOf(views, hidden)));
        QVERIFY(w);
        QCOMPARE(w->size(), 4);
        // sway lists its scratchpad's output first.
        QCOMPARE(w->at(0).pid, 103);
        QVERIFY(w->at(0).scratchpad && !w->at(0).visible);
        QCOMPARE(w->at(1).pid, 100);
        QCOMPARE(w->at(1).appId, QStringLiteral("foot"));
        QVERIFY(w->at(1).focused && w->at(1).visible && !w->at(1).scratchpad && !w->at(1).floating);
        // The scratchpad window is floating too, so floating alone must not make a window count as
        // hidden.
        QVERIFY(w->at(2).floating && !w->at(2).scratchpad);
        // The view inside the split comes last and under its own id, which shows that the split
        // itself was not listed.
        QCOMPARE(w->at(3).id, 8);
    }

    void badTrees_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("windows"); // -1: absent
        QTest::addColumn<int>("pid"); // of the first window
        QTest::newRow("array") << QByteArray("[]") << -1 << 0;
        QTest::newRow("no root") << QByteArray(R"({"type":"output"})") << -1 << 0;
        // A root whose children cannot be read is still a tree, with no windows in it. The two
        // rows above have no root and give no list, so unreadable and empty stay apart.
        QTest::newRow("nodes not a list") << QByteArray(R"({"type":"root","nodes":{"a":1}})") << 0 << 0;
        QTest::newRow("pid a string") << QByteArray(R"({"type":"root","nodes":[{"type":"con","pid":"12"}]})") << 0 << 0;
        // A pid that is a number makes the node a window even when the value is impossible, and
        // the pid then reads as 0. The string in the row above does not make it a window.
        QTest::newRow("negative pid") << QByteArray(R"({"type":"root","nodes":[{"type":"con","pid":-4}]})") << 1 << 0;
        // 4294967396 is 2^32 + 100: cut down to 32 bits it would become pid 100 and point at some
        // unrelated process.
        QTest::newRow("pid past 32 bits")
            << QByteArray(R"({"type":"root","nodes":[{"type":"con","pid":4294967396}]})") << 1 << 0;
        QTest::newRow("fields of the wrong type")
            << QByteArray(R"({"type":"root","nodes":[{"type":"con","pid":7,"app_id":3,"focused":"yes","rect":1}]})")
            << 1 << 7;
    }
    void badTrees()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, windows);
        QFETCH(int, pid);
        const auto w = SwayTree::windows(QJsonDocument::fromJson(json));
        // The -1 in the table stands for no list; 0 still demands a list, which the next checks
        // find empty.
        QCOMPARE(w.has_value(), windows >= 0);
        if (!w)
            return;
        QCOMPARE(w->size(), windows);
        if (w->isEmpty())
            return;
        // An impossible pid names no process; a field of the wrong type reads as absent.
        QCOMPARE(w->constFirst().pid, pid);
        QVERIFY(w->constFirst().appId.isEmpty());
        QVERIFY(!w->constFirst().focused);
    }

    void deepTree()
    {
        // Nested far beyond any real layout: read without running away.
        QJsonObject node = FakeSway::view(1, 50, QStringLiteral("deep"), false);
        // Each turn wraps the node once more, so the view ends up beneath 200 containers, deeper
        // than the reader follows.
        for (int i = 0; i < 200; ++i)
            node = QJsonObject{{"type", "con"}, {"nodes", QJsonArray{node}}};
        const auto w = SwayTree::windows(QJsonDocument(QJsonObject{{"type", "root"}, {"nodes", QJsonArray{node}}}));
        QVERIFY(w);
        // The view out of reach is left out, yet the tree as a whole still counts as read.
        QVERIFY(w->isEmpty());
    }

    void reservedStrip_data()
    {
        QTest::addColumn<Rect>("workspace");
        QTest::addColumn<std::optional<Rect>>("strip");
        const Rect output(0, 0, 1280, 720);
        Q_UNUSED(output);
        // The workspace starts at 34 and 34 + 686 = 720, so it reaches the other three edges and
        // the strip is the 34 rows above it.
        QTest::newRow("top") << Rect(0, 34, 1280, 686) << std::optional(Rect(0, 0, 1280, 34));
        QTest::newRow("bottom") << Rect(0, 0, 1280, 690) << std::optional(Rect(0, 690, 1280, 30));
        QTest::newRow("left") << Rect(40, 0, 1240, 720) << std::optional(Rect(0, 0, 40, 720));
        // The workspace ends at 1250, which leaves 1280 - 1250 = 30 columns starting at x 1250.
        QTest::newRow("right") << Rect(0, 0, 1250, 720) << std::optional(Rect(1250, 0, 30, 720));
        QTest::newRow("none") << Rect(0, 0, 1280, 720) << std::optional<Rect>();
        // 34 + 656 = 690, so 30 rows are missing below as well as 34 above. No single rectangle
        // describes both, hence no strip.
        QTest::newRow("two edges") << Rect(0, 34, 1280, 656) << std::optional<Rect>();
        QTest::newRow("gaps all round") << Rect(10, 10, 1260, 700) << std::optional<Rect>();
        // The workspace sticks out 10 rows above the output, so the difference between the two is
        // no reserved space.
        QTest::newRow("outside") << Rect(0, -10, 1280, 720) << std::optional<Rect>();
        QTest::newRow("empty") << Rect(0, 0, 0, 0) << std::optional<Rect>();
    }
    void reservedStrip()
    {
        QFETCH(Rect, workspace);
        QFETCH(std::optional<Rect>, strip);
        QCOMPARE(SwayTree::reservedStrip(Rect(0, 0, 1280, 720), workspace), strip);
    }

    void commandOutcome_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("success");
        QTest::newRow("worked") << QByteArray(R"([{"success":true}])") << true;
        QTest::newRow("two worked") << QByteArray(R"([{"success":true},{"success":true}])") << true;
        QTest::newRow("second failed") << QByteArray(
            R"([{"success":true},{"success":false,"error":"No matching node."}])")
                                       << false;
        // No results means nothing is known to have worked, so an empty list must not pass as
        // "none failed".
        QTest::newRow("empty list") << QByteArray("[]") << false;
        QTest::newRow("an object") << QByteArray(R"({"success":true})") << false;
    }
    void commandOutcome()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, success);
        QCOMPARE(SwayTree::commandSucceeded(QJsonDocument::fromJson(json)), success);
        // An absent reply is what a handler gets when the connection fails, and it has to count as
        // failure.
        QVERIFY(!SwayTree::commandSucceeded(std::nullopt));
    }

    void repliesAndEvents()
    {
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({FakeSway::view(5, 100, QStringLiteral("foot"), true)}));
        SwayIpc ipc(sway.path());
        QSignalSpy events(&ipc, &SwayIpc::eventReceived);
        QList<QString> order;
        // A QVERIFY that fails in a handler leaves only the handler, not the test. The name is
        // then never appended, and the comparison of the order below fails too.
        ipc.send(SwayIpc::Type::GetTree, {}, [&](const std::optional<QJsonDocument> &r) {
            QVERIFY(r && r->isObject());
            order.append(QStringLiteral("tree"));
        });
        ipc.command(QStringLiteral("[pid=100] focus"), [&](const std::optional<QJsonDocument> &r) {
            QVERIFY(SwayTree::commandSucceeded(r));
            order.append(QStringLiteral("command"));
        });
        const quint64 last = ipc.send(SwayIpc::Type::GetOutputs, {}, [&](const std::optional<QJsonDocument> &r) {
            QVERIFY(r && r->isArray());
            order.append(QStringLiteral("outputs"));
        });
        // All three requests are under way before any reply is read. Replies come in the order of
        // the requests, so waiting for the last one also sees the first two handled.
        QVERIFY(ipc.waitFor(last, 10000));
        QVERIFY2(ipc.problem().isEmpty(), qPrintable(ipc.problem()));
        QCOMPARE(order, (QList<QString>{"tree", "command", "outputs"}));
        QCOMPARE(sway.commands(), QStringList{"[pid=100] focus"});
        sway.sendEvent(SwayIpc::Event::Window, {{"change", "focus"}});
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 10000);
        QCOMPARE(events.at(0).at(0).value<SwayIpc::Event>(), SwayIpc::Event::Window);
        // An event answers no request and is no fault, unlike the unasked reply in
        // brokenCompositor.
        QVERIFY(ipc.problem().isEmpty());
    }

    // Whatever way the compositor fails, every waiting request hears an
    // absent reply once, the connection ends with a reason, and later requests
    // are answered absent too.
    void brokenCompositor_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("problem"); // a word of the reason
        QTest::newRow("goes away") << "close"
                                   << "closed";
        QTest::newRow("truncated frame, then goes away") << "truncated"
                                                         << "closed";
        QTest::newRow("wrong magic") << "magic"
                                     << "header";
        QTest::newRow("huge length") << "huge"
                                     << "bytes";
        QTest::newRow("reply nobody asked for") << "unasked"
                                                << "nobody";
        QTest::newRow("no such socket") << "nosocket"
                                        << "cannot reach";
    }
    void brokenCompositor()
    {
        QFETCH(QString, how);
        QFETCH(QString, problem);
        FakeSway sway;
        // The fake stays silent, so both requests are still waiting when the connection breaks.
        sway.setAnswering(false);
        SwayIpc ipc(how == QLatin1String("nosocket") ? sway.path() + QStringLiteral(".gone") : sway.path());
        QSignalSpy lost(&ipc, &SwayIpc::lost);
        int absent = 0, answered = 0;
        auto handler = [&](const std::optional<QJsonDocument> &r) { r ? ++answered : ++absent; };
        if (how != QLatin1String("unasked")) {
            ipc.send(SwayIpc::Type::GetTree, {}, handler);
            ipc.send(SwayIpc::Type::GetOutputs, {}, handler);
        } else {
            // Connects without asking anything, so that the reply sent below finds no request to
            // belong to.
            ipc.open();
        }
        if (how != QLatin1String("nosocket"))
            QTRY_COMPARE_WITH_TIMEOUT(sway.clients(), 1, 10000);
        const QByteArray frame = SwayIpc::frame(4, R"({"type":"root"})");
        if (how == QLatin1String("close")) {
            sway.closeAll();
        } else if (how == QLatin1String("truncated")) {
            // The header promises 15 bytes of payload and 12 arrive before the close. The partial
            // frame must not reach a handler.
            sway.sendRaw(frame.left(frame.size() - 3));
            sway.closeAll();
        } else if (how == QLatin1String("magic")) {
            // Only the first six bytes are swapped; length and type stay valid, so the magic alone
            // is at fault.
            sway.sendRaw("i4-ipc" + frame.mid(6));
        } else if (how == QLatin1String("huge")) {
            QByteArray huge = frame;
            // Read as a signed 32-bit number this is -16, which would slip under an upper limit.
            // The comparison has to be unsigned.
            const quint32 length = 0xfffffff0u;
            std::memcpy(huge.data() + 6, &length, 4);
            sway.sendRaw(huge);
        } else if (how == QLatin1String("unasked")) {
            sway.sendRaw(frame);
        }
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QVERIFY2(ipc.problem().contains(problem), qPrintable(ipc.problem()));
        // Told at once, or on the next turn of the loop where the connection never came.
        QTRY_COMPARE_WITH_TIMEOUT(absent, how == QLatin1String("unasked") ? 0 : 2, 10000);
        QCOMPARE(answered, 0);
        // The connection is already gone, so this request adds exactly one absent reply: from 2 to
        // 3, or from 0 to 1 where nothing had been asked.
        ipc.send(SwayIpc::Type::GetTree, {}, handler);
        QTRY_COMPARE_WITH_TIMEOUT(absent, how == QLatin1String("unasked") ? 1 : 3, 10000);
        // The late request must not announce the loss a second time.
        QCOMPARE(lost.size(), 1);
    }

    void noSway()
    {
        // The braces matter: with round brackets this line would declare a function instead of a
        // mirror.
        SwayMirror mirror{QString()};
        mirror.ensureCurrent();
        QVERIFY(!mirror.isAvailable());
        QVERIFY(mirror.problem().contains(QLatin1String("SWAYSOCK")));
        QVERIFY(mirror.windows().isEmpty());
        QVERIFY(!mirror.barStrip());
    }

    void hungCompositor()
    {
        // The first read waits a bounded while; the mirror is empty until sway answers.
        FakeSway sway;
        sway.setAnswering(false);
        SwayMirror mirror(sway.path());
        mirror.ensureCurrent();
        QVERIFY(mirror.windows().isEmpty());
        // Silence is not loss: the connection still stands, so the mirror stays available although
        // it has no windows yet.
        QVERIFY(mirror.isAvailable());
    }

    // sway sends no event when a bar maps or changes its height: a read of the
    // strip has it read again, and the change is told.
    void stripWithoutEvent()
    {
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({}));
        SwayMirror mirror(sway.path());
        // Reading the strip makes the first read by itself, without ensureCurrent. The fake's
        // starting workspace leaves 34 rows free at the top.
        QCOMPARE(mirror.barStrip(), std::optional(Rect(0, 0, 1280, 34)));
        QSignalSpy layout(&mirror, &SwayMirror::layoutChanged);
        // 40 + 680 = 720, so the strip grows from 34 to 40 rows. No event is sent, so the mirror
        // cannot know of it yet.
        sway.setWorkspaces(QJsonArray{QJsonObject{
            {"name", "1"}, {"output", "HEADLESS-1"}, {"visible", true}, {"rect", FakeSway::rect(0, 40, 1280, 680)}}});
        QCOMPARE(mirror.barStrip(), std::optional(Rect(0, 0, 1280, 34))); // answered from memory
        QTRY_COMPARE_WITH_TIMEOUT(layout.size(), 1, 10000);
        QCOMPARE(mirror.barStrip(), std::optional(Rect(0, 0, 1280, 40)));
    }

    void mirrorFollowsEvents()
    {
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({FakeSway::view(5, 100, QStringLiteral("foot"), true)}));
        SwayMirror mirror(sway.path());
        mirror.ensureCurrent();
        QCOMPARE(mirror.windows().size(), 1);
        QCOMPARE(mirror.barStrip(), std::optional(Rect(0, 0, 1280, 34)));
        QSignalSpy changed(&mirror, &SwayMirror::windowsChanged);
        QSignalSpy layout(&mirror, &SwayMirror::layoutChanged);
        // Changing the fake's tree tells the mirror nothing; the event after it is what makes the
        // mirror read again.
        sway.setTree(FakeSway::treeOf(
            {FakeSway::view(5, 100, QStringLiteral("foot"), false), FakeSway::view(6, 101, "kate", true)}));
        sway.sendEvent(SwayIpc::Event::Window);
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 10000);
        QCOMPARE(mirror.windows().size(), 2);
        // The bar goes: the workspace takes the whole output.
        sway.setWorkspaces(QJsonArray{QJsonObject{{"name", "1"}, {"output", "HEADLESS-1"}, {"visible", true},
            {"rect", QJsonObject{{"x", 0}, {"y", 0}, {"width", 1280}, {"height", 720}}}}});
        sway.sendEvent(SwayIpc::Event::Workspace, {{"change", "focus"}});
        QTRY_VERIFY_WITH_TIMEOUT(!layout.isEmpty(), 10000);
        QVERIFY(!mirror.barStrip());
        // An event that changes nothing the mirror holds is not told.
        const int reads = sway.treeReads();
        sway.sendEvent(SwayIpc::Event::Window, {{"change", "title"}});
        // The counter shows that the event did cause a new read; without it, a mirror that ignored
        // the event would pass as well.
        QTRY_VERIFY_WITH_TIMEOUT(sway.treeReads() > reads, 10000);
        // Replies come in order: once this one is in, so is the tree's.
        QVERIFY(mirror.ipc()->waitFor(mirror.ipc()->send(SwayIpc::Type::GetOutputs, {}), 10000));
        QCOMPARE(changed.size(), 1);
        // Sway goes away: its facts go with it.
        QSignalSpy lost(&mirror, &SwayMirror::lost);
        sway.closeAll();
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 10000);
        QVERIFY(mirror.windows().isEmpty());
        QVERIFY(!mirror.isAvailable());
        // Losing the connection empties the window list, and that counts as a change: the second
        // after the one for the new window.
        QCOMPARE(changed.size(), 2);
    }
};

// No display is needed, but the application object is: its event loop drives the sockets and the
// timed waits.
QTEST_GUILESS_MAIN(TestSwayIpc)
#include "tst_swayipc.moc"
