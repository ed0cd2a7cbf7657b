#include "XWorkspace.h"

#include "DesktopEntries.h"
#include "LinuxProcess.h"
#include "ProcessInfo.h"
#include "XApplication.h"
#include "XConnection.h"

#include "platform/WorkspaceChanges.h"

#include <QTimer>

#include <algorithm>
#include <unistd.h>

using platform::ApplicationRef;
using platform::WorkspaceNotification;

XWorkspace::XWorkspace(XConnection *x, FirstRead first, QObject *parent)
    : QObject(parent)
    , m_x(x)
{
    if (m_x) {
        m_clientListAtom = m_x->atom("_NET_CLIENT_LIST");
        m_stackingAtom = m_x->atom("_NET_CLIENT_LIST_STACKING");
        m_activeAtom = m_x->atom("_NET_ACTIVE_WINDOW");
        m_stateAtom = m_x->atom("_NET_WM_STATE");
        m_hiddenAtom = m_x->atom("_NET_WM_STATE_HIDDEN");
        m_iconAtom = m_x->atom("_NET_WM_ICON");
        m_pidAtom = m_x->atom("_NET_WM_PID");
        m_typeAtom = m_x->atom("_NET_WM_WINDOW_TYPE");
        m_protocolsAtom = m_x->atom("WM_PROTOCOLS");
        m_eventsNoted = m_x->deliveredEvents();
        connect(m_x, &XConnection::eventReceived, this, &XWorkspace::onEvent);
        // What a stall left unread is asked for again once the server answers.
        connect(m_x, &XConnection::resumed, this, [this] {
            if (m_rootStale || !m_staleClients.isEmpty())
                scheduleUpdate();
        });
        m_x->selectInput(m_x->root(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    }
    if (first == FirstRead::AtConstruction)
        start();
}

void XWorkspace::start()
{
    if (m_started)
        return;
    m_started = true;
    // Nested in a batch already running, the outer one's budget holds.
    std::optional<XConnection::Batch> batch;
    if (m_x)
        batch.emplace(m_x, XConnection::defaultTimeoutMs);
    if (auto before = std::exchange(m_beforeFirstRead, {}))
        before();
    update(false);
    m_live = true;
}

XWorkspace::~XWorkspace() = default;

void XWorkspace::invalidate()
{
    m_rootStale = true;
    m_processesStale = true;
    for (auto it = m_clients.keyBegin(); it != m_clients.keyEnd(); ++it)
        m_staleClients.insert(*it);
}

void XWorkspace::noteEvent(const xcb_generic_event_t *event)
{
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_DESTROY_NOTIFY) {
        // The id may already name a new client, listed in the last read while
        // this notice of the old one still waited in the queue: read it again,
        // listening anew (a new window starts with nothing selected).
        const auto *d = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
        if (m_clients.contains(d->window)) {
            m_staleClients.insert(d->window);
            m_processesStale = true;
        }
        return;
    }
    if (type != XCB_PROPERTY_NOTIFY)
        return;
    const auto *e = reinterpret_cast<const xcb_property_notify_event_t *>(event);
    if (e->window == m_x->root()) {
        if (e->atom == m_clientListAtom || e->atom == m_stackingAtom || e->atom == m_activeAtom)
            m_rootStale = true;
    } else if (m_clients.contains(e->window)
        && (e->atom == m_pidAtom || e->atom == m_stateAtom || e->atom == m_typeAtom || e->atom == m_protocolsAtom
            || e->atom == XCB_ATOM_WM_CLASS || e->atom == m_iconAtom)) {
        m_staleClients.insert(e->window);
        if (e->atom == m_iconAtom) {
            // Read ahead before this change: read again when wanted. One being
            // read may have been read before it: read again when it comes.
            m_fetchedIcons.remove(e->window);
            if (m_iconsAsked.contains(e->window))
                m_iconsChanged.insert(e->window);
        }
    }
}

void XWorkspace::noteQueuedEvents()
{
    // Received but not delivered yet: a read now must not answer from what they change.
    m_x->eventsReceived();
    m_x->forEachQueuedEvent([this](quint64 index, const xcb_generic_event_t *event) {
        if (index <= m_eventsNoted)
            return;
        m_eventsNoted = index;
        noteEvent(event);
    });
}

void XWorkspace::readRootLists()
{
    m_rootStale = false;
    const std::vector<XConnection::PropertyRead> rootReads{{m_stackingAtom, XCB_ATOM_WINDOW, 1u << 16},
        {m_clientListAtom, XCB_ATOM_WINDOW, 1u << 16}, {m_activeAtom, XCB_ATOM_WINDOW, 1}};
    applyRootLists(m_x->takeProperties(m_x->askProperties(m_x->root(), rootReads)));
    // The replies came after every event the server sent before them (the
    // destruction of a window whose id the list now gives to another, say).
    noteQueuedEvents();
}

void XWorkspace::askRootLists()
{
    m_rootStale = false;
    const std::vector<XConnection::PropertyRead> rootReads{{m_stackingAtom, XCB_ATOM_WINDOW, 1u << 16},
        {m_clientListAtom, XCB_ATOM_WINDOW, 1u << 16}, {m_activeAtom, XCB_ATOM_WINDOW, 1}};
    m_x->takePropertiesLater(
        m_x->askProperties(m_x->root(), rootReads), this, [this](const XConnection::PropertyReplies &root) {
            // Delivered after the events that came before it, which are marked already.
            const QList<xcb_window_t> order = m_clientOrder;
            const xcb_window_t active = m_activeWindow;
            if (!applyRootLists(root)) {
                // Unanswered: the mirror stays as it was, read again at the next look.
                m_rootStale = true;
                return;
            }
            if (order != m_clientOrder || active != m_activeWindow || !m_staleClients.isEmpty())
                scheduleUpdate();
        });
}

bool XWorkspace::applyRootLists(const XConnection::PropertyReplies &root)
{
    if (m_live && (!root[0] || !root[1]))
        return false;
    auto windowList
        = [](const std::optional<XConnection::Property> &p) { return p ? p->values() : QList<xcb_window_t>(); };
    // The stacking list orders the windows for "best window" choices. Both should
    // hold the same set, but a window manager updates them one after the other
    // (openbox stacks a new window before it lists it), so a window in either counts.
    QList<xcb_window_t> clients = windowList(root[0]);
    QSet<xcb_window_t> listed(clients.cbegin(), clients.cend());
    for (xcb_window_t w : windowList(root[1])) {
        if (!listed.contains(w)) {
            clients.append(w);
            listed.insert(w);
        }
    }
    if (!root[0] || !root[1])
        m_rootStale = true; // not answered: ask again next time
    const QList<xcb_window_t> active = windowList(root[2]);
    const xcb_window_t activeBefore
        = std::exchange(m_activeWindow, active.isEmpty() ? xcb_window_t(XCB_WINDOW_NONE) : active.first());
    if (m_activeWindow != activeBefore)
        m_unlistedActive.reset(); // read again when it holds the focus again
    m_clientOrder = clients;
    // The watched set is exactly this list: a window is watched for as long
    // as the window manager lists it.
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        m_staleClients.remove(it.key());
        it = m_clients.erase(it);
        m_processesStale = true;
    }
    for (xcb_window_t w : std::as_const(clients)) {
        if (!m_clients.contains(w)) {
            m_clients.insert(w, std::nullopt);
            m_staleClients.insert(w);
            m_processesStale = true;
        }
    }
    m_windowsStale = true;
    return true;
}

void XWorkspace::ensureSnapshot()
{
    if (!m_started)
        start(); // the first look reads the first snapshot
    if (!m_x) {
        m_windows.clear();
        m_windowsByPid.clear();
        return;
    }
    noteQueuedEvents();
    // A server that has stopped answering is not asked again and again: what
    // is marked is asked for once it answers (resumed()).
    const bool hold = m_live && m_x->isStalled();
    if (m_rootStale && !hold) {
        if (m_live)
            askRootLists();
        else
            readRootLists();
    }
    if (!m_staleClients.isEmpty() && !hold) {
        QList<xcb_window_t> stale(m_staleClients.cbegin(), m_staleClients.cend());
        m_staleClients.clear();
        // Listen before reading, so a change right after the read still marks it.
        m_x->selectInput(stale, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY, true);
        if (m_live) {
            askClients(stale);
        } else {
            readClients(stale);
            m_windowsStale = true;
        }
    }
    if (m_processesStale) {
        m_processesStale = false;
        m_processes.nextGeneration();
    }
    if (m_windowsStale) {
        m_windowsStale = false;
        rebuildWindows();
    }
}

void XWorkspace::rebuildWindows()
{
    // Icons read ahead are kept for the listed windows only (a change of one drops it).
    for (auto it = m_fetchedIcons.begin(); it != m_fetchedIcons.end();)
        it = m_clients.contains(it.key()) ? std::next(it) : m_fetchedIcons.erase(it);
    m_windows.clear();
    m_windowsByPid.clear();
    for (xcb_window_t w : std::as_const(m_clientOrder)) {
        const auto it = m_clients.constFind(w);
        if (it == m_clients.cend() || !*it)
            continue;
        m_windows.append(**it);
        m_windowsByPid[(*it)->pid].append(**it);
    }
    const std::optional<qint32> before = std::exchange(m_activePid, std::nullopt);
    if (m_activeWindow == XCB_WINDOW_NONE)
        return;
    // A listed window still being read keeps the active application as it was.
    if (m_clientsAsked.contains(m_activeWindow)) {
        if (const auto it = m_clients.constFind(m_activeWindow); it != m_clients.cend() && !*it) {
            m_activePid = before;
            return;
        }
    }
    m_activePid = pidOfActive(m_activeWindow, before);
}

namespace {

// What is read of each client. The pid is read anew each time: a window id can be reused by a new client.
std::vector<XConnection::PropertyRead> clientReads(
    xcb_atom_t pid, xcb_atom_t state, xcb_atom_t type, xcb_atom_t protocols, xcb_atom_t icon)
{
    return {{pid, XCB_ATOM_CARDINAL, 1}, {state, XCB_ATOM_ATOM, 64}, {type, XCB_ATOM_ATOM, 64},
        {protocols, XCB_ATOM_ATOM, 64},
        // The class names the application; of the icon only whether there is
        // one (up to megabytes, read when it is shown).
        {XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256}, {icon, XCB_ATOM_CARDINAL, 0}};
}

} // namespace

void XWorkspace::readClients(const QList<xcb_window_t> &clients)
{
    applyClients(clients,
        m_x->properties(clients, clientReads(m_pidAtom, m_stateAtom, m_typeAtom, m_protocolsAtom, m_iconAtom)));
}

void XWorkspace::askClients(const QList<xcb_window_t> &clients)
{
    for (xcb_window_t w : clients)
        ++m_clientsAsked[w];
    m_x->propertiesLater(clients, clientReads(m_pidAtom, m_stateAtom, m_typeAtom, m_protocolsAtom, m_iconAtom), this,
        [this, clients](const std::vector<XConnection::PropertyReplies> &replies) {
            for (xcb_window_t w : clients) {
                if (auto it = m_clientsAsked.find(w); it != m_clientsAsked.end() && --*it <= 0)
                    m_clientsAsked.erase(it);
            }
            if (applyClients(clients, replies)) {
                m_windowsStale = true;
                scheduleUpdate();
            }
        });
}

bool XWorkspace::applyClients(
    const QList<xcb_window_t> &clients, const std::vector<XConnection::PropertyReplies> &replies)
{
    const xcb_atom_t skipTaskbar = m_x->atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t normalType = m_x->atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const xcb_atom_t deleteWindow = m_x->atom("WM_DELETE_WINDOW");
    bool changed = false;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        // The window manager stopped listing it while it was read.
        const auto slot = m_clients.find(clients.at(i));
        if (slot == m_clients.end())
            continue;
        const XConnection::PropertyReplies &r = replies[size_t(i)];
        // Gone while we read it, or not answered in time: asked again at the next
        // read, until the window manager stops listing it.
        if (!std::all_of(r.cbegin(), r.cend(), [](const auto &p) { return p.has_value(); })) {
            m_staleClients.insert(clients.at(i));
            if (!m_live)
                slot->reset();
            continue;
        }
        std::optional<Window> now;
        // No _NET_WM_PID: not attributable to a process (until it sets one).
        const QList<quint32> pid = r[0]->values();
        if (!pid.isEmpty() && qint32(pid.first()) > 0) {
            const QList<quint32> state = r[1]->values(), type = r[2]->values();
            Window win;
            win.id = clients.at(i);
            win.pid = qint32(pid.first());
            win.hidden = state.contains(m_hiddenAtom);
            // The first type a window lists is the one it prefers; none means normal.
            win.ordinary = (type.isEmpty() || type.first() == normalType) && !state.contains(skipTaskbar);
            win.deletable = r[3]->values().contains(deleteWindow);
            win.wmClass = XConnection::wmClass(*r[4]);
            win.hasIcon = r[5]->type != XCB_ATOM_NONE;
            now = win;
        }
        if (*slot == now)
            continue;
        changed = true;
        // What the process is named and shown by may have changed with it.
        const bool sameIdentity = *slot && now && (*slot)->pid == now->pid && (*slot)->wmClass == now->wmClass
            && (*slot)->hasIcon == now->hasIcon;
        for (const std::optional<Window> &w : {*slot, now}) {
            if (!w || sameIdentity)
                continue;
            for (auto it = m_identities.begin(); it != m_identities.end();)
                it = it.key().pid == w->pid ? m_identities.erase(it) : std::next(it);
        }
        *slot = now;
    }
    return changed;
}

std::optional<qint32> XWorkspace::pidOfActive(xcb_window_t active, std::optional<qint32> before)
{
    for (const Window &w : std::as_const(m_windows)) {
        if (w.id == active)
            return w.pid;
    }
    // An unmanaged window can hold the focus too.
    if (!m_live) {
        const auto pid = m_x->cardinalProperty(active, m_pidAtom);
        if (pid && qint32(*pid) > 0)
            return qint32(*pid);
        return std::nullopt;
    }
    if (m_unlistedActive && m_unlistedActive->first == active)
        return m_unlistedActive->second;
    if (m_unlistedAsked != active) {
        m_unlistedAsked = active;
        m_x->replyLater<xcb_get_property_reply_t>(
            xcb_get_property(m_x->xcb(), 0, active, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1).sequence, this,
            [this, active](XReply<xcb_get_property_reply_t> r) {
                if (m_unlistedAsked == active)
                    m_unlistedAsked = XCB_WINDOW_NONE;
                if (!r)
                    return; // gone, or unanswered: asked again at the next look
                std::optional<qint32> pid;
                if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4) {
                    const quint32 v = *static_cast<const quint32 *>(xcb_get_property_value(r.get()));
                    if (v > 0 && v <= 0x7fffffffu)
                        pid = qint32(v);
                }
                m_unlistedActive = std::pair(active, pid);
                if (m_activeWindow == active) {
                    m_windowsStale = true;
                    scheduleUpdate();
                }
            });
    }
    // Until it is read, the active application stays as it was.
    return before;
}

QList<XWorkspace::Window> XWorkspace::managedWindows(std::optional<qint32> onlyPid)
{
    ensureSnapshot();
    return onlyPid ? m_windowsByPid.value(*onlyPid) : m_windows;
}

std::optional<qint32> XWorkspace::activePid()
{
    ensureSnapshot();
    return m_activePid;
}

bool XWorkspace::isUserApplication(qint32 pid)
{
    if (pid <= 0 || !liveStartTime(pid))
        return false;
    return m_processes.isOwnedByCurrentUser(pid);
}

QMap<qint32, XWorkspace::State> XWorkspace::currentStates()
{
    QMap<qint32, State> now;
    QHash<qint32, int> visible, total;
    for (const Window &w : managedWindows()) {
        ++total[w.pid];
        if (!w.hidden)
            ++visible[w.pid];
    }
    QSet<qint32> candidates = m_trayOwners;
    for (auto it = total.cbegin(); it != total.cend(); ++it)
        candidates.insert(it.key());
    candidates.insert(qint32(::getpid()));
    for (qint32 pid : std::as_const(candidates)) {
        if (!isUserApplication(pid))
            continue;
        now.insert(pid, State{total.value(pid) > 0 && visible.value(pid) == 0});
        if (!m_firstSeen.contains(pid))
            m_firstSeen.insert(pid, m_nextSeen++);
    }
    return now;
}

void XWorkspace::update(bool notify)
{
    const QMap<qint32, State> now = currentStates();
    for (auto it = m_identities.begin(); it != m_identities.end();)
        it = now.contains(it.key().pid) ? std::next(it) : m_identities.erase(it);

    const std::optional<qint32> active = activePid();
    const QMap<qint32, State> before = std::exchange(m_known, now);
    const std::optional<qint32> activeBefore = std::exchange(m_lastActive, active);
    for (auto it = m_firstSeen.begin(); it != m_firstSeen.end();)
        it = now.contains(it.key()) ? std::next(it) : m_firstSeen.erase(it);
    if (!notify)
        return;
    postChanges(before, now, active && active != activeBefore && now.contains(*active));
}

void XWorkspace::postChanges(const QMap<qint32, State> &before, const QMap<qint32, State> &now, bool activated)
{
    for (const WorkspaceNotification n : platform::changeNotices(before, now, activated))
        post(n);
}

void XWorkspace::onEvent(const xcb_generic_event_t *event)
{
    // Marked once: a read may have looked ahead at it while it was queued.
    const quint64 index = m_x->deliveredEvents();
    if (index > m_eventsNoted) {
        m_eventsNoted = index;
        noteEvent(event);
    }
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
        onPropertyChange(reinterpret_cast<const xcb_property_notify_event_t *>(event));
}

void XWorkspace::forgetIdentityOf(xcb_window_t window)
{
    // Which process the window belongs to, from the snapshot before it is dropped.
    for (const Window &w : std::as_const(m_windows)) {
        if (w.id != window)
            continue;
        for (auto it = m_identities.begin(); it != m_identities.end();)
            it = it.key().pid == w.pid ? m_identities.erase(it) : std::next(it);
    }
}

void XWorkspace::onPropertyChange(const xcb_property_notify_event_t *e)
{
    const bool onRoot = m_x && e->window == m_x->root();
    if (!onRoot && (e->atom == m_iconAtom || e->atom == XCB_ATOM_WM_CLASS))
        forgetIdentityOf(e->window);
    const bool watched = m_clients.contains(e->window);
    const bool rootList = e->atom == m_clientListAtom || e->atom == m_stackingAtom || e->atom == m_activeAtom;
    if ((onRoot && rootList) || (!onRoot && e->atom == m_stateAtom && watched))
        scheduleUpdate();
}

void XWorkspace::scheduleUpdate()
{
    // One update for all the events of a batch: a window manager taking on a
    // window changes the client lists, the active window and the window's state
    // one after the other, and a crowd of windows mapping at once sends
    // thousands of such events, each of which would read every window again.
    if (m_updateScheduled)
        return;
    m_updateScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_updateScheduled = false;
        update(true);
    });
}

void XWorkspace::post(WorkspaceNotification name)
{
    // Copied: a handler may register another observer.
    const auto observers = m_observers;
    for (const auto &[kind, handler] : observers) {
        if (kind == name && handler)
            handler();
    }
}

platform::ObserverToken XWorkspace::addObserver(WorkspaceNotification name, std::function<void()> handler)
{
    m_observers.emplace_back(name, std::move(handler));
    return ++m_lastToken;
}

void XWorkspace::setTrayOwners(const QSet<qint32> &pids)
{
    if (pids == m_trayOwners)
        return;
    m_trayOwners = pids;
    m_processesStale = true;
    // Before or during the first snapshot they are simply part of it.
    if (m_live)
        update(true);
}

std::optional<quint64> XWorkspace::liveStartTime(qint32 pid)
{
    // Before the first snapshot (the other instances ended at start) one
    // process's /proc entry is all it takes.
    if (m_started)
        ensureSnapshot();
    return m_processes.liveStartTime(pid);
}

std::shared_ptr<XWorkspace::Identity> XWorkspace::identity(
    qint32 pid, quint64 startTime, const std::function<Identity()> &make)
{
    const QList<Window> windows = managedWindows(pid);
    const IdentityKey key{pid, startTime, windows.isEmpty() ? xcb_window_t(0) : windows.first().id};
    auto it = m_identities.find(key);
    if (it == m_identities.end())
        it = m_identities.insert(key, std::make_shared<Identity>(make()));
    return *it;
}

std::optional<std::optional<XConnection::Property>> XWorkspace::takeWindowIcon(xcb_window_t window)
{
    ensureSnapshot();
    if (!m_fetchedIcons.contains(window) && m_x) {
        if (!m_iconsAsked.contains(window))
            askIcons(iconsToRead(window));
        if (m_x->inBatch())
            m_x->awaitReplies();
    }
    if (const auto it = m_fetchedIcons.find(window); it != m_fetchedIcons.end()) {
        std::optional<XConnection::Property> icon = std::move(*it);
        m_fetchedIcons.erase(it);
        return icon;
    }
    m_iconWanted = true;
    return std::nullopt;
}

QList<xcb_window_t> XWorkspace::iconsToRead(xcb_window_t window) const
{
    QSet<qint32> withIcon;
    for (auto it = m_identities.cbegin(); it != m_identities.cend(); ++it) {
        if ((*it)->windowIcon)
            withIcon.insert(it.key().pid);
    }
    QList<xcb_window_t> wanted{window};
    for (const Window &w : std::as_const(m_windows)) {
        if (w.hasIcon && w.id != window && !withIcon.contains(w.pid) && !m_fetchedIcons.contains(w.id)
            && !m_iconsAsked.contains(w.id))
            wanted.append(w.id);
    }
    return wanted;
}

void XWorkspace::askIcons(const QList<xcb_window_t> &wanted)
{
    for (xcb_window_t w : wanted)
        m_iconsAsked.insert(w);
    // Up to megabytes each: at most batchSize windows' icons are in flight at once.
    m_x->propertiesLater(wanted, {{m_iconAtom, XCB_ATOM_CARDINAL, 4u << 20}}, this,
        [this, wanted](std::vector<XConnection::PropertyReplies> replies) {
            bool stored = false;
            QList<xcb_window_t> again;
            for (qsizetype i = 0; i < wanted.size(); ++i) {
                const xcb_window_t w = wanted.at(i);
                m_iconsAsked.remove(w);
                // Its icon changed while it was read: this answer may be the old one.
                if (m_iconsChanged.remove(w)) {
                    again.append(w);
                    continue;
                }
                std::optional<XConnection::Property> &icon = replies[size_t(i)].front();
                // Unanswered, or gone: nothing kept, asked again when next wanted.
                if (!icon)
                    continue;
                m_fetchedIcons.insert(w, icon->type == XCB_ATOM_NONE ? std::nullopt : std::move(icon));
                stored = true;
            }
            if (!again.isEmpty())
                askIcons(again);
            if (stored && std::exchange(m_iconWanted, false))
                post(WorkspaceNotification::DidChangeApplicationIcon);
        });
}

ApplicationRef XWorkspace::applicationForProcess(qint32 pid)
{
    const auto started = pid > 0 ? liveStartTime(pid) : std::nullopt;
    if (!started)
        return nullptr;
    return std::make_shared<XApplication>(this, pid, *started);
}

QList<ApplicationRef> XWorkspace::runningApplications()
{
    start(); // the first snapshot brings the tray owners with it
    QSet<qint32> pids = m_trayOwners;
    for (const Window &w : managedWindows())
        pids.insert(w.pid);
    pids.insert(qint32(::getpid()));
    QList<qint32> ordered;
    for (qint32 pid : pids) {
        if (!isUserApplication(pid))
            continue;
        if (!m_firstSeen.contains(pid))
            m_firstSeen.insert(pid, m_nextSeen++);
        ordered.append(pid);
    }
    std::sort(ordered.begin(), ordered.end(),
        [this](qint32 a, qint32 b) { return std::pair(m_firstSeen.value(a), a) < std::pair(m_firstSeen.value(b), b); });
    QList<ApplicationRef> apps;
    for (qint32 pid : ordered) {
        if (ApplicationRef app = applicationForProcess(pid))
            apps.append(app);
    }
    return apps;
}

ApplicationRef XWorkspace::runningApplication(qint32 pid)
{
    start();
    if (!isUserApplication(pid))
        return nullptr;
    if (pid == qint32(::getpid()) || m_trayOwners.contains(pid) || !managedWindows(pid).isEmpty())
        return applicationForProcess(pid);
    return nullptr;
}

QList<ApplicationRef> XWorkspace::runningApplications(const QString &bundleIdentifier)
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
    for (const ApplicationRef &app : runningApplications()) {
        if (app->bundleIdentifier() == bundleIdentifier)
            apps.append(app);
    }
    return apps;
}
