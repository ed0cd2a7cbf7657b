#pragma once

#include "MenuBarItems/MenuBarItem.h"

#include <QAbstractListModel>
#include <QList>

class PlatformImageProvider;

// The item manager's items for the tile grid; replaced whole at each change.
class MenuBarItemListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemIdRole = Qt::UserRole + 1, AppNameRole, TitleRole, HelpTextRole, IconSourceRole, IconTemplateRole };

    explicit MenuBarItemListModel(PlatformImageProvider *images, QObject *parent = nullptr);

    void setItems(const QList<MenuBarItem> &items);
    const QList<MenuBarItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    QStringList iconSources() const { return m_iconSources; }

    // "<appName> — <title>", the tile's help text.
    static QString helpText(const MenuBarItem &item);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    PlatformImageProvider *m_images;
    QList<MenuBarItem> m_items;
    QStringList m_iconSources;
};
