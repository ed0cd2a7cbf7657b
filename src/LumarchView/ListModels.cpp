/*
 * Describes to RecordListModel how an application or a tray item becomes a row: the role names, a
 * function for the row's key and one for its values. The values stand in the same order as the
 * names, so a change to one list needs the same change in the other. The captured image provider
 * must outlive the models' use of it.
 */
#include "MenuBarItemListModel.h"
#include "PlatformImageProvider.h"
#include "RunningAppListModel.h"

RunningAppListModel::RunningAppListModel(PlatformImageProvider *images, QObject *parent)
    : RecordListModel<RunningApp>(
        {"name", "appId", "iconSource", "iconTemplate", "isHidden", "isActive"},
        [](const RunningApp &app) { return QString::number(app.id); },
        [images](const RunningApp &app) {
            return QVariantList{
                app.name, app.id, images->sourceFor(app.icon), app.icon.isTemplate, app.isHidden, app.isActive};
        },
        parent)
{ }

MenuBarItemListModel::MenuBarItemListModel(PlatformImageProvider *images, QObject *parent)
    : RecordListModel<MenuBarItem>(
        {"title", "itemId", "appName", "helpText", "iconSource", "iconTemplate"},
        [](const MenuBarItem &item) { return item.id; },
        [images](const MenuBarItem &item) {
            return QVariantList{
                item.title, item.id, item.appName, helpText(item), images->sourceFor(item.icon), item.icon.isTemplate};
        },
        parent)
{ }

// An item titled "Volume" of the application "Mixer" gives "Mixer — Volume".
QString MenuBarItemListModel::helpText(const MenuBarItem &item)
{
    return item.appName + QStringLiteral(" \u2014 ") + item.title;
}
