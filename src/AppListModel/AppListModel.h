#pragma once

#include "RunningApp.h"

#include "platform/Workspace.h"

#include <QList>
#include <QObject>

// The user's running applications, split into regular and background ones,
// each ordered by name, and the paging of the background list.
// Every assignment to a published field notifies, equal or not, after the value is stored.
class AppListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<RunningApp> regularApps READ regularApps NOTIFY regularAppsChanged)
    Q_PROPERTY(QList<RunningApp> backgroundApps READ backgroundApps NOTIFY backgroundAppsChanged)
    Q_PROPERTY(bool backgroundExpanded READ backgroundExpanded NOTIFY backgroundExpandedChanged)
    Q_PROPERTY(qint64 backgroundVisibleCount READ backgroundVisibleCount NOTIFY backgroundVisibleCountChanged)

public:
    static constexpr qint64 backgroundPageSize = 5;

    static AppListModel &shared();
    // Destroys the shared instance so that the next use makes a new one; for tests.
    static void resetSharedForTesting();

    // Refreshes, then observes the workspace's five notifications.
    void start();
    // Rebuilds both lists from the workspace, at once.
    Q_INVOKABLE void refresh();

    const QList<RunningApp> &regularApps() const { return m_regularApps; }
    const QList<RunningApp> &backgroundApps() const { return m_backgroundApps; }
    bool backgroundExpanded() const { return m_backgroundExpanded; }
    qint64 backgroundVisibleCount() const { return m_backgroundVisibleCount; }

    // Empty while collapsed; else the first min(visible count, total) background apps.
    QList<RunningApp> visibleBackgroundApps() const;
    qint64 hiddenBackgroundCount() const;
    Q_INVOKABLE void toggleBackgroundExpanded();
    Q_INVOKABLE void showMoreBackgroundApps();

    static QList<RunningApp> sorted(QList<RunningApp> apps);
    static qint64 clampedVisibleCount(qint64 value, qint64 total);
    static qint64 pagedVisibleCount(qint64 value, qint64 total);
    static qint64 hiddenCount(qint64 total, qint64 visible);

Q_SIGNALS:
    void regularAppsChanged();
    void backgroundAppsChanged();
    void backgroundExpandedChanged();
    void backgroundVisibleCountChanged();

private:
    AppListModel();
    void setRegularApps(QList<RunningApp> apps);
    void setBackgroundApps(QList<RunningApp> apps);
    void setBackgroundExpanded(bool expanded);
    void setBackgroundVisibleCount(qint64 count);

    QList<RunningApp> m_regularApps;
    QList<RunningApp> m_backgroundApps;
    bool m_backgroundExpanded = false;
    qint64 m_backgroundVisibleCount = backgroundPageSize;
    QList<platform::ObserverToken> m_observers;
};
