#pragma once

#include "DesktopEntries.h"
#include "ProcessCache.h"
#include "SwayTree.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QObject>
#include <QSet>
#include <vector>

class SwayMirror;

// The user's running applications on sway: the processes of this user that
// show a window (sway's tree gives each its pid and app_id) or own a tray
// item, and this program. Names and icons come from the desktop entry the
// app_id (else the executable) names. Reads answer from the mirror of sway's
// tree; the notifications follow sway's window events, each told once per
// real change. Without sway only this process and the tray owners are known,
// never hidden or active, and the actions on windows fail.
class SwayWorkspace : public QObject, public platform::Workspace {
    Q_OBJECT

public:
    explicit SwayWorkspace(SwayMirror *sway, QObject *parent = nullptr);
    ~SwayWorkspace() override;

    QList<platform::ApplicationRef> runningApplications() override;
    platform::ApplicationRef runningApplication(qint32 pid) override;
    QList<platform::ApplicationRef> runningApplications(const QString &bundleIdentifier) override;
    platform::ObserverToken addObserver(platform::WorkspaceNotification name, std::function<void()> handler) override;

    // The processes that own tray items now; the tray code calls it whenever the set changes.
    void setTrayOwners(const QSet<qint32> &pids);
    // Which of sway's facilities are absent, in plain words; empty when sway serves them all.
    QString absentFacilities() const;

    // Read by the application handles.
    SwayMirror *sway() const { return m_sway; }
    QList<SwayTree::Window> windowsOf(qint32 pid);
    std::optional<quint64> liveStartTime(qint32 pid);
    platform::ApplicationRef applicationForProcess(qint32 pid);

    struct Identity {
        std::optional<DesktopEntries::Entry> entry;
        QString appId;
        bool isLumarch = false;
        bool isInstalledLumarch = false;
        std::optional<QIcon> entryIcon;
        std::optional<std::optional<QString>> programName;
    };
    // Kept per process (pid and start time) and app_id.
    std::shared_ptr<Identity> identity(qint32 pid, quint64 startTime, const std::function<Identity()> &make);
    static constexpr const char *ownBundleIdentifier = "org.lumarch.Lumarch";

private:
    struct State {
        bool hidden = false;
        bool operator==(const State &) const = default;
    };
    bool isUserApplication(qint32 pid);
    QMap<qint32, State> currentStates();
    void update(bool notify);
    // The pid of the window sway has focused, if it is one of a process.
    std::optional<qint32> focusedPid() const;
    void scheduleUpdate();
    void post(platform::WorkspaceNotification name);

    SwayMirror *m_sway;
    QSet<qint32> m_trayOwners;
    ProcessCache m_processes;
    QHash<qint32, quint64> m_firstSeen;
    quint64 m_nextSeen = 0;
    QMap<qint32, State> m_known;
    std::optional<qint32> m_lastActive;
    bool m_updateScheduled = false;
    struct IdentityKey {
        qint32 pid;
        quint64 startTime;
        QString appId;
        bool operator==(const IdentityKey &) const = default;
    };
    friend size_t qHash(const IdentityKey &k, size_t seed = 0) { return qHashMulti(seed, k.pid, k.startTime, k.appId); }
    QHash<IdentityKey, std::shared_ptr<Identity>> m_identities;
    std::vector<std::pair<platform::WorkspaceNotification, std::function<void()>>> m_observers;
    platform::ObserverToken m_lastToken = 0;
};
