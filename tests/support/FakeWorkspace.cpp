/*
 * Keeps a scripted list of running applications and the observers of workspace notifications.
 * Queries hand out the objects held in that list, so a property a test changes later shows through
 * handles given out earlier. Changing the list notifies nobody: a test edits it with add() or
 * remove(), then calls post() to run the handlers.
 */
#include "FakeWorkspace.h"

FakeApplicationPtr FakeWorkspace::add(
    qint32 pid, std::optional<QString> name, std::optional<QString> bundleId, platform::ActivationPolicy policy)
{
    auto app = std::make_shared<FakeApplication>();
    app->pid = pid;
    app->name = std::move(name);
    app->bundleId = std::move(bundleId);
    app->policy = policy;
    applications.append(app);
    return app;
}

void FakeWorkspace::remove(qint32 pid)
{
    // Drops every entry with this pid; an unknown pid changes nothing.
    applications.removeIf([pid](const FakeApplicationPtr &app) { return app->pid == pid; });
}

// If two entries share a pid, the one added first wins; null when there is none.
FakeApplicationPtr FakeWorkspace::find(qint32 pid) const
{
    for (const auto &app : applications) {
        if (app->pid == pid)
            return app;
    }
    return nullptr;
}

void FakeWorkspace::post(platform::WorkspaceNotification name)
{
    // A handler may register more observers; those wait for the next post.
    const QList<Observer> current = observers;
    for (const auto &observer : current) {
        if (observer.name == name)
            observer.handler();
    }
}

QList<platform::WorkspaceNotification> FakeWorkspace::registeredNames() const
{
    QList<platform::WorkspaceNotification> names;
    for (const auto &observer : observers)
        names.append(observer.name);
    return names;
}

QList<platform::ApplicationRef> FakeWorkspace::runningApplications()
{
    // Only this overload counts; lookups by pid or bundle identifier leave the counter alone.
    ++runningApplicationsCalls;
    QList<platform::ApplicationRef> result;
    result.reserve(applications.size());
    for (const auto &app : applications)
        result.append(app);
    return result;
}

platform::ApplicationRef FakeWorkspace::runningApplication(qint32 pid) { return find(pid); }

QList<platform::ApplicationRef> FakeWorkspace::runningApplications(const QString &bundleIdentifier)
{
    QList<platform::ApplicationRef> result;
    for (const auto &app : applications) {
        // An application without a bundle identifier matches no search, not even one for an empty
        // string.
        if (app->bundleId && *app->bundleId == bundleIdentifier)
            result.append(app);
    }
    return result;
}

platform::ObserverToken FakeWorkspace::addObserver(platform::WorkspaceNotification name, std::function<void()> handler)
{
    const platform::ObserverToken token = m_nextToken++;
    observers.append(Observer{name, std::move(handler), token});
    return token;
}
