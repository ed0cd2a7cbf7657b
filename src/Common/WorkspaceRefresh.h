#pragma once

#include "platform/Platform.h"

#include <QList>
#include <QObject>
#include <QPointer>

// Makes `model` refresh after each of the application changes the desktop
// reports (launch, terminate, activate, hide, unhide, a new icon): one refresh per notice,
// run as a task of its own on the main queue, never inside the desktop's
// callback, and not at all once the model is gone.
template <typename Model> QList<platform::ObserverToken> refreshOnWorkspaceChanges(Model *model)
{
    static constexpr platform::WorkspaceNotification notifications[] = {
        platform::WorkspaceNotification::DidLaunchApplication,
        platform::WorkspaceNotification::DidTerminateApplication,
        platform::WorkspaceNotification::DidActivateApplication,
        platform::WorkspaceNotification::DidHideApplication,
        platform::WorkspaceNotification::DidUnhideApplication,
        platform::WorkspaceNotification::DidChangeApplicationIcon,
    };
    QList<platform::ObserverToken> tokens;
    auto &workspace = platform::current().workspace;
    for (const auto name : notifications) {
        tokens.append(workspace.addObserver(name, [guarded = QPointer<Model>(model)] {
            platform::current().mainQueue.async([guarded] {
                if (guarded)
                    guarded->refresh();
            });
        }));
    }
    return tokens;
}
