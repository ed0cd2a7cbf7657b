/*
 * Presents running applications as rows with name, icon and state flags. setApps() resets the
 * model, copies the snapshot and registers each icon with the image provider; data() then reads
 * the application and its icon URL by the same row number. Nothing is compared with the previous
 * list, so views rebuild their rows on every call.
 */
#include "RunningAppListModel.h"

#include "PlatformImageProvider.h"

RunningAppListModel::RunningAppListModel(PlatformImageProvider *images, QObject *parent)
    : QAbstractListModel(parent)
    , m_images(images)
{
}

void RunningAppListModel::setApps(const QList<RunningApp> &apps)
{
    beginResetModel();
    m_apps = apps;
    m_iconSources.clear();
    // Must follow the order of m_apps and stay inside the reset, so no view sees applications
    // without their URLs.
    for (const RunningApp &app : m_apps)
        m_iconSources.append(m_images->sourceFor(app.icon));
    endResetModel();
    Q_EMIT countChanged();
}

// One entry per row, repeats included: two applications with null icons give the same URL twice.
QStringList RunningAppListModel::iconSources() const
{
    return m_iconSources;
}

int RunningAppListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant RunningAppListModel::data(const QModelIndex &index, int role) const
{
    // An invalid or out-of-range index yields an empty value before either list is touched.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const RunningApp &app = m_apps.at(index.row());
    switch (role) {
    case AppIdRole:
        return app.id;
    case Qt::DisplayRole:
    case NameRole:
        return app.name;
    case IconSourceRole:
        return m_iconSources.at(index.row());
    case IconTemplateRole:
        return app.icon.isTemplate;
    case IsHiddenRole:
        return app.isHidden;
    case IsActiveRole:
        return app.isActive;
    }
    return {};
}

QHash<int, QByteArray> RunningAppListModel::roleNames() const
{
    return {{AppIdRole, "appId"},          {NameRole, "name"},         {IconSourceRole, "iconSource"},
            {IconTemplateRole, "iconTemplate"}, {IsHiddenRole, "isHidden"}, {IsActiveRole, "isActive"}};
}
