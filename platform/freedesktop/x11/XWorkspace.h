#pragma once

#include "DesktopEntries.h"
#include "ProcessCache.h"
#include "platform/Workspace.h"

#include <QIcon>

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>
#include <vector>

#include "XConnection.h"

#include <xcb/xcb.h>

// The user's running applications on an X11 desktop: the processes of this user
// that show a managed top-level window (_NET_CLIENT_LIST with _NET_WM_PID) or own
// a tray item. The windows are a mirror kept from X events: the first snapshot is
// read at construction (start-up's first batch), and after that what an event
// marks is asked for without waiting and applied when the answer comes, so a
// read answers from the mirror as it stands. Notifications come from the
// answers that change it and from changes of the tray owners.
class XWorkspace : public QObject, public platform::Workspace {
    Q_OBJECT

public:
    // When the first snapshot is read: at construction, or at start() (or the
    // first look before it), so that an interactive start can put its tray
    // icon up before it reads the windows and /proc of hundreds of applications.
    enum class FirstRead { AtConstruction, AtStart };
    // `x` may be null (no display): then only this process and the tray owners are known.
    explicit XWorkspace(XConnection *x, FirstRead first = FirstRead::AtConstruction, QObject *parent = nullptr);
    ~XWorkspace() override;

    // Reads the first snapshot, within one bounded batch of X reads; once.
    // `beforeFirstRead` runs inside the same batch just before it: the tray's
    // first read, whose owners are part of the first snapshot.
    void start();
    void setBeforeFirstRead(std::function<void()> beforeFirstRead) { m_beforeFirstRead = std::move(beforeFirstRead); }
    bool started() const { return m_started; }

    QList<platform::ApplicationRef> runningApplications() override;
    platform::ApplicationRef runningApplication(qint32 pid) override;
    QList<platform::ApplicationRef> runningApplications(const QString &bundleIdentifier) override;
    platform::ObserverToken addObserver(platform::WorkspaceNotification name, std::function<void()> handler) override;

    // The processes that own tray items now; the tray code calls it whenever the set changes.
    void setTrayOwners(const QSet<qint32> &pids);

    // A handle on any live process, in the set or not (the actions still refuse
    // another user's process); null when it does not exist.
    platform::ApplicationRef applicationForProcess(qint32 pid);

    // Read by the application handles; live.
    struct Window {
        xcb_window_t id = 0;
        qint32 pid = 0;
        bool hidden = false;
        bool ordinary = false; // type normal or none, not skip-taskbar
        bool deletable = false; // lists WM_DELETE_WINDOW in WM_PROTOCOLS
        std::optional<XConnection::WmClass> wmClass;
        bool hasIcon = false; // carries a _NET_WM_ICON
        bool operator==(const Window &) const = default;
    };
    // The managed windows of pid (of every process when pid is absent), in stacking
    // order, bottom first, where the window manager gives one.
    QList<Window> managedWindows(std::optional<qint32> pid = std::nullopt);
    std::optional<qint32> activePid();
    // The active window as the mirror holds it; XCB_WINDOW_NONE for none.
    xcb_window_t activeWindow()
    {
        ensureSnapshot();
        return m_activeWindow;
    }
    // Drops the X snapshot, so the next read asks the server again.
    void invalidate();
    // The start time of a live pid, read from /proc once per snapshot: a process
    // that ends takes its windows or its tray items with it, and either change
    // drops the snapshot. Signals never rely on it (they check /proc themselves).
    std::optional<quint64> liveStartTime(qint32 pid);
    XConnection *connection() const { return m_x; }
    const ProcessCache &processes() const { return m_processes; }

    // What a process is, as far as its name, bundle id and icon go. WM_CLASS, the
    // executable and the matching desktop entry stay the same while the process
    // and its first window do, and working them out costs a round trip and several
    // /proc reads per application, so each is kept until the process or its first
    // window changes or it leaves the set.
    struct Identity {
        std::optional<DesktopEntries::Entry> entry;
        QString wmClass;
        bool isLumarch = false;
        bool isInstalledLumarch = false;
        std::optional<QIcon> entryIcon; // the entry's theme icon, once looked up
        std::optional<std::optional<platform::Image>> windowIcon; // _NET_WM_ICON, once read
        // The process's own name where no entry or window class names it: every
        // refresh asks for it, and reading it costs three files of /proc.
        std::optional<std::optional<QString>> programName;
    };
    std::shared_ptr<Identity> identity(qint32 pid, quint64 startTime, const std::function<Identity()> &make);
    // The _NET_WM_ICON of a managed window that carries one, as read ahead
    // (the inner absent when the window has none or has gone); absent while it
    // is being read, without waiting, and DidChangeApplicationIcon is posted
    // when it is in. The first ask reads those of every window whose
    // application has no icon yet, in one batch: a refresh at start-up asks for
    // hundreds. In start-up's first batch the read is awaited.
    std::optional<std::optional<XConnection::Property>> takeWindowIcon(xcb_window_t window);
    static constexpr const char *ownBundleIdentifier = "org.lumarch.Lumarch";

private:
    struct State {
        bool hidden = false;
    };
    // The managed clients and the active window, kept between reads: each event
    // we listen to marks what it changes (the root's lists, one client's
    // properties) for reading again, and a read asks the server only for what is
    // marked. Every property kept is one we listen to on the root or on the
    // client, so what is not marked would read the same. An application switch
    // then costs a read of the root and of the one or two clients it touched,
    // not of every window.
    void ensureSnapshot();
    // The root's client and stacking lists and its active window, into the
    // client set: clients that left are dropped, new ones marked to be read.
    void readRootLists();
    // The same without waiting: the answer updates the mirror when it comes.
    void askRootLists();
    // A read of the root's lists, into the client set; false when it went unanswered.
    bool applyRootLists(const XConnection::PropertyReplies &root);
    // Marks what the events received since the last look change, delivered or not.
    void noteQueuedEvents();
    void noteEvent(const xcb_generic_event_t *event);
    // Reads the listed clients' windows into the cache.
    void readClients(const QList<xcb_window_t> &clients);
    void askClients(const QList<xcb_window_t> &clients);
    // Their answers into the cache; true when a window changed. A window whose
    // read went unanswered keeps its entry and is marked to be read again.
    bool applyClients(const QList<xcb_window_t> &clients, const std::vector<XConnection::PropertyReplies> &replies);
    void rebuildWindows();
    // `before` stands while an unlisted active window's pid is being read.
    std::optional<qint32> pidOfActive(xcb_window_t active, std::optional<qint32> before);
    // Alive and this user's; read once per snapshot like liveStartTime().
    bool isUserApplication(qint32 pid);
    void onEvent(const xcb_generic_event_t *event);
    void update(bool notify);
    void scheduleUpdate();
    // Every user application's state now: its windows, tray items and this program.
    QMap<qint32, State> currentStates();
    // One notice of each kind that happened.
    void postChanges(const QMap<qint32, State> &before, const QMap<qint32, State> &now, bool activated);
    void onPropertyChange(const xcb_property_notify_event_t *event);
    // A window's icon or class changed: its process is identified anew.
    void forgetIdentityOf(xcb_window_t window);
    void post(platform::WorkspaceNotification name);

    XConnection *m_x = nullptr;
    bool m_started = false; // the first snapshot has been read or is being read
    std::function<void()> m_beforeFirstRead;
    // Past the first snapshot: reads no longer wait for the server.
    bool m_live = false;
    bool m_updateScheduled = false;
    QList<Window> m_windows;
    QHash<qint32, QList<Window>> m_windowsByPid;
    std::optional<qint32> m_activePid;
    // The last read of the root: the clients in stacking order (then those only
    // the client list holds), and the active window.
    QList<xcb_window_t> m_clientOrder;
    xcb_window_t m_activeWindow = XCB_WINDOW_NONE;
    // Each listed client as last read; absent for one with no _NET_WM_PID.
    QHash<xcb_window_t, std::optional<Window>> m_clients;
    QSet<xcb_window_t> m_staleClients;
    QHash<xcb_window_t, int> m_clientsAsked; // reads in flight per client
    // The _NET_WM_PID of an active window the window manager does not list, as last read.
    std::optional<std::pair<xcb_window_t, std::optional<qint32>>> m_unlistedActive;
    xcb_window_t m_unlistedAsked = XCB_WINDOW_NONE;
    bool m_rootStale = true;
    bool m_windowsStale = true;
    // A client came or went: a process may have ended, so /proc is asked again.
    bool m_processesStale = true;
    quint64 m_eventsNoted = 0; // the events up to this one are marked
    QSet<qint32> m_trayOwners;
    ProcessCache m_processes; // a generation per snapshot
    QHash<qint32, quint64> m_firstSeen; // pid -> order of first appearance
    quint64 m_nextSeen = 0;
    QMap<qint32, State> m_known; // the last set the notifications were made from
    std::optional<qint32> m_lastActive;
    struct IdentityKey {
        qint32 pid;
        quint64 startTime;
        xcb_window_t firstWindow;
        bool operator==(const IdentityKey &) const = default;
    };
    friend size_t qHash(const IdentityKey &k, size_t seed = 0)
    {
        return qHashMulti(seed, k.pid, k.startTime, k.firstWindow);
    }
    QHash<IdentityKey, std::shared_ptr<Identity>> m_identities;
    QHash<xcb_window_t, std::optional<XConnection::Property>> m_fetchedIcons; // read ahead, not taken yet
    QSet<xcb_window_t> m_iconsAsked; // being read
    QSet<xcb_window_t> m_iconsChanged; // changed while being read
    bool m_iconWanted = false; // a reader found an icon still being read
    // `window` and those of the other windows whose applications have no icon yet.
    QList<xcb_window_t> iconsToRead(xcb_window_t window) const;
    void askIcons(const QList<xcb_window_t> &windows);
    std::vector<std::pair<platform::WorkspaceNotification, std::function<void()>>> m_observers;
    platform::ObserverToken m_lastToken = 0;
    xcb_atom_t m_clientListAtom = 0, m_stackingAtom = 0, m_activeAtom = 0, m_stateAtom = 0, m_hiddenAtom = 0,
               m_iconAtom = 0, m_pidAtom = 0, m_typeAtom = 0, m_protocolsAtom = 0;
};
