#pragma once

#include "Image.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

enum class ActivationPolicy { Regular = 0, Accessory = 1, Prohibited = 2 };

// One running application of the user. Every read is live: it asks the
// desktop at the time of the call, not when the handle was made.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual qint32 processIdentifier() const = 0;
    virtual std::optional<QString> localizedName() const = 0;
    virtual std::optional<QString> bundleIdentifier() const = 0;
    virtual std::optional<Image> icon() const = 0;
    virtual ActivationPolicy activationPolicy() const = 0;
    virtual bool isHidden() const = 0;
    virtual bool isActive() const = 0;

    // The results tell whether the request was sent; callers do not read them.
    virtual bool activate() = 0; // brings it to the front, ignoring other applications
    virtual bool hide() = 0;
    virtual bool unhide() = 0;
    virtual bool terminate() = 0; // asks it to quit
    virtual bool forceTerminate() = 0; // ends it at once
};
using ApplicationRef = std::shared_ptr<RunningApplication>;

// DidChangeApplicationIcon: an application's icon became known or changed
// since icon() was last asked (a desktop that reads icons without waiting
// answers icon() before it has them).
enum class WorkspaceNotification {
    DidLaunchApplication,
    DidTerminateApplication,
    DidActivateApplication,
    DidHideApplication,
    DidUnhideApplication,
    DidChangeApplicationIcon
};

using ObserverToken = quint64;

class Workspace {
public:
    virtual ~Workspace() = default;
    // Every running application of the user, this program included, in the platform's order.
    virtual QList<ApplicationRef> runningApplications() = 0;
    // Absent (null) once the process has ended.
    virtual ApplicationRef runningApplication(qint32 pid) = 0;
    // Every running application with that bundle identifier, this process included.
    virtual QList<ApplicationRef> runningApplications(const QString &bundleIdentifier) = 0;
    // The handler runs on the main thread after each event of that kind, for any application.
    // Registrations are never removed.
    virtual ObserverToken addObserver(WorkspaceNotification name, std::function<void()> handler) = 0;
};

} // namespace platform
