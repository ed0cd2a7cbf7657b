#pragma once

#include "SwayWorkspace.h"
#include "platform/Workspace.h"

#include <QPointer>

// One process as a running application on sway. It keeps only its pid and
// start time; every read asks the mirror and /proc anew, and an ended (or
// reused) pid reads as absent. The actions are sway commands with a pid
// criteria, sent only for this user's own live process.
class SwayApplication : public platform::RunningApplication {
public:
    SwayApplication(SwayWorkspace *workspace, qint32 pid, quint64 startTime);

    qint32 processIdentifier() const override { return m_pid; }
    std::optional<QString> localizedName() const override;
    std::optional<QString> bundleIdentifier() const override;
    std::optional<platform::Image> icon() const override;
    platform::ActivationPolicy activationPolicy() const override;
    bool isHidden() const override;
    bool isActive() const override;

    bool activate() override;
    bool hide() override;
    bool unhide() override;
    bool terminate() override;
    bool forceTerminate() override;

    bool isSameProcess() const;

private:
    using Identity = SwayWorkspace::Identity;
    Identity identify() const;
    std::shared_ptr<Identity> identity() const;
    // Ours, alive, the process this handle was made for, and sway there to act.
    bool mayAct() const;

    QPointer<SwayWorkspace> m_workspace;
    qint32 m_pid;
    quint64 m_startTime;
};
