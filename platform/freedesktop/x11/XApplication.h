#pragma once

#include "XWorkspace.h"
#include "platform/Workspace.h"

#include <QPointer>

// One process as a running application. It keeps only its pid and start time;
// every read asks X and /proc anew, and an ended (or reused) pid reads as absent.
class XApplication : public platform::RunningApplication {
public:
    XApplication(XWorkspace *workspace, qint32 pid, quint64 startTime);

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

    quint64 startTime() const { return m_startTime; }
    // Still the process this handle was made for.
    bool isSameProcess() const;

private:
    using Identity = XWorkspace::Identity;
    Identity identify() const;
    // identify(), kept by the workspace; null when the process has ended.
    std::shared_ptr<XWorkspace::Identity> identity() const;
    // Absent while the windows' icons are still being read.
    std::optional<std::optional<platform::Image>> windowIcon() const;
    bool requestActive(quint32 window);

    QPointer<XWorkspace> m_workspace;
    qint32 m_pid;
    quint64 m_startTime;
};
