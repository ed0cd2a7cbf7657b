// The workspace over a fake sway: who is running, what is hidden or active,
// the five notices (each once per real change), the commands the actions
// send, and what it says and does without sway.
#include "FakeSway.h"
#include "SwayMirror.h"
#include "SwayWindowServer.h"
#include "SwayWorkspace.h"

#include <QProcess>
#include <QTest>

#include <unistd.h>

using platform::WorkspaceNotification;

namespace {

// A live process of ours to stand behind a window.
struct Sleeper {
    QProcess process;
    Sleeper()
    {
        process.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        process.waitForStarted();
    }
    ~Sleeper()
    {
        process.kill();
        process.waitForFinished();
    }
    qint64 pid() const { return process.processId(); }
};

struct Notices {
    QMap<WorkspaceNotification, int> counts;
    explicit Notices(platform::Workspace &w)
    {
        for (auto n : {WorkspaceNotification::DidLaunchApplication, WorkspaceNotification::DidTerminateApplication,
                 WorkspaceNotification::DidActivateApplication, WorkspaceNotification::DidHideApplication,
                 WorkspaceNotification::DidUnhideApplication})
            w.addObserver(n, [this, n] { ++counts[n]; });
    }
    int total() const
    {
        int sum = 0;
        for (int c : counts)
            sum += c;
        return sum;
    }
};

QList<qint32> pidsOf(const QList<platform::ApplicationRef> &apps)
{
    QList<qint32> pids;
    for (const auto &a : apps)
        pids.append(a->processIdentifier());
    return pids;
}

} // namespace

class TestSwayWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listsAndStates()
    {
        Sleeper a, b;
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({FakeSway::view(5, a.pid(), QStringLiteral("foot"), true)},
            {FakeSway::view(6, b.pid(), QStringLiteral("b-app"), false, true)}));
        SwayMirror mirror(sway.path());
        SwayWorkspace workspace(&mirror);
        const QList<qint32> pids = pidsOf(workspace.runningApplications());
        QVERIFY(pids.contains(qint32(a.pid())));
        QVERIFY(pids.contains(qint32(b.pid())));
        QVERIFY(pids.contains(qint32(::getpid())));
        const auto appA = workspace.runningApplication(qint32(a.pid()));
        const auto appB = workspace.runningApplication(qint32(b.pid()));
        QVERIFY(appA && appB);
        QVERIFY(appA->isActive() && !appA->isHidden());
        QVERIFY(!appB->isActive() && appB->isHidden());
        QCOMPARE(appA->activationPolicy(), platform::ActivationPolicy::Regular);
        // Without an entry, the app_id names it.
        QCOMPARE(appB->localizedName(), std::optional<QString>(QStringLiteral("b-app")));
        // A windowless process of ours that owns no tray item is no application; with one it is, as an accessory.
        Sleeper c;
        QVERIFY(!workspace.runningApplication(qint32(c.pid())));
        workspace.setTrayOwners({qint32(c.pid())});
        const auto appC = workspace.runningApplication(qint32(c.pid()));
        QVERIFY(appC);
        QCOMPARE(appC->activationPolicy(), platform::ActivationPolicy::Accessory);
        // A window whose pid sway does not know stands for no application.
        sway.setTree(FakeSway::treeOf({FakeSway::view(7, 0, QStringLiteral("nobody"), false)}));
        sway.sendEvent(SwayIpc::Event::Window);
        QTRY_VERIFY_WITH_TIMEOUT(!workspace.runningApplication(qint32(a.pid())), 10000);
        QCOMPARE(workspace.runningApplications().size(), 2); // this process and the tray's owner
    }

    void notices()
    {
        Sleeper a, b;
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({FakeSway::view(5, a.pid(), QStringLiteral("foot"), true)}));
        SwayMirror mirror(sway.path());
        SwayWorkspace workspace(&mirror);
        workspace.runningApplications();
        Notices n(workspace);
        auto step = [&](const QJsonObject &tree, const QString &change) {
            const int before = n.total();
            sway.setTree(tree);
            sway.sendEvent(SwayIpc::Event::Window, {{"change", change}});
            QTRY_VERIFY_WITH_TIMEOUT(n.total() > before, 10000);
            // Whatever else is still coming for this change has come once the mirror's next read is in.
            QVERIFY(mirror.ipc()->waitFor(mirror.ipc()->send(SwayIpc::Type::GetTree, {}), 10000));
            QCoreApplication::processEvents();
        };
        // b opens a window and takes the focus: it launched, it is active.
        step(FakeSway::treeOf({FakeSway::view(5, a.pid(), "foot", false), FakeSway::view(6, b.pid(), "b", true)}),
            QStringLiteral("new"));
        QCOMPARE(n.counts.value(WorkspaceNotification::DidLaunchApplication), 1);
        QCOMPARE(n.counts.value(WorkspaceNotification::DidActivateApplication), 1);
        // b goes to the scratchpad and a gets the focus back.
        step(FakeSway::treeOf(
                 {FakeSway::view(5, a.pid(), "foot", true)}, {FakeSway::view(6, b.pid(), "b", false, true)}),
            QStringLiteral("move"));
        QCOMPARE(n.counts.value(WorkspaceNotification::DidHideApplication), 1);
        QCOMPARE(n.counts.value(WorkspaceNotification::DidActivateApplication), 2);
        // The same tree again (a title change): nothing is told.
        const int quiet = n.total();
        sway.sendEvent(SwayIpc::Event::Window, {{"change", "title"}});
        QVERIFY(mirror.ipc()->waitFor(mirror.ipc()->send(SwayIpc::Type::GetTree, {}), 10000));
        QVERIFY(mirror.ipc()->waitFor(mirror.ipc()->send(SwayIpc::Type::GetTree, {}), 10000));
        QCoreApplication::processEvents();
        QCOMPARE(n.total(), quiet);
        // b comes back.
        step(FakeSway::treeOf({FakeSway::view(5, a.pid(), "foot", false), FakeSway::view(6, b.pid(), "b", true)}),
            QStringLiteral("move"));
        QCOMPARE(n.counts.value(WorkspaceNotification::DidUnhideApplication), 1);
        // b closes its window: it is no application any more.
        step(FakeSway::treeOf({FakeSway::view(5, a.pid(), "foot", true)}), QStringLiteral("close"));
        QCOMPARE(n.counts.value(WorkspaceNotification::DidTerminateApplication), 1);
        QCOMPARE(n.counts.value(WorkspaceNotification::DidLaunchApplication), 1);
        QCOMPARE(n.counts.value(WorkspaceNotification::DidHideApplication), 1);
        // a has the focus again.
        QCOMPARE(n.counts.value(WorkspaceNotification::DidActivateApplication), 4);
    }

    void actionsSendCommands()
    {
        Sleeper a;
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({FakeSway::view(5, a.pid(), QStringLiteral("foot"), false)}));
        SwayMirror mirror(sway.path());
        SwayWorkspace workspace(&mirror);
        const auto app = workspace.runningApplication(qint32(a.pid()));
        QVERIFY(app);
        const QString criteria = QStringLiteral("[pid=%1]").arg(a.pid());
        QVERIFY(app->activate());
        QVERIFY(app->hide());
        QVERIFY(app->terminate());
        QTRY_COMPARE_WITH_TIMEOUT(sway.commands().size(), 3, 10000);
        QCOMPARE(
            sway.commands(), (QStringList{criteria + " focus", criteria + " move scratchpad", criteria + " kill"}));
        // Unhide of a window in the scratchpad shows it tiled again; of one that is shown, only focuses it
        // ("scratchpad show" would hide a shown one).
        sway.clearCommands();
        QVERIFY(app->unhide());
        sway.setTree(FakeSway::treeOf({}, {FakeSway::view(5, a.pid(), QStringLiteral("foot"), false, true)}));
        sway.sendEvent(SwayIpc::Event::Window, {{"change", "move"}});
        QTRY_VERIFY_WITH_TIMEOUT(app->isHidden(), 10000);
        QVERIFY(app->unhide());
        QTRY_COMPARE_WITH_TIMEOUT(sway.commands().size(), 3, 10000);
        QCOMPARE(sway.commands(),
            (QStringList{criteria + " focus", criteria + " scratchpad show, floating disable", criteria + " focus"}));
        // A process that has ended is acted on no more.
        a.process.kill();
        a.process.waitForFinished();
        QVERIFY(!app->activate());
        QVERIFY(!app->hide());
        QVERIFY(!app->terminate());
        QVERIFY(!app->forceTerminate());
    }

    void withoutSway()
    {
        SwayMirror mirror{QString()};
        SwayWorkspace workspace(&mirror);
        QVERIFY(workspace.absentFacilities().contains(QLatin1String("SWAYSOCK")));
        QCOMPARE(pidsOf(workspace.runningApplications()), QList<qint32>{qint32(::getpid())});
        Sleeper tray;
        workspace.setTrayOwners({qint32(tray.pid())});
        const auto app = workspace.runningApplication(qint32(tray.pid()));
        QVERIFY(app);
        QVERIFY(!app->isHidden() && !app->isActive());
        QVERIFY(!app->activate() && !app->hide() && !app->unhide());
        SwayWindowServer windows(&mirror);
        QVERIFY(windows.screenFrames().isEmpty());
        QVERIFY(!windows.copyWindowList());
        QVERIFY(!windows.createCoverWindow({}));
    }

    void windowList()
    {
        Sleeper a;
        FakeSway sway;
        sway.setTree(FakeSway::treeOf({FakeSway::view(5, a.pid(), QStringLiteral("foot"), true)}));
        SwayMirror mirror(sway.path());
        SwayWindowServer windows(&mirror);
        windows.setBarOwner([] { return QStringLiteral("waybar"); });
        windows.setOwnSurfaces([] {
            return QList<SwayWindowServer::Surface>{
                {101, platform::Rect(900, 34, 380, 400), "lumarch"}, {26, platform::Rect(1244, 0, 36, 34), "lumarch"}};
        });
        QCOMPARE(windows.screenFrames(), QList<platform::Rect>{platform::Rect(0, 0, 1280, 720)});
        const auto list = windows.copyWindowList();
        QVERIFY(list);
        const QVariantList entries = list->toList();
        QCOMPARE(entries.size(), 4);
        auto layer = [&](int i) { return entries.at(i).toMap().value(platform::WindowKey::Layer).toInt(); };
        auto owner = [&](int i) { return entries.at(i).toMap().value(platform::WindowKey::OwnerName).toString(); };
        QCOMPARE((QList<int>{layer(0), layer(1), layer(2), layer(3)}), (QList<int>{101, 26, 24, 0}));
        QCOMPARE(owner(2), QStringLiteral("waybar"));
        QCOMPARE(owner(3), QStringLiteral("sleep"));
        const QVariantMap bar = entries.at(2).toMap().value(platform::WindowKey::Bounds).toMap();
        QCOMPARE(bar.value(platform::WindowKey::Height).toDouble(), 34.0);
        // A cover asked for in window space (y up) is made at the layout's place (y down).
        platform::Rect made;
        windows.setCoverFactory([&made](const platform::Rect &r, int) {
            made = r;
            return nullptr;
        });
        platform::CoverWindowSettings s;
        s.contentRect = platform::Rect(1244, 720 - 34, 36, 34);
        windows.createCoverWindow(s);
        QCOMPARE(made, platform::Rect(1244, 0, 36, 34));
    }
};

QTEST_GUILESS_MAIN(TestSwayWorkspace)
#include "tst_swayworkspace.moc"
