#pragma once

#include "platform/Workspace.h"

#include <QList>
#include <QTest>

Q_DECLARE_METATYPE(platform::WorkspaceNotification)

// The five desktop notifications every model listens to, in the order they are
// registered.
inline QList<platform::WorkspaceNotification> allWorkspaceNotifications()
{
    using platform::WorkspaceNotification;
    return {WorkspaceNotification::DidLaunchApplication, WorkspaceNotification::DidTerminateApplication,
        WorkspaceNotification::DidActivateApplication, WorkspaceNotification::DidHideApplication,
        WorkspaceNotification::DidUnhideApplication, WorkspaceNotification::DidChangeApplicationIcon};
}

// One data row per notification, in a column named "name".
inline void addWorkspaceNotificationRows()
{
    using platform::WorkspaceNotification;
    QTest::addColumn<WorkspaceNotification>("name");
    QTest::newRow("launch") << WorkspaceNotification::DidLaunchApplication;
    QTest::newRow("terminate") << WorkspaceNotification::DidTerminateApplication;
    QTest::newRow("activate") << WorkspaceNotification::DidActivateApplication;
    QTest::newRow("hide") << WorkspaceNotification::DidHideApplication;
    QTest::newRow("unhide") << WorkspaceNotification::DidUnhideApplication;
    QTest::newRow("icon") << WorkspaceNotification::DidChangeApplicationIcon;
}
