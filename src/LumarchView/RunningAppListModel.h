#pragma once

#include "AppListModel/RunningApp.h"

#include <QAbstractListModel>
#include <QList>

class PlatformImageProvider;

// A list of running-application snapshots for a QML Repeater. Replaced whole
// at each change of the list it mirrors, as the model replaces its lists.
class RunningAppListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { AppIdRole = Qt::UserRole + 1, NameRole, IconSourceRole, IconTemplateRole, IsHiddenRole, IsActiveRole };

    explicit RunningAppListModel(PlatformImageProvider *images, QObject *parent = nullptr);

    void setApps(const QList<RunningApp> &apps);
    const QList<RunningApp> &apps() const { return m_apps; }
    int count() const { return int(m_apps.size()); }
    QStringList iconSources() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    PlatformImageProvider *m_images;
    QList<RunningApp> m_apps;
    QStringList m_iconSources;
};
