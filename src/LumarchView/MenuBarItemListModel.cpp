/*
 * Presents menu bar items to a view as flat rows, with an icon URL for each. setItems() replaces
 * the whole list and registers every icon with the image provider, then data() answers from two
 * lists that run in parallel, the items and their URLs. The provider is used on each setItems(),
 * so it must outlive those calls.
 */
#include "MenuBarItemListModel.h"

#include "PlatformImageProvider.h"

MenuBarItemListModel::MenuBarItemListModel(PlatformImageProvider *images, QObject *parent)
    : QAbstractListModel(parent)
    , m_images(images)
{
}

void MenuBarItemListModel::setItems(const QList<MenuBarItem> &items)
{
    beginResetModel();
    m_items = items;
    m_iconSources.clear();
    // One URL per item in the same order: data() uses a single row number for both lists, so they
    // must be refilled together inside the reset.
    for (const MenuBarItem &item : m_items)
        m_iconSources.append(m_images->sourceFor(item.icon));
    endResetModel();
    Q_EMIT countChanged();
}

QString MenuBarItemListModel::helpText(const MenuBarItem &item)
{
    return item.appName + QStringLiteral(" \u2014 ") + item.title;
}

int MenuBarItemListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MenuBarItemListModel::data(const QModelIndex &index, int role) const
{
    // Rejects rows outside the current list, which keeps both at() calls below in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const MenuBarItem &item = m_items.at(index.row());
    switch (role) {
    case ItemIdRole:
        return item.id;
    case AppNameRole:
        return item.appName;
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case HelpTextRole:
        return helpText(item);
    case IconSourceRole:
        return m_iconSources.at(index.row());
    case IconTemplateRole:
        return item.icon.isTemplate;
    }
    return {};
}

QHash<int, QByteArray> MenuBarItemListModel::roleNames() const
{
    return {{ItemIdRole, "itemId"},         {AppNameRole, "appName"},         {TitleRole, "title"},
            {HelpTextRole, "helpText"},     {IconSourceRole, "iconSource"}, {IconTemplateRole, "iconTemplate"}};
}
