#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// A running application whose every property a test sets directly.
class FakeApplication : public platform::RunningApplication {
public:
    qint32 pid = 0;
    std::optional<QString> name;
    std::optional<QString> bundleId;
    std::optional<platform::Image> iconImage;
    platform::ActivationPolicy policy = platform::ActivationPolicy::Regular;
    bool hidden = false;
    bool active = false;

    // What each action returns.
    bool actionResult = true;
    // Every action asked of this application, in order: "activate", "hide", "unhide",
    // "terminate", "forceTerminate".
    QStringList calls;

    qint32 processIdentifier() const override { return pid; }
    std::optional<QString> localizedName() const override { return name; }
    std::optional<QString> bundleIdentifier() const override { return bundleId; }
    std::optional<platform::Image> icon() const override { return iconImage; }
    platform::ActivationPolicy activationPolicy() const override { return policy; }
    bool isHidden() const override { return hidden; }
    bool isActive() const override { return active; }

    bool activate() override { return record(QStringLiteral("activate")); }
    bool hide() override { return record(QStringLiteral("hide")); }
    bool unhide() override { return record(QStringLiteral("unhide")); }
    bool terminate() override { return record(QStringLiteral("terminate")); }
    bool forceTerminate() override { return record(QStringLiteral("forceTerminate")); }

    int count(const QString &call) const { return int(calls.count(call)); }

private:
    bool record(const QString &call)
    {
        calls.append(call);
        return actionResult;
    }
};
using FakeApplicationPtr = std::shared_ptr<FakeApplication>;

class FakeWorkspace : public platform::Workspace {
public:
    // In the order runningApplications() gives them.
    QList<FakeApplicationPtr> applications;

    struct Observer {
        platform::WorkspaceNotification name;
        std::function<void()> handler;
        platform::ObserverToken token;
    };
    // Every registration, in the order it was made.
    QList<Observer> observers;
    // How often the running list was read; each refresh and enumeration reads it once.
    int runningApplicationsCalls = 0;

    // Appends an application and returns it for further scripting.
    FakeApplicationPtr add(qint32 pid, std::optional<QString> name = std::nullopt,
        std::optional<QString> bundleId = std::nullopt,
        platform::ActivationPolicy policy = platform::ActivationPolicy::Regular);
    // Removes it from the running list; handles already given out keep working.
    void remove(qint32 pid);
    FakeApplicationPtr find(qint32 pid) const;

    // Runs every handler registered for `name` synchronously, as the desktop would.
    void post(platform::WorkspaceNotification name);
    // The names registered, in registration order.
    QList<platform::WorkspaceNotification> registeredNames() const;

    QList<platform::ApplicationRef> runningApplications() override;
    platform::ApplicationRef runningApplication(qint32 pid) override;
    QList<platform::ApplicationRef> runningApplications(const QString &bundleIdentifier) override;
    platform::ObserverToken addObserver(platform::WorkspaceNotification name, std::function<void()> handler) override;

private:
    platform::ObserverToken m_nextToken = 1;
};
