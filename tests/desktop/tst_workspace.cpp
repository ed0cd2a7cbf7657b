// The workspace on a real X11 desktop: Xvfb, openbox, xfce4-panel and real
// applications (xterm, yad, KeePassXC), in a virtual session of its own.
#include "VirtualSession.h"
#include "WindowManagerFence.h"
#include "platform/freedesktop/linux/LinuxProcess.h"
#include "platform/freedesktop/linux/ProcessInfo.h"
#include "platform/freedesktop/x11/XClientPid.h"
#include "platform/freedesktop/x11/XConnection.h"
#include "platform/freedesktop/x11/XEmbedTray.h"
#include "platform/freedesktop/x11/XPanelWindows.h"
#include "platform/freedesktop/x11/XTestClick.h"
#include "platform/freedesktop/x11/XWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unistd.h>
#include <vector>

using platform::ActivationPolicy;
using platform::ApplicationRef;
using platform::WorkspaceNotification;

Q_DECLARE_METATYPE(ActivationPolicy)

namespace {
constexpr int waitMs = 10000;

// Answers Ping from the main loop, as a tray item's properties are answered.
class PingAnswer : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override
    {
        return QStringLiteral("<interface name=\"org.lumarch.TestProbe\"/>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("Ping"))
            return false;
        connection.send(message.createReply());
        return true;
    }
};

// An X connection of the test's own, beside the program's.
struct OwnDisplay {
    explicit OwnDisplay(const QString &display)
        : c(xcb_connect(display.toLocal8Bit().constData(), nullptr))
    { }
    ~OwnDisplay() { xcb_disconnect(c); }
    xcb_atom_t atom(const char *name)
    {
        auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    // Every request so far has been carried out by the server.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }
    xcb_connection_t *c;
};
} // namespace

class WorkspaceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void listsAndClassification_data();
    void listsAndClassification();
    void trayOwnersJoinAndLeave();
    void firstReadAtFirstLook();
    void notificationsOncePerRealEvent();
    void activateChangesTheActiveWindow();
    void hideIconifiesAndUnhideRestores();
    void terminateClosesAnXterm();
    void terminateFallsBackToSigterm();
    void forceTerminateEndsAProcess();
    void anotherUsersProcessIsNeverActedOn();
    void windowIconAndBadIconData();
    void windowPropertyChangesAreRead();
    void lumarchInstancesWithoutWindows();
    void longProgramNameIsNotCut();
    void stoppedServerLeavesTheLoopFree();

private:
    QProcess *start(const QString &program, const QStringList &arguments = {});
    bool listed(qint32 pid) { return m_workspace->runningApplication(pid) != nullptr; }
    bool waitListed(qint32 pid)
    {
        return VirtualSession::waitFor([&] { return listed(pid); }, waitMs);
    }
    QList<xcb_window_t> windowsOf(qint32 pid);
    // Its first managed window, waiting for the window manager to list it.
    xcb_window_t windowOf(qint32 pid);
    std::optional<qint32> activeWindowPid();
    bool windowHidden(xcb_window_t window);
    int count(WorkspaceNotification kind) const { return m_counts.count(kind) ? m_counts.at(kind) : 0; }
    void resetCounts() { m_counts.clear(); }

    VirtualSession m_session;
    XConnection *m_x = nullptr;
    std::unique_ptr<XWorkspace> m_workspace;
    std::map<WorkspaceNotification, int> m_counts;
    QList<QProcess *> m_started;
};

void WorkspaceTest::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        QSKIP("Xvfb is not installed (scripts/bootstrap installs it)");
    QVERIFY2(m_session.start(QStringLiteral("xfce4"), {QStringLiteral("yad"), QStringLiteral("keepassxc")}),
        qPrintable(m_session.errorString()));
    // Before the first XConnection::instance(): it opens DISPLAY once per process.
    m_session.exportEnvironment();
    m_x = XConnection::instance();
    QVERIFY(m_x);
    m_workspace = std::make_unique<XWorkspace>(m_x);
    for (auto kind : {WorkspaceNotification::DidLaunchApplication, WorkspaceNotification::DidTerminateApplication,
             WorkspaceNotification::DidActivateApplication, WorkspaceNotification::DidHideApplication,
             WorkspaceNotification::DidUnhideApplication, WorkspaceNotification::DidChangeApplicationIcon})
        m_workspace->addObserver(kind, [this, kind] { ++m_counts[kind]; });
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("hicolor"));
    // The session's KeePassXC maps its window a while after it starts; its launch
    // must not count in whichever test runs first.
    QVERIFY(waitListed(qint32(m_session.pidOf(QStringLiteral("keepassxc")))));
    QVERIFY(traytest::windowManagerFence(m_x));
    resetCounts();
}

void WorkspaceTest::cleanup()
{
    QList<qint32> ended;
    for (QProcess *p : std::as_const(m_started)) {
        ended.append(qint32(p->processId()));
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    m_started.clear();
    m_workspace->setTrayOwners({});
    // The client-list changes of what just ended arrive before the next test counts.
    QVERIFY(VirtualSession::waitFor(
        [&] { return std::none_of(ended.cbegin(), ended.cend(), [this](qint32 pid) { return listed(pid); }); },
        waitMs));
    QVERIFY(traytest::windowManagerFence(m_x));
    resetCounts();
}

QProcess *WorkspaceTest::start(const QString &program, const QStringList &arguments)
{
    QProcess *p = m_session.startProcess(program, arguments);
    if (p)
        m_started.append(p);
    return p;
}

QList<xcb_window_t> WorkspaceTest::windowsOf(qint32 pid)
{
    QList<xcb_window_t> windows;
    for (xcb_window_t w : m_x->windowListProperty(m_x->root(), m_x->atom("_NET_CLIENT_LIST"))) {
        if (m_x->cardinalProperty(w, m_x->atom("_NET_WM_PID")) == quint32(pid))
            windows.append(w);
    }
    return windows;
}

xcb_window_t WorkspaceTest::windowOf(qint32 pid)
{
    VirtualSession::waitFor([&] { return !windowsOf(pid).isEmpty(); }, waitMs);
    return windowsOf(pid).value(0);
}

std::optional<qint32> WorkspaceTest::activeWindowPid()
{
    const QList<xcb_window_t> active = m_x->windowListProperty(m_x->root(), m_x->atom("_NET_ACTIVE_WINDOW"));
    if (active.isEmpty() || !active.first())
        return std::nullopt;
    const auto pid = m_x->cardinalProperty(active.first(), m_x->atom("_NET_WM_PID"));
    return pid ? std::optional<qint32>(qint32(*pid)) : std::nullopt;
}

bool WorkspaceTest::windowHidden(xcb_window_t window)
{
    const auto p = m_x->property(window, m_x->atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
    if (!p || p->format != 32)
        return false;
    const xcb_atom_t hidden = m_x->atom("_NET_WM_STATE_HIDDEN");
    for (int i = 0; i < p->count(); ++i) {
        if (p->values32()[i] == hidden)
            return true;
    }
    return false;
}

void WorkspaceTest::listsAndClassification_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments"); // empty program: the session's own application named here
    QTest::addColumn<bool>("viaTray");
    QTest::addColumn<ActivationPolicy>("policy");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bundle"); // empty: absent

    QTest::newRow("xterm: desktop entry by StartupWMClass")
        << "xterm" << QStringList{} << false << ActivationPolicy::Regular << "XTerm"
        << "debian-xterm";
    QTest::newRow("KeePassXC: main window, reverse-domain id")
        << "" << QStringList{"keepassxc"} << false << ActivationPolicy::Regular << "KeePassXC"
        << "org.keepassxc.KeePassXC";
    QTest::newRow("yad dialog: no entry, named by WM_CLASS")
        << "yad" << QStringList{"--text=plain", "--title=plain"} << false << ActivationPolicy::Regular << "Yad"
        << "";
    QTest::newRow("skip-taskbar window only: accessory")
        << "yad" << QStringList{"--text=skip", "--skip-taskbar"} << false << ActivationPolicy::Accessory << "Yad"
        << "";
    QTest::newRow("yad notification: tray icon only, named by the process")
        << "" << QStringList{"yad"} << true << ActivationPolicy::Accessory << "yad"
        << "";
}

void WorkspaceTest::listsAndClassification()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, viaTray);
    QFETCH(ActivationPolicy, policy);
    QFETCH(QString, name);
    QFETCH(QString, bundle);

    qint32 pid = 0;
    if (program.isEmpty()) {
        pid = qint32(m_session.pidOf(arguments.first()));
    } else {
        QProcess *p = start(program, arguments);
        QVERIFY(p);
        pid = qint32(p->processId());
    }
    QVERIFY(pid > 0);
    if (viaTray) {
        QVERIFY(!listed(pid)); // no managed window of its own
        m_workspace->setTrayOwners({pid});
    }
    QVERIFY(waitListed(pid));

    const ApplicationRef app = m_workspace->runningApplication(pid);
    QCOMPARE(app->processIdentifier(), pid);
    QCOMPARE(app->activationPolicy(), policy);
    QCOMPARE(app->localizedName(), std::optional<QString>(name));
    QCOMPARE(app->bundleIdentifier(), bundle.isEmpty() ? std::nullopt : std::optional<QString>(bundle));
    QVERIFY(!app->isHidden());

    int occurrences = 0;
    for (const ApplicationRef &a : m_workspace->runningApplications())
        occurrences += a->processIdentifier() == pid;
    QCOMPARE(occurrences, 1);
    if (!bundle.isEmpty()) {
        const QList<ApplicationRef> byBundle = m_workspace->runningApplications(bundle);
        QCOMPARE(byBundle.size(), 1);
        QCOMPARE(byBundle.first()->processIdentifier(), pid);
    }
}

// The list holds this program, the panel (a dock), and no process without a window or tray item.
void WorkspaceTest::trayOwnersJoinAndLeave()
{
    const qint32 self = qint32(::getpid());
    const qint32 wm = qint32(m_session.pidOf(QStringLiteral("openbox")));
    const qint32 panel = qint32(m_session.pidOf(QStringLiteral("xfce4-panel")));
    QVERIFY(listed(self));
    QVERIFY(!listed(wm));
    QCOMPARE(m_workspace->runningApplication(panel)->activationPolicy(), ActivationPolicy::Accessory);

    QProcess *sleeper = start(QStringLiteral("sleep"), {QStringLiteral("60")});
    const qint32 pid = qint32(sleeper->processId());
    QVERIFY(!listed(pid));
    m_workspace->setTrayOwners({pid});
    QVERIFY(listed(pid));
    QCOMPARE(count(WorkspaceNotification::DidLaunchApplication), 1);
    m_workspace->setTrayOwners({pid}); // the same set again is no event
    QCOMPARE(count(WorkspaceNotification::DidLaunchApplication), 1);
    m_workspace->setTrayOwners({});
    QVERIFY(!listed(pid));
    QCOMPARE(count(WorkspaceNotification::DidTerminateApplication), 1);

    // Owners that come or go together are one notice: each costs a refresh of every list.
    const qint32 other = qint32(start(QStringLiteral("sleep"), {QStringLiteral("60")})->processId());
    m_workspace->setTrayOwners({pid, other});
    QVERIFY(listed(pid) && listed(other));
    QCOMPARE(count(WorkspaceNotification::DidLaunchApplication), 2);
    m_workspace->setTrayOwners({});
    QVERIFY(!listed(pid) && !listed(other));
    QCOMPARE(count(WorkspaceNotification::DidTerminateApplication), 2);

    // The order is stable from one read to the next.
    QList<qint32> first, second;
    for (const ApplicationRef &a : m_workspace->runningApplications())
        first.append(a->processIdentifier());
    for (const ApplicationRef &a : m_workspace->runningApplications())
        second.append(a->processIdentifier());
    QCOMPARE(first, second);
}

// An interactive start reads its first snapshot at the first look, once its
// tray icon is up: ending the other instances reads no windows, and the tray
// owners told during the first read are part of it, with no notice of their
// own and no second read of every process.
void WorkspaceTest::firstReadAtFirstLook()
{
    const qint32 sleeper = qint32(start(QStringLiteral("sleep"), {QStringLiteral("60")})->processId());
    XWorkspace later(m_x, XWorkspace::FirstRead::AtStart);
    int launched = 0, before = 0;
    later.addObserver(WorkspaceNotification::DidLaunchApplication, [&] { ++launched; });
    later.setBeforeFirstRead([&] {
        ++before;
        later.setTrayOwners({sleeper});
    });
    later.runningApplications(QStringLiteral("org.lumarch.Lumarch"));
    QVERIFY(!later.started());
    QCOMPARE(before, 0);

    QList<qint32> pids;
    for (const ApplicationRef &app : later.runningApplications())
        pids.append(app->processIdentifier());
    QVERIFY(later.started());
    QCOMPARE(before, 1);
    QVERIFY(pids.contains(sleeper));
    QCOMPARE(launched, 0);
    // Each process looked at is read once: its start time and its owner.
    QSet<qint32> looked{sleeper, qint32(::getpid())};
    for (const XWorkspace::Window &w : later.managedWindows())
        looked.insert(w.pid);
    QVERIFY2(later.processes().reads() <= quint64(2 * looked.size()),
        qPrintable(
            QStringLiteral("%1 reads of /proc for %2 processes").arg(later.processes().reads()).arg(looked.size())));
    later.runningApplications();
    QCOMPARE(before, 1);
}

void WorkspaceTest::notificationsOncePerRealEvent()
{
    QProcess *a = start(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("a")});
    const qint32 pidA = qint32(a->processId());
    QVERIFY(waitListed(pidA));
    QProcess *b = start(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("b")});
    const qint32 pidB = qint32(b->processId());
    QVERIFY(waitListed(pidB));
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidLaunchApplication) == 2; }, waitMs));
    QVERIFY(traytest::windowManagerFence(m_x));
    QCOMPARE(count(WorkspaceNotification::DidLaunchApplication), 2);
    QCOMPARE(count(WorkspaceNotification::DidTerminateApplication), 0);
    QCOMPARE(count(WorkspaceNotification::DidHideApplication), 0);

    // Activate the other one, through the desktop, not through us.
    QVERIFY(VirtualSession::waitFor([&] { return activeWindowPid() == pidB; }, waitMs));
    // X shows b active before the workspace has handled that change; its notice
    // must come in before the count starts, not be counted with a's.
    QVERIFY(traytest::windowManagerFence(m_x));
    resetCounts();
    QCOMPARE(
        m_session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(windowOf(pidA))}),
        0);
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidActivateApplication) >= 1; }, waitMs));
    QVERIFY(traytest::windowManagerFence(m_x));
    QCOMPARE(count(WorkspaceNotification::DidActivateApplication), 1);
    QVERIFY(m_workspace->runningApplication(pidA)->isActive());

    // Minimise one.
    resetCounts();
    QCOMPARE(
        m_session.run(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(windowOf(pidB))}),
        0);
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidHideApplication) >= 1; }, waitMs));
    QVERIFY(traytest::windowManagerFence(m_x));
    QCOMPARE(count(WorkspaceNotification::DidHideApplication), 1);
    QCOMPARE(count(WorkspaceNotification::DidUnhideApplication), 0);
    QVERIFY(m_workspace->runningApplication(pidB)->isHidden());

    // Restore it.
    resetCounts();
    QCOMPARE(
        m_session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(windowOf(pidB))}),
        0);
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidUnhideApplication) >= 1; }, waitMs));
    QVERIFY(traytest::windowManagerFence(m_x));
    QCOMPARE(count(WorkspaceNotification::DidUnhideApplication), 1);
    QCOMPARE(count(WorkspaceNotification::DidHideApplication), 0);
    QVERIFY(!m_workspace->runningApplication(pidB)->isHidden());

    // Close one.
    resetCounts();
    a->terminate();
    QVERIFY(a->waitForFinished(waitMs));
    QVERIFY(
        VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidTerminateApplication) >= 1; }, waitMs));
    QVERIFY(traytest::windowManagerFence(m_x));
    QCOMPARE(count(WorkspaceNotification::DidTerminateApplication), 1);
    QCOMPARE(count(WorkspaceNotification::DidLaunchApplication), 0);
    QVERIFY(!listed(pidA));
    QVERIFY(listed(pidB));
}

void WorkspaceTest::activateChangesTheActiveWindow()
{
    QProcess *a = start(QStringLiteral("xterm"));
    QProcess *b = start(QStringLiteral("xterm"));
    const qint32 pidA = qint32(a->processId()), pidB = qint32(b->processId());
    QVERIFY(waitListed(pidA) && waitListed(pidB));
    // openbox decides whether the newest window takes the focus only once it is
    // mapped; let that settle, or it may move the focus after a request below.
    QVERIFY(traytest::windowManagerFence(m_x));

    for (qint32 pid : {pidA, pidB, pidA}) {
        const ApplicationRef app = m_workspace->runningApplication(pid);
        const ApplicationRef other = m_workspace->runningApplication(pid == pidA ? pidB : pidA);
        QVERIFY(app->activate());
        QVERIFY(VirtualSession::waitFor([&] { return activeWindowPid() == pid; }, waitMs));
        // The workspace follows from the events, once the answers they asked for are in.
        QVERIFY(VirtualSession::waitFor([&] { return app->isActive() && !other->isActive(); }, waitMs));
    }
}

void WorkspaceTest::hideIconifiesAndUnhideRestores()
{
    QProcess *p = start(QStringLiteral("xterm"));
    const qint32 pid = qint32(p->processId());
    QVERIFY(waitListed(pid));
    const ApplicationRef app = m_workspace->runningApplication(pid);
    const xcb_window_t window = windowOf(pid);
    QVERIFY(window);
    // A read lists the xterm as soon as X does; the workspace tells of it when it
    // has handled the client-list events. Hidden before then, it would be told
    // only as launched (already hidden), with no hide to count.
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidLaunchApplication) >= 1; }, waitMs));

    QVERIFY(app->hide());
    QVERIFY(VirtualSession::waitFor([&] { return windowHidden(window); }, waitMs));
    // The workspace follows from the events, once the answers they asked for are in.
    QVERIFY(VirtualSession::waitFor([&] { return app->isHidden(); }, waitMs));
    // The notice comes from the window's property event, on the event loop.
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidHideApplication) == 1; }, waitMs));

    QVERIFY(app->unhide());
    QVERIFY(VirtualSession::waitFor([&] { return !windowHidden(window); }, waitMs));
    QVERIFY(VirtualSession::waitFor([&] { return activeWindowPid() == pid; }, waitMs));
    QVERIFY(VirtualSession::waitFor([&] { return !app->isHidden(); }, waitMs));
    QVERIFY(VirtualSession::waitFor([&] { return count(WorkspaceNotification::DidUnhideApplication) == 1; }, waitMs));
}

void WorkspaceTest::terminateClosesAnXterm()
{
    QProcess *p = start(QStringLiteral("xterm"));
    const qint32 pid = qint32(p->processId());
    QVERIFY(waitListed(pid));
    // Listed as soon as openbox stacks it; by the time openbox has taken the
    // window on and mapped it, xterm also listens for WM_DELETE_WINDOW.
    QVERIFY(windowOf(pid));
    QVERIFY(traytest::windowManagerFence(m_x));
    const ApplicationRef app = m_workspace->runningApplication(pid);
    QVERIFY(app->terminate());
    QVERIFY(p->waitForFinished(waitMs));
    // xterm answers WM_DELETE_WINDOW by exiting cleanly; a signal would show as a crash exit.
    QCOMPARE(p->exitStatus(), QProcess::NormalExit);
    QVERIFY(VirtualSession::waitFor([&] { return !listed(pid); }, waitMs));
    QVERIFY(!app->localizedName());
    QVERIFY(!app->terminate());
}

void WorkspaceTest::terminateFallsBackToSigterm()
{
    QProcess *p = start(QStringLiteral("sleep"), {QStringLiteral("60")});
    const qint32 pid = qint32(p->processId());
    m_workspace->setTrayOwners({pid});
    const ApplicationRef app = m_workspace->runningApplication(pid);
    QVERIFY(app);
    QVERIFY(app->terminate());
    QVERIFY(p->waitForFinished(waitMs));
    QCOMPARE(p->exitStatus(), QProcess::CrashExit);
    QCOMPARE(p->exitCode(), SIGTERM);
}

void WorkspaceTest::forceTerminateEndsAProcess()
{
    QProcess *p = start(QStringLiteral("xterm"));
    const qint32 pid = qint32(p->processId());
    QVERIFY(waitListed(pid));
    QVERIFY(m_workspace->runningApplication(pid)->forceTerminate());
    QVERIFY(p->waitForFinished(waitMs));
    QCOMPARE(p->exitCode(), SIGKILL);
    QVERIFY(VirtualSession::waitFor([&] { return !listed(pid); }, waitMs));
    QVERIFY(!m_workspace->runningApplication(pid));
}

// We run as root here; "nobody" stands for another user of the same display.
void WorkspaceTest::anotherUsersProcessIsNeverActedOn()
{
    if (::getuid() != 0)
        QSKIP("needs root to start processes as another user");
    const QStringList asNobody{
        QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
    QProcess *sleeper = start(QStringLiteral("setpriv"), asNobody + QStringList{"sleep", "60"});
    QProcess *term = start(QStringLiteral("setpriv"), asNobody + QStringList{"xterm"});
    const qint32 sleepPid = qint32(sleeper->processId()), termPid = qint32(term->processId());
    QVERIFY(VirtualSession::waitFor([&] { return !windowsOf(termPid).isEmpty(); }, waitMs));
    QVERIFY(VirtualSession::waitFor([&] { return ProcessInfo::ownerUid(sleepPid) == 65534u; }, waitMs));

    // Neither is listed, even when the tray code names one.
    m_workspace->setTrayOwners({sleepPid});
    QVERIFY(!listed(sleepPid));
    QVERIFY(!listed(termPid));

    for (qint32 pid : {sleepPid, termPid}) {
        const ApplicationRef app = m_workspace->applicationForProcess(pid);
        QVERIFY(app);
        QVERIFY(!app->terminate());
        QVERIFY(!app->forceTerminate());
        QVERIFY(!app->hide());
        QVERIFY(!app->activate());
    }
    QVERIFY(!windowHidden(windowsOf(termPid).value(0)));
    QVERIFY(!sleeper->waitForFinished(300));
    QVERIFY(term->state() == QProcess::Running);
}

void WorkspaceTest::windowIconAndBadIconData()
{
    QProcess *p = start(QStringLiteral("yad"), {QStringLiteral("--text=icon")});
    const qint32 pid = qint32(p->processId());
    QVERIFY(waitListed(pid));
    const xcb_window_t id = windowOf(pid);
    QVERIFY(id);
    const QString window = QString::number(id);
    const ApplicationRef app = m_workspace->runningApplication(pid);

    // Two sizes: the larger one is taken.
    QStringList pixels{QStringLiteral("2"), QStringLiteral("2")};
    for (int i = 0; i < 4; ++i)
        pixels << QStringLiteral("0xffff0000");
    pixels << QStringLiteral("3") << QStringLiteral("3");
    for (int i = 0; i < 9; ++i)
        pixels << QStringLiteral("0xff00ff00");
    QCOMPARE(m_session.run(QStringLiteral("xprop"),
                 {"-id", window, "-f", "_NET_WM_ICON", "32c", "-set", "_NET_WM_ICON", pixels.join(QLatin1Char(','))}),
        0);
    QVERIFY(VirtualSession::waitFor(
        [&] { return app->icon() && app->icon()->icon.availableSizes().contains(QSize(3, 3)); }, waitMs));
    QCOMPARE(app->icon()->icon.pixmap(3, 3).toImage().pixel(1, 1), 0xff00ff00u);

    // A size that claims more pixels than the property holds reads as no icon,
    // once the new icon has been read (until then there is none either).
    const int read = count(WorkspaceNotification::DidChangeApplicationIcon);
    QVERIFY(read >= 1);
    QCOMPARE(m_session.run(QStringLiteral("xprop"),
                 {"-id", window, "-f", "_NET_WM_ICON", "32c", "-set", "_NET_WM_ICON", "1000,1000,1,2,3"}),
        0);
    QVERIFY(VirtualSession::waitFor(
        [&] {
            app->icon();
            return count(WorkspaceNotification::DidChangeApplicationIcon) > read;
        },
        waitMs));
    QVERIFY(!app->icon());
    QCOMPARE(app->localizedName(), std::optional<QString>(QStringLiteral("Yad")));
}

// The windows are read once and then kept while no event says otherwise: a
// change of a property a read depends on is seen by the next read.
void WorkspaceTest::windowPropertyChangesAreRead()
{
    QProcess *p = start(QStringLiteral("yad"), {QStringLiteral("--text=changes")});
    const qint32 pid = qint32(p->processId());
    QVERIFY(waitListed(pid));
    const QString window = QString::number(windowOf(pid));
    const ApplicationRef app = m_workspace->runningApplication(pid);
    QCOMPARE(app->activationPolicy(), ActivationPolicy::Regular);
    QCOMPARE(app->localizedName(), std::optional<QString>(QStringLiteral("Yad")));

    QCOMPARE(m_session.run(QStringLiteral("xprop"),
                 {"-id", window, "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE",
                     "_NET_WM_WINDOW_TYPE_UTILITY"}),
        0);
    QVERIFY(VirtualSession::waitFor([&] { return app->activationPolicy() == ActivationPolicy::Accessory; }, waitMs));

    QCOMPARE(
        m_session.run(QStringLiteral("xprop"), {"-id", window, "-f", "WM_CLASS", "8s", "-set", "WM_CLASS", "renamed"}),
        0);
    QVERIFY(VirtualSession::waitFor(
        [&] { return app->localizedName() == std::optional<QString>(QStringLiteral("renamed")); }, waitMs));
}

void WorkspaceTest::lumarchInstancesWithoutWindows()
{
    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("lumarch"));
    const QString other = dir.filePath(QStringLiteral("lumarch-bench"));
    for (const QString &copy : {fake, other}) {
        QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::ExeOwner));
    }
    QProcess *instance = start(fake, {QStringLiteral("60")});
    QProcess *notAnInstance = start(other, {QStringLiteral("60")});
    const qint32 pid = qint32(instance->processId());

    // Started with other spellings of DISPLAY: the same display with its
    // screen number, and another display, whose panel is another desktop.
    const QString noted = QDir(qEnvironmentVariable("LUMARCH_BINARY_DIR"))
                              .filePath(QStringLiteral("tests/desktop/peers/lumarch-test-noted-process"));
    QVERIFY2(QFileInfo(noted).isExecutable(), qPrintable(noted + QStringLiteral(" is not built")));
    std::vector<std::unique_ptr<QProcess>> others;
    auto startOn = [&](const QString &program, const QStringList &arguments, const QString &display) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = m_session.processEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p->setProcessEnvironment(env);
        p->start(program, arguments);
        others.push_back(std::move(p));
        return others.back().get();
    };
    const QString screenZero = m_session.display() + QStringLiteral(".0");
    const QString elsewhere = QStringLiteral(":4242");
    QProcess *sameDisplay = startOn(fake, {QStringLiteral("60")}, screenZero);
    QProcess *otherDisplay = startOn(fake, {QStringLiteral("60")}, elsewhere);
    QProcess *notedHere = startOn(noted, {}, screenZero);
    QProcess *notedElsewhere = startOn(noted, {}, elsewhere);
    for (QProcess *p : {instance, sameDisplay, otherDisplay, notedHere, notedElsewhere}) {
        QVERIFY(p->state() == QProcess::Running || p->waitForStarted());
        const qint32 id = qint32(p->processId());
        const QString program = QFileInfo(p->program()).canonicalFilePath();
        QVERIFY(VirtualSession::waitFor([&] { return ProcessInfo::executable(id) == program; }, waitMs));
    }

    // A process carrying Lumarch's note under another name is an instance on
    // this display, however DISPLAY is spelt; the same program on another
    // display is left alone.
    const qint32 hereId = qint32(notedHere->processId()), elsewhereId = qint32(notedElsewhere->processId());
    QVERIFY(VirtualSession::waitFor([&] { return LinuxProcess::lumarchInstances().contains(hereId); }, waitMs));
    const QList<qint32> instances = LinuxProcess::lumarchInstances();
    QVERIFY(!instances.contains(elsewhereId));
    // Copies of another program called lumarch are none, on any display; nor
    // is this test, which links all of Lumarch but its program.
    for (const QProcess *p : {instance, sameDisplay, otherDisplay, notAnInstance})
        QVERIFY(!instances.contains(qint32(p->processId())));
    QVERIFY(!instances.contains(qint32(::getpid())));

    QList<qint32> found;
    for (const ApplicationRef &app : m_workspace->runningApplications(QStringLiteral("org.lumarch.Lumarch")))
        found.append(app->processIdentifier());
    for (const QProcess *p : {instance, sameDisplay, otherDisplay, notAnInstance})
        QVERIFY(!found.contains(qint32(p->processId())));
    // A copy outside an installed prefix has no bundle identifier.
    QCOMPARE(m_workspace->applicationForProcess(pid)->bundleIdentifier(), std::nullopt);
    QVERIFY(!listed(pid)); // windowless: not among the applications the user sees
}

// A tray-only program with no desktop entry is named by its file name, which
// the kernel's process name cuts at 15 characters.
void WorkspaceTest::longProgramNameIsNotCut()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tray-program-with-a-long-name"));
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    QProcess *p = start(program, {QStringLiteral("60")});
    QVERIFY(p);
    const qint32 pid = qint32(p->processId());
    QVERIFY(VirtualSession::waitFor([&] { return ProcessInfo::executable(pid) == program; }, waitMs));
    m_workspace->setTrayOwners({pid});
    QVERIFY(waitListed(pid));
    QCOMPARE(m_workspace->runningApplication(pid)->localizedName(),
        std::optional<QString>(QStringLiteral("tray-program-with-a-long-name")));
    m_workspace->setTrayOwners({});
}

// The X server stops (SIGSTOP on the session's own Xvfb) just after it has sent
// events that make the program read X again: a window's type changing, and a
// crowd of new windows carrying _XEMBED_INFO. The main loop goes on answering
// the bus at once, a read answers from the mirror as it stood, and once the
// server runs again the mirror catches up.
void WorkspaceTest::stoppedServerLeavesTheLoopFree()
{
    QProcess *p = start(QStringLiteral("yad"), {QStringLiteral("--text=stall")});
    const qint32 pid = qint32(p->processId());
    QVERIFY(waitListed(pid));
    const xcb_window_t window = windowOf(pid);
    QVERIFY(window);
    const ApplicationRef app = m_workspace->runningApplication(pid);
    QVERIFY(app);
    QCOMPARE(app->activationPolicy(), ActivationPolicy::Regular);
    XEmbedTray tray(m_x);
    tray.ensureStarted();

    PingAnswer answer;
    QVERIFY(QDBusConnection::sessionBus().registerVirtualObject(QStringLiteral("/stallprobe"), &answer));
    QDBusConnection prober = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("prober"));
    QVERIFY(prober.isConnected());
    // How long the main loop takes to answer a call from another connection; -1: no answer.
    auto probeMs = [&]() -> qint64 {
        QElapsedTimer clock;
        clock.start();
        QDBusPendingCallWatcher watcher(prober.asyncCall(
            QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QStringLiteral("/stallprobe"),
                QStringLiteral("org.lumarch.TestProbe"), QStringLiteral("Ping")),
            60000));
        VirtualSession::waitFor([&] { return watcher.isFinished(); }, 60000);
        return watcher.isFinished() && !watcher.isError() ? clock.elapsed() : -1;
    };
    QVERIFY(probeMs() >= 0);

    OwnDisplay own(m_session.display());
    QVERIFY(!xcb_connection_has_error(own.c));
    const xcb_atom_t type = own.atom("_NET_WM_WINDOW_TYPE"), utility = own.atom("_NET_WM_WINDOW_TYPE_UTILITY"),
                     info = own.atom("_XEMBED_INFO");
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(own.c)).data;
    // Each used to cost a wait of its own for its _XEMBED_INFO: 40 of them, ten seconds.
    QList<xcb_window_t> plugs;
    for (int i = 0; i < 40; ++i) {
        const xcb_window_t w = xcb_generate_id(own.c);
        xcb_create_window(own.c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        const quint32 xembed[2] = {0, 1};
        xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, w, info, info, 32, 2, xembed);
        plugs.append(w);
    }
    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1, &utility);
    // What is asked for while the server is stopped: a window icon, a plug's
    // tree, an atom's name, a window's process, and a click on a window of ours.
    const xcb_atom_t icon = own.atom("_NET_WM_ICON"), plugPath = own.atom("_XEMBED_AT_SPI_PATH"),
                     unnamed = own.atom("_LUMARCH_TEST_NAMED_LATER");
    const quint32 pixels[] = {1, 1, 0xff0000ffu};
    xcb_change_property(own.c, XCB_PROP_MODE_REPLACE, window, icon, XCB_ATOM_CARDINAL, 32, 3, pixels);
    const QByteArray path = ":1.42:/org/a11y/atspi/accessible/7";
    xcb_change_property(
        own.c, XCB_PROP_MODE_REPLACE, plugs.first(), plugPath, plugPath, 8, quint32(path.size()), path.constData());
    const xcb_window_t target = xcb_generate_id(own.c);
    const quint32 targetValues[] = {1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(own.c, XCB_COPY_FROM_PARENT, target, screen->root, 300, 300, 40, 40, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
        targetValues);
    xcb_map_window(own.c, target);
    own.sync();

    const qint64 server = m_session.pidOf(QStringLiteral("Xvfb"));
    QVERIFY(server > 0);
    struct Stopped {
        pid_t pid;
        ~Stopped() { ::kill(pid, SIGCONT); }
    } stopped{pid_t(server)};
    QCOMPARE(::kill(stopped.pid, SIGSTOP), 0);
    // None of these waits for the server: each is answered once it runs again.
    QObject context;
    std::optional<qint32> windowPid;
    XClientPid::later(*m_x, window, &context, [&](std::optional<qint32> found) { windowPid = found; });
    XPanelWindows panels(m_x);
    QSignalSpy plugsRead(&panels, &XPanelWindows::changed);
    QVERIFY(panels.plugPaths({plugs.first()}).isEmpty());
    QVERIFY(m_x->atomName(unnamed).isEmpty());
    const int iconsRead = count(WorkspaceNotification::DidChangeApplicationIcon);
    QVERIFY(!m_workspace->takeWindowIcon(window));
    XTestClick click(m_x);
    bool coversBack = false;
    click.setCoverLifter(
        [&](const platform::Point &) { return std::shared_ptr<void>(nullptr, [&](void *) { coversBack = true; }); });
    QVERIFY(click.click(platform::Rect(300, 300, 40, 40), 1));
    // The events came before the stop; the program takes them in while the probes run.
    for (int i = 0; i < 5; ++i) {
        const qint64 ms = probeMs();
        QVERIFY2(ms >= 0 && ms < 3000, qPrintable(QStringLiteral("probe %1 answered after %2 ms").arg(i).arg(ms)));
        // The window is still being read: it stays as it was.
        QCOMPARE(app->activationPolicy(), ActivationPolicy::Regular);
    }
    QCOMPARE(::kill(stopped.pid, SIGCONT), 0);

    QVERIFY(VirtualSession::waitFor([&] { return app->activationPolicy() == ActivationPolicy::Accessory; }, waitMs));
    QVERIFY(VirtualSession::waitFor([&] { return windowPid.has_value(); }, waitMs));
    QCOMPARE(*windowPid, pid);
    QVERIFY(VirtualSession::waitFor([&] { return plugsRead.count() > 0; }, waitMs));
    QCOMPARE(panels.plugPaths({plugs.first()}), QList<QByteArray>{path});
    QVERIFY(VirtualSession::waitFor([&] { return m_x->atomName(unnamed) == "_LUMARCH_TEST_NAMED_LATER"; }, waitMs));
    QVERIFY(VirtualSession::waitFor(
        [&] { return count(WorkspaceNotification::DidChangeApplicationIcon) > iconsRead; }, waitMs));
    const auto taken = m_workspace->takeWindowIcon(window);
    QVERIFY(taken && *taken);
    QCOMPARE((*taken)->values(), (QList<quint32>{1, 1, 0xff0000ffu}));
    // The click was made once the server could take it: pressed on our window, and over.
    bool pressed = false;
    QVERIFY(VirtualSession::waitFor(
        [&] {
            while (xcb_generic_event_t *ev = xcb_poll_for_event(own.c)) {
                const auto *b = reinterpret_cast<const xcb_button_press_event_t *>(ev);
                pressed = pressed || ((ev->response_type & 0x7f) == XCB_BUTTON_PRESS && b->event == target);
                std::free(ev);
            }
            return pressed && coversBack;
        },
        waitMs));
    QVERIFY2(
        VirtualSession::waitFor(
            [&] { return std::all_of(plugs.cbegin(), plugs.cend(), [&](xcb_window_t w) { return tray.contains(w); }); },
            waitMs),
        "the windows made before the stop did not reach the tray's mirror");
    QVERIFY(probeMs() >= 0);
    QDBusConnection::sessionBus().unregisterObject(QStringLiteral("/stallprobe"));
    QDBusConnection::disconnectFromBus(QStringLiteral("prober"));
}

QTEST_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
