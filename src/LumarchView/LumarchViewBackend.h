#pragma once

#include "MenuBarItemListModel.h"
#include "RunningAppListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>

class AppListModel;
class MenuBarItemManager;
class MenuBarHider;
class PlatformImageProvider;
class QQuickItem;
class QWindow;

// What the popover's QML views read and call: the three models' values in a
// form QML can bind to, and the actions of the header, the rows, the tiles and
// the footer. Every notice of a model is passed on at once, so the views
// re-read after each one.
class LumarchViewBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(RunningAppListModel *regularApps READ regularApps CONSTANT)
    Q_PROPERTY(RunningAppListModel *visibleBackgroundApps READ visibleBackgroundApps CONSTANT)
    Q_PROPERTY(MenuBarItemListModel *items READ items CONSTANT)
    Q_PROPERTY(int regularCount READ regularCount NOTIFY appsChanged)
    Q_PROPERTY(int backgroundCount READ backgroundCount NOTIFY appsChanged)
    Q_PROPERTY(int hiddenBackgroundCount READ hiddenBackgroundCount NOTIFY appsChanged)
    Q_PROPERTY(bool backgroundExpanded READ backgroundExpanded NOTIFY appsChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool authorized READ authorized NOTIFY itemsChanged)
    Q_PROPERTY(bool hideItems READ hideItems WRITE setHideItems NOTIFY hiderChanged)
    Q_PROPERTY(QString loginLabel READ loginLabel NOTIFY redrawn)

public:
    LumarchViewBackend(AppListModel &apps, MenuBarItemManager &manager, MenuBarHider &hider,
                       PlatformImageProvider *images, QObject *parent = nullptr);

    RunningAppListModel *regularApps() const { return m_regular; }
    RunningAppListModel *visibleBackgroundApps() const { return m_background; }
    MenuBarItemListModel *items() const { return m_items; }
    int regularCount() const;
    int backgroundCount() const;
    int hiddenBackgroundCount() const;
    bool backgroundExpanded() const;
    int itemCount() const;
    bool authorized() const;
    bool hideItems() const;
    void setHideItems(bool hide);
    // Read from the platform at each call; nothing observes the status, so it
    // follows a change at the next notice of any model or the next appearance.
    QString loginLabel() const;

    // Refreshes both models each time `root`'s window comes on screen.
    void watchAppearance(QQuickItem *root);

    // The application list first, the item manager second.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleBackgroundExpanded();
    Q_INVOKABLE void showMoreBackgroundApps();
    // Row actions: the application is looked up afresh; one that has gone is left alone.
    Q_INVOKABLE void activateApp(qint32 pid);
    Q_INVOKABLE void toggleAppHidden(qint32 pid);
    Q_INVOKABLE void quitApp(qint32 pid);
    // "AXPress", and "AXShowMenu" only when the press failed.
    Q_INVOKABLE void pressItem(int row);
    Q_INVOKABLE void grantAccessibility();
    // False when the platform refused; the view then shows its alert.
    Q_INVOKABLE bool toggleLaunchAtLogin();
    Q_INVOKABLE void quitApplication();

Q_SIGNALS:
    void appsChanged();
    void itemsChanged();
    void hiderChanged();
    // After any change notice, and each time the view comes on screen.
    void redrawn();

private:
    void syncRegular();
    void syncBackground();
    void syncItems();
    void pruneImages();
    void watchWindow(QWindow *window);

    AppListModel &m_apps;
    MenuBarItemManager &m_manager;
    MenuBarHider &m_hider;
    PlatformImageProvider *m_images;
    RunningAppListModel *m_regular;
    RunningAppListModel *m_background;
    MenuBarItemListModel *m_items;
    QPointer<QWindow> m_window;
};
