/*
 * Turns the workspace's running applications into two sorted snapshots and keeps the paging of the
 * background one. A refresh builds both lists anew, publishes them through the private setters,
 * and then trims the visible count to the new total. Readers use the getters and follow the
 * setters' signals. The counting helpers are static functions of plain numbers, so they need no
 * instance and cover values no real list reaches.
 */
#include "AppListModel.h"

#include "Common/WorkspaceRefresh.h"

#include "platform/Platform.h"

#include <QCollator>
#include <QLocale>
#include <QtNumeric>
#include <algorithm>
#include <limits>

namespace {
AppListModel *s_shared = nullptr;
} // namespace

AppListModel::AppListModel() = default;

AppListModel &AppListModel::shared()
{
    if (!s_shared)
        s_shared = new AppListModel;
    return *s_shared;
}

// The pointer is cleared before the delete runs, and deleting null does nothing, so a second call
// is harmless. References taken from shared() earlier dangle afterwards.
void AppListModel::resetSharedForTesting() { delete std::exchange(s_shared, nullptr); }

void AppListModel::start()
{
    refresh();
    m_observers.append(refreshOnWorkspaceChanges(this));
}

void AppListModel::refresh()
{
    auto &p = platform::current();
    const std::optional<QString> ownBundleId = p.process.bundleIdentifier();

    QList<RunningApp> regular;
    QList<RunningApp> background;
    for (const auto &app : p.workspace.runningApplications()) {
        if (!app)
            continue;
        const std::optional<QString> bundleId = app->bundleIdentifier();
        // Skips this program itself, but only when both identifiers are known; an application
        // without one stays in the list.
        if (ownBundleId && bundleId && *ownBundleId == *bundleId)
            continue;

        RunningApp record;
        record.id = app->processIdentifier();
        if (const auto name = app->localizedName())
            record.name = *name;
        else
            record.name = bundleId.value_or(QStringLiteral("Unknown"));
        record.bundleID = bundleId;
        if (auto icon = app->icon())
            record.icon = std::move(*icon);
        else if (auto generic = p.images.genericApplicationIcon())
            record.icon = std::move(*generic);
        else
            record.icon = p.images.emptyImage();
        record.isHidden = app->isHidden();
        record.isActive = app->isActive();

        // Every policy other than Regular lands in the background list.
        if (app->activationPolicy() == platform::ActivationPolicy::Regular)
            regular.append(std::move(record));
        else
            background.append(std::move(record));
    }

    setRegularApps(sorted(std::move(regular)));
    setBackgroundApps(sorted(std::move(background)));
    // Has to follow setBackgroundApps(), whose new size it reads. The count only shrinks here:
    // with 10 shown and 3 applications left it becomes 3, and stays 3 when the total grows again,
    // until the user pages on or collapses the list.
    setBackgroundVisibleCount(clampedVisibleCount(m_backgroundVisibleCount, m_backgroundApps.size()));
}

QList<RunningApp> AppListModel::visibleBackgroundApps() const
{
    if (!m_backgroundExpanded)
        return {};
    // Clamped again because setBackgroundApps() notifies before refresh() trims the count: a slot
    // reading at that moment may see a count larger than the list, which first() does not allow.
    const qint64 count = std::clamp<qint64>(m_backgroundVisibleCount, 0, m_backgroundApps.size());
    return m_backgroundApps.first(count);
}

qint64 AppListModel::hiddenBackgroundCount() const
{
    return hiddenCount(m_backgroundApps.size(), m_backgroundVisibleCount);
}

void AppListModel::toggleBackgroundExpanded()
{
    setBackgroundExpanded(!m_backgroundExpanded);
    // The flag already holds its new value here, so this runs on collapse, and the next expansion
    // starts from one page.
    if (!m_backgroundExpanded)
        setBackgroundVisibleCount(backgroundPageSize);
}

void AppListModel::showMoreBackgroundApps()
{
    setBackgroundVisibleCount(pagedVisibleCount(m_backgroundVisibleCount, m_backgroundApps.size()));
}

QList<RunningApp> AppListModel::sorted(QList<RunningApp> apps)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(), [&collator](const RunningApp &a, const RunningApp &b) {
        const int order = collator.compare(a.name, b.name);
        if (order != 0)
            return order < 0;
        // Names that compare equal without regard to case fall back to the process identifier, so
        // two windows of one program keep their order from refresh to refresh.
        return a.id < b.id;
    });
    return apps;
}

qint64 AppListModel::clampedVisibleCount(qint64 value, qint64 total)
{
    if (value < 0)
        return 0;
    return std::min(value, total);
}

qint64 AppListModel::pagedVisibleCount(qint64 value, qint64 total)
{
    qint64 next = 0;
    // Past the largest count the next page can only end at the total.
    if (qAddOverflow(value, backgroundPageSize, &next))
        return total;
    // With 12 applications and pages of 5, a count of 5 becomes 10, then min(15, 12) = 12.
    return std::min(next, total);
}

qint64 AppListModel::hiddenCount(qint64 total, qint64 visible)
{
    qint64 hidden = 0;
    // A total of 12 with 5 visible leaves 7; with 15 visible the result is -3, raised to 0 below.
    // Overflow is saturated by the sign of `visible`: a hugely negative one gives the largest
    // count, a hugely positive one 0.
    if (qSubOverflow(total, visible, &hidden))
        return visible < 0 ? std::numeric_limits<qint64>::max() : 0;
    return std::max<qint64>(hidden, 0);
}

void AppListModel::setRegularApps(QList<RunningApp> apps)
{
    m_regularApps = std::move(apps);
    Q_EMIT regularAppsChanged();
}

void AppListModel::setBackgroundApps(QList<RunningApp> apps)
{
    m_backgroundApps = std::move(apps);
    Q_EMIT backgroundAppsChanged();
}

void AppListModel::setBackgroundExpanded(bool expanded)
{
    m_backgroundExpanded = expanded;
    Q_EMIT backgroundExpandedChanged();
}

void AppListModel::setBackgroundVisibleCount(qint64 count)
{
    m_backgroundVisibleCount = count;
    Q_EMIT backgroundVisibleCountChanged();
}
