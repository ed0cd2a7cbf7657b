#pragma once

#include "MenuBarItems/MenuBarItem.h"
#include "RecordListModel.h"

class PlatformImageProvider;

// The item manager's items for the tile grid, keyed by item id.
class MenuBarItemListModel : public RecordListModel<MenuBarItem> {
public:
    explicit MenuBarItemListModel(PlatformImageProvider *images, QObject *parent = nullptr);

    void setItems(const QList<MenuBarItem> &items) { setRecords(items); }
    const QList<MenuBarItem> &items() const { return records(); }

    // "<appName> — <title>", the tile's help text.
    static QString helpText(const MenuBarItem &item);
};
