/*
 * Derives the list of running applications, and the notices about their changes, from sway's
 * windows, the tray owners and this process. Window events go through scheduleUpdate() to
 * update(), which takes a fresh snapshot from currentStates(), compares it with the last one and
 * posts the differences to the observers; a changed set of tray owners updates at once. The
 * queries read the mirror directly instead of the snapshot, but share the first-seen numbers with
 * it, so the order of applications stays stable between calls. Handles made by
 * applicationForProcess() point back to this object.
 */
#include "SwayWorkspace.h"

#include "LinuxProcess.h"
#include "SwayApplication.h"
#include "SwayMirror.h"

#include "platform/WorkspaceChanges.h"

#include <QTimer>
#include <algorithm>
#include <unistd.h>

using platform::ApplicationRef;
using platform::WorkspaceNotification;

SwayWorkspace::SwayWorkspace(SwayMirror *sway, QObject *parent)
    : QObject(parent)
    , m_sway(sway)
{
    if (m_sway) {
        connect(m_sway, &SwayMirror::windowsChanged, this, &SwayWorkspace::scheduleUpdate);
        connect(m_sway, &SwayMirror::lost, this, &SwayWorkspace::scheduleUpdate);
    }
    // Records the starting state without posting, so that applications already running are not
    // announced as changes later.
    update(false);
}

SwayWorkspace::~SwayWorkspace() = default;

QString SwayWorkspace::absentFacilities() const
{
    if (m_sway && m_sway->isAvailable())
        return {};
    // Two causes are told apart: a mirror that exists but is unavailable gives its own reason,
    // while no mirror at all gets the fixed text.
    const QString why = m_sway ? m_sway->problem() : QStringLiteral("no sway IPC");
    return QStringLiteral("%1: the applications' windows, which one is active or hidden, and activating, hiding "
                          "and unhiding them are not available; only applications with tray items are listed")
        .arg(why);
}

QList<SwayTree::Window> SwayWorkspace::windowsOf(qint32 pid)
{
    QList<SwayTree::Window> out;
    if (!m_sway)
        return out;
    for (const SwayTree::Window &w : m_sway->windows()) {
        if (w.pid == pid)
            out.append(w);
    }
    return out;
}

std::optional<quint64> SwayWorkspace::liveStartTime(qint32 pid) { return m_processes.liveStartTime(pid); }

bool SwayWorkspace::isUserApplication(qint32 pid)
{
    // A pid of 0 or below stands for no single process, and a process that has ended is rejected
    // before its owner is asked for.
    if (pid <= 0 || !m_processes.liveStartTime(pid))
        return false;
    return m_processes.isOwnedByCurrentUser(pid);
}

QMap<qint32, SwayWorkspace::State> SwayWorkspace::currentStates()
{
    // Windows per pid: total counts them all, shown only those outside the scratchpad. A pid
    // missing from either hash reads as 0 below.
    QHash<qint32, int> shown, total;
    if (m_sway) {
        for (const SwayTree::Window &w : m_sway->windows()) {
            if (w.pid <= 0)
                continue;
            ++total[w.pid];
            if (!w.scratchpad)
                ++shown[w.pid];
        }
    }
    QSet<qint32> candidates = m_trayOwners;
    for (auto it = total.cbegin(); it != total.cend(); ++it)
        candidates.insert(it.key());
    candidates.insert(qint32(::getpid()));
    QMap<qint32, State> now;
    for (qint32 pid : std::as_const(candidates)) {
        if (!isUserApplication(pid))
            continue;
        // Hidden means having windows, all of them in the scratchpad. Two windows with one in the
        // scratchpad give total 2 and shown 1, so not hidden; with both there, shown is 0 and the
        // application is hidden. A tray owner without windows has total 0 and is never hidden.
        now.insert(pid, State{total.value(pid) > 0 && shown.value(pid) == 0});
        if (!m_firstSeen.contains(pid))
            m_firstSeen.insert(pid, m_nextSeen++);
    }
    return now;
}

void SwayWorkspace::update(bool notify)
{
    m_processes.nextGeneration();
    const QMap<qint32, State> now = currentStates();
    // Forgets processes that are gone. Erasing drops only the map's reference, so an identity
    // someone still holds stays alive.
    for (auto it = m_identities.begin(); it != m_identities.end();)
        it = now.contains(it.key().pid) ? std::next(it) : m_identities.erase(it);
    // A pid that leaves and comes back gets a new number, and so moves to the end of the list.
    for (auto it = m_firstSeen.begin(); it != m_firstSeen.end();)
        it = now.contains(it.key()) ? std::next(it) : m_firstSeen.erase(it);

    const std::optional<qint32> active = focusedPid();
    // The new state is stored before anything is posted: a handler that calls setTrayOwners()
    // re-enters update() and must compare against this snapshot, not the old one.
    const QMap<qint32, State> before = std::exchange(m_known, now);
    const std::optional<qint32> activeBefore = std::exchange(m_lastActive, active);
    if (!notify)
        return;
    // Losing the focus posts no activation but is remembered: focus going from pid 100 to none and
    // back to 100 counts as an activation again.
    const bool activated = active && active != activeBefore && now.contains(*active);
    for (const WorkspaceNotification n : platform::changeNotices(before, now, activated))
        post(n);
}

std::optional<qint32> SwayWorkspace::focusedPid() const
{
    std::optional<qint32> focused;
    if (m_sway) {
        for (const SwayTree::Window &w : m_sway->windows()) {
            // Windows without a known pid are passed over; if several are marked focused, the last
            // in the tree's order wins.
            if (w.focused && w.pid > 0)
                focused = w.pid;
        }
    }
    return focused;
}

void SwayWorkspace::scheduleUpdate()
{
    // One update for a burst: sway sends new, focus and move for one window
    // one after the other, and the mirror reads after each.
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the update, so that an event arriving while handlers run can schedule
        // another one. Passing this as the timer's context drops the call if the workspace is
        // destroyed first.
        m_updateScheduled = false;
        update(true);
    });
}

void SwayWorkspace::post(WorkspaceNotification name)
{
    const auto observers = m_observers; // a handler may register another
    for (const auto &[kind, handler] : observers) {
        // An empty handler may be registered; it is skipped here, as calling an empty
        // std::function throws.
        if (kind == name && handler)
            handler();
    }
}

platform::ObserverToken SwayWorkspace::addObserver(WorkspaceNotification name, std::function<void()> handler)
{
    m_observers.emplace_back(name, std::move(handler));
    return ++m_lastToken;
}

void SwayWorkspace::setTrayOwners(const QSet<qint32> &pids)
{
    // An unchanged set costs no update. A changed one is handled before this returns, so observers
    // may run inside the call.
    if (pids == m_trayOwners)
        return;
    m_trayOwners = pids;
    update(true);
}

std::shared_ptr<SwayWorkspace::Identity> SwayWorkspace::identity(
    qint32 pid, quint64 startTime, const std::function<Identity()> &make)
{
    const QList<SwayTree::Window> windows = windowsOf(pid);
    // The start time tells a reused pid from the earlier process. The app_id is that of the first
    // window, empty without one, so an identity made before the first window appears is replaced
    // once that window brings an app_id.
    const IdentityKey key{pid, startTime, windows.isEmpty() ? QString() : windows.constFirst().appId};
    auto it = m_identities.find(key);
    // make() runs only when the key is new; later callers share the same object, including
    // whatever is filled in on it afterwards.
    if (it == m_identities.end())
        it = m_identities.insert(key, std::make_shared<Identity>(make()));
    return *it;
}

// Checks only that the process is alive, not its owner or windows; callers that need those checks
// make them first. The start time found here goes into the handle along with the pid.
ApplicationRef SwayWorkspace::applicationForProcess(qint32 pid)
{
    const auto started = pid > 0 ? m_processes.liveStartTime(pid) : std::nullopt;
    if (!started)
        return nullptr;
    return std::make_shared<SwayApplication>(this, pid, *started);
}

QList<ApplicationRef> SwayWorkspace::runningApplications()
{
    m_processes.nextGeneration();
    QSet<qint32> pids = m_trayOwners;
    if (m_sway) {
        for (const SwayTree::Window &w : m_sway->windows()) {
            if (w.pid > 0)
                pids.insert(w.pid);
        }
    }
    pids.insert(qint32(::getpid()));
    QList<qint32> ordered;
    for (qint32 pid : std::as_const(pids)) {
        if (!isUserApplication(pid))
            continue;
        // A process may be asked for before the next update has seen it; the number given here is
        // the one update() then keeps.
        if (!m_firstSeen.contains(pid))
            m_firstSeen.insert(pid, m_nextSeen++);
        ordered.append(pid);
    }
    // A QSet iterates in no fixed order, so the result is sorted by when each process was first
    // seen, with the pid as tie-breaker.
    std::sort(ordered.begin(), ordered.end(),
        [this](qint32 a, qint32 b) { return std::pair(m_firstSeen.value(a), a) < std::pair(m_firstSeen.value(b), b); });
    QList<ApplicationRef> apps;
    for (qint32 pid : std::as_const(ordered)) {
        // A process can end between the check above and this call, which then gives null.
        if (ApplicationRef app = applicationForProcess(pid))
            apps.append(app);
    }
    return apps;
}

ApplicationRef SwayWorkspace::runningApplication(qint32 pid)
{
    m_processes.nextGeneration();
    if (!isUserApplication(pid))
        return nullptr;
    // The same three grounds for being listed as in runningApplications(): this process, a tray
    // item or a window. Another live process of the user gives null.
    if (pid == qint32(::getpid()) || m_trayOwners.contains(pid) || !windowsOf(pid).isEmpty())
        return applicationForProcess(pid);
    return nullptr;
}

QList<ApplicationRef> SwayWorkspace::runningApplications(const QString &bundleIdentifier)
{
    QList<ApplicationRef> apps;
    if (bundleIdentifier == QLatin1String(ownBundleIdentifier)) {
        // Every instance, windowless or not, from the build tree or installed.
        for (qint32 pid : LinuxProcess::lumarchInstances()) {
            if (ApplicationRef app = applicationForProcess(pid))
                apps.append(app);
        }
        return apps;
    }
    // Several processes can share one identifier, so all matches are returned, in first-seen
    // order.
    for (const ApplicationRef &app : runningApplications()) {
        if (app->bundleIdentifier() == bundleIdentifier)
            apps.append(app);
    }
    return apps;
}
