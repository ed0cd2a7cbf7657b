#include "LumarchViewBackend.h"

#include "App/LoginItem.h"
#include "AppListModel/AppListModel.h"
#include "MenuBarItemListModel.h"
#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "PlatformImageProvider.h"
#include "RunningAppListModel.h"
#include "platform/Platform.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

LumarchViewBackend::LumarchViewBackend(AppListModel &apps, MenuBarItemManager &manager, MenuBarHider &hider,
                                       PlatformImageProvider *images, QObject *parent)
    : QObject(parent)
    , m_apps(apps)
    , m_manager(manager)
    , m_hider(hider)
    , m_images(images)
    , m_regular(new RunningAppListModel(images, this))
    , m_background(new RunningAppListModel(images, this))
    , m_items(new MenuBarItemListModel(images, this))
{
    syncRegular();
    syncBackground();
    syncItems();

    connect(&m_apps, &AppListModel::regularAppsChanged, this, [this] {
        syncRegular();
        pruneImages();
        Q_EMIT appsChanged();
        Q_EMIT redrawn();
    });
    const auto background = [this] {
        syncBackground();
        pruneImages();
        Q_EMIT appsChanged();
        Q_EMIT redrawn();
    };
    connect(&m_apps, &AppListModel::backgroundAppsChanged, this, background);
    connect(&m_apps, &AppListModel::backgroundExpandedChanged, this, background);
    connect(&m_apps, &AppListModel::backgroundVisibleCountChanged, this, background);
    connect(&m_manager, &MenuBarItemManager::itemsChanged, this, [this] {
        syncItems();
        pruneImages();
        Q_EMIT itemsChanged();
        Q_EMIT redrawn();
    });
    connect(&m_manager, &MenuBarItemManager::authorizedChanged, this, [this] {
        Q_EMIT itemsChanged();
        Q_EMIT redrawn();
    });
    const auto hiderNotice = [this] {
        Q_EMIT hiderChanged();
        Q_EMIT redrawn();
    };
    connect(&m_hider, &MenuBarHider::enabledChanged, this, hiderNotice);
    connect(&m_hider, &MenuBarHider::isHidingChanged, this, hiderNotice);
}

void LumarchViewBackend::syncRegular()
{
    m_regular->setApps(m_apps.regularApps());
}

void LumarchViewBackend::syncBackground()
{
    m_background->setApps(m_apps.visibleBackgroundApps());
}

void LumarchViewBackend::syncItems()
{
    m_items->setItems(m_manager.items());
}

void LumarchViewBackend::pruneImages()
{
    QSet<QString> inUse;
    for (const QString &source : m_regular->iconSources())
        inUse.insert(source);
    for (const QString &source : m_background->iconSources())
        inUse.insert(source);
    for (const QString &source : m_items->iconSources())
        inUse.insert(source);
    m_images->retainOnly(inUse);
}

int LumarchViewBackend::regularCount() const
{
    return int(m_apps.regularApps().size());
}

int LumarchViewBackend::backgroundCount() const
{
    return int(m_apps.backgroundApps().size());
}

int LumarchViewBackend::hiddenBackgroundCount() const
{
    return int(m_apps.hiddenBackgroundCount());
}

bool LumarchViewBackend::backgroundExpanded() const
{
    return m_apps.backgroundExpanded();
}

int LumarchViewBackend::itemCount() const
{
    return int(m_manager.items().size());
}

bool LumarchViewBackend::authorized() const
{
    return m_manager.authorized();
}

bool LumarchViewBackend::hideItems() const
{
    return m_hider.enabled();
}

void LumarchViewBackend::setHideItems(bool hide)
{
    m_hider.setEnabled(hide);
}

QString LumarchViewBackend::loginLabel() const
{
    return platform::current().login.status() == platform::LoginStatus::Enabled
        ? QStringLiteral("Disable Launch at Login")
        : QStringLiteral("Launch at Login");
}

void LumarchViewBackend::watchAppearance(QQuickItem *root)
{
    connect(root, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) { watchWindow(window); });
    watchWindow(root->window());
}

void LumarchViewBackend::watchWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (!window)
        return;
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            refresh();
    });
    if (window->isVisible())
        refresh();
}

void LumarchViewBackend::refresh()
{
    m_apps.refresh();
    m_manager.refresh();
    Q_EMIT redrawn();
}

void LumarchViewBackend::toggleBackgroundExpanded()
{
    m_apps.toggleBackgroundExpanded();
}

void LumarchViewBackend::showMoreBackgroundApps()
{
    m_apps.showMoreBackgroundApps();
}

void LumarchViewBackend::activateApp(qint32 pid)
{
    if (const platform::ApplicationRef app = platform::current().workspace.runningApplication(pid))
        app->activate();
}

void LumarchViewBackend::toggleAppHidden(qint32 pid)
{
    const platform::ApplicationRef app = platform::current().workspace.runningApplication(pid);
    if (!app)
        return;
    // The menu's title came from the snapshot; the action follows the live state.
    if (app->isHidden())
        app->unhide();
    else
        app->hide();
}

void LumarchViewBackend::quitApp(qint32 pid)
{
    if (const platform::ApplicationRef app = platform::current().workspace.runningApplication(pid))
        app->terminate();
}

void LumarchViewBackend::pressItem(int row)
{
    if (row < 0 || row >= m_items->count())
        return;
    const platform::ElementRef element = m_items->items().at(row).element;
    platform::Accessibility &accessibility = platform::current().accessibility;
    if (!accessibility.performAction(element, platform::Action::Press))
        accessibility.performAction(element, platform::Action::ShowMenu);
}

void LumarchViewBackend::grantAccessibility()
{
    platform::current().accessibility.requestTrust();
    m_manager.refresh();
}

bool LumarchViewBackend::toggleLaunchAtLogin()
{
    const bool accepted = LoginItem::toggle();
    Q_EMIT redrawn();
    return accepted;
}

void LumarchViewBackend::quitApplication()
{
    platform::current().application.terminate();
}
