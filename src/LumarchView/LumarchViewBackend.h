#pragma once

#include "MenuBarItemListModel.h"
#include "RunningAppListModel.h"


#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class AppListModel;
class MenuBarItemManager;
class MenuBarHider;
class PlatformImageProvider;
class QQuickItem;
class QWindow;

// What the popover's QML views read and call: the three models' values in a
// form QML can bind to, and the actions of the header, the rows, the tiles and
// the footer. While the view is on screen every notice of a model is passed on
// at once, so the views re-read after each one; while it is off screen nothing
// is drawn, so notices are only noted and the lists are brought up to date,
// by difference, as the window is shown.
class LumarchViewBackend : public QObject {
    Q_OBJECT
    Q_PROPERTY(SnapshotListModel *regularApps READ regularApps CONSTANT)
    Q_PROPERTY(SnapshotListModel *visibleBackgroundApps READ visibleBackgroundApps CONSTANT)
    Q_PROPERTY(SnapshotListModel *items READ items CONSTANT)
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

    // Refreshes both models each time `root`'s window comes on screen, once
    // its first frame is out, so the window shows at once with what the lists
    // hold and the rows that change follow in the next frames.
    void watchAppearance(QQuickItem *root);
    // Whether the view is on screen and so follows each notice at once.
    bool isLive() const { return m_live; }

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

    static constexpr int departuresQuietMs = 500;

Q_SIGNALS:
    void appsChanged();
    void itemsChanged();
    void hiderChanged();
    // After any change notice, and each time the view comes on screen.
    void redrawn();

private:
    enum Pending { RegularPending = 1, BackgroundPending = 2, ItemsPending = 4, AuthorizedPending = 8, HiderPending = 16 };
    void notice(int what);
    void apply(int what);
    void setLive(bool live);
    void refreshAfterFrame();
    void syncRegular();
    void syncBackground();
    void syncItems();
    void pruneImages();
    void watchWindow(QWindow *window);
    void dropDeparted();

    AppListModel &m_apps;
    MenuBarItemManager &m_manager;
    MenuBarHider &m_hider;
    PlatformImageProvider *m_images;
    RunningAppListModel *m_regular;
    RunningAppListModel *m_background;
    MenuBarItemListModel *m_items;
    QPointer<QWindow> m_window;
    bool m_live = false;
    int m_pending = 0;
    bool m_awaitingFrame = false;
    // While hidden, the rows of applications and items that went are dropped
    // once their burst is over; the rest waits for the next show.
    QTimer m_departures;
};
