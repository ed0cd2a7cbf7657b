#pragma once

#include "Workspace.h"

#include <QList>

namespace platform {

// The notices a change of the running applications gives: one of each kind,
// however many applications it concerns. Each notice costs the observers a
// refresh of every list, and a crowd of tray programs starting together must
// not cost one per program. `before` and `now` map each application's pid to
// its state (`hidden`: all its windows are); `activated` says another
// application has become the active one.
template <typename StateMap>
QList<WorkspaceNotification> changeNotices(const StateMap &before, const StateMap &now, bool activated)
{
    QList<WorkspaceNotification> notices;
    auto notice = [&notices](WorkspaceNotification n) {
        if (!notices.contains(n))
            notices.append(n);
    };
    // In this order: launched, terminated, hidden or shown, activated.
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (!before.contains(it.key()))
            notice(WorkspaceNotification::DidLaunchApplication);
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key()))
            notice(WorkspaceNotification::DidTerminateApplication);
    }
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old != before.cend() && old->hidden != it->hidden)
            notice(
                it->hidden ? WorkspaceNotification::DidHideApplication : WorkspaceNotification::DidUnhideApplication);
    }
    if (activated)
        notice(WorkspaceNotification::DidActivateApplication);
    return notices;
}

} // namespace platform
