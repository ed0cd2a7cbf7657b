#pragma once

#include <QObject>

class AppListModel;
class MenuBarItemManager;
class MenuBarHider;

namespace LumarchView {
// The popover's root view (a QQuickItem) over the three models, built once and
// reused each time the popover opens. Its QML engine lives as long as it does.
// Null when the views fail to load.
QObject *createRootView(AppListModel &apps, MenuBarItemManager &manager, MenuBarHider &hider);
} // namespace LumarchView
