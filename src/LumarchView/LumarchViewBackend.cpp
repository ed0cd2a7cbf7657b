/*
 * Feeds the popover's views from the application list, the item manager and the hider, and carries
 * the views' actions back to them or to the platform. Each model signal becomes a bit passed to
 * notice(), which either applies it at once or, while the window is hidden, stores it in m_pending
 * until setLive(true) takes it up. Applying copies the model's records into the list models,
 * prunes unused images and then emits the signals that make QML read again. The watched window's
 * visibility decides between the two paths, and the first frame after a show triggers a full
 * refresh.
 */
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
    // The lists are filled directly, since nothing is connected yet and m_live is still false: a
    // notice would only be stored.
    syncRegular();
    syncBackground();
    syncItems();
    pruneImages();
    m_departures.setSingleShot(true);
    m_departures.setInterval(departuresQuietMs);
    connect(&m_departures, &QTimer::timeout, this, &LumarchViewBackend::dropDeparted);

    connect(&m_apps, &AppListModel::regularAppsChanged, this, [this] { notice(RegularPending); });
    connect(&m_apps, &AppListModel::backgroundAppsChanged, this, [this] { notice(BackgroundPending); });
    connect(&m_apps, &AppListModel::backgroundExpandedChanged, this, [this] { notice(BackgroundPending); });
    connect(&m_apps, &AppListModel::backgroundVisibleCountChanged, this, [this] { notice(BackgroundPending); });
    connect(&m_manager, &MenuBarItemManager::itemsChanged, this, [this] { notice(ItemsPending); });
    connect(&m_manager, &MenuBarItemManager::authorizedChanged, this, [this] { notice(AuthorizedPending); });
    connect(&m_hider, &MenuBarHider::enabledChanged, this, [this] { notice(HiderPending); });
    connect(&m_hider, &MenuBarHider::isHidingChanged, this, [this] { notice(HiderPending); });
}

// Notices gather as bits, so ten changes to the regular list while hidden cost one sync at the
// next show. Each list notice also restarts the single-shot timer, so dropDeparted() runs only
// after departuresQuietMs without another; authorization and hider notices leave it alone, as they
// change no rows.
void LumarchViewBackend::notice(int what)
{
    if (!m_live) {
        m_pending |= what;
        if (what & (RegularPending | BackgroundPending | ItemsPending))
            m_departures.start();
        return;
    }
    apply(what);
}

// Brings the rows up to date before any signal goes out, so a view that reacts finds lists and
// counts in step. With what = 5 (regular and items), two lists are synced, the images are pruned
// once, and appsChanged, itemsChanged and redrawn follow.
void LumarchViewBackend::apply(int what)
{
    if (what & RegularPending)
        syncRegular();
    if (what & BackgroundPending)
        syncBackground();
    if (what & ItemsPending)
        syncItems();
    if (what & (RegularPending | BackgroundPending | ItemsPending))
        pruneImages();
    if (what & (RegularPending | BackgroundPending))
        Q_EMIT appsChanged();
    // The authorized property notifies through itemsChanged, so a change of authorization alone
    // must emit it too.
    if (what & (ItemsPending | AuthorizedPending))
        Q_EMIT itemsChanged();
    if (what & HiderPending)
        Q_EMIT hiderChanged();
    Q_EMIT redrawn();
}

void LumarchViewBackend::dropDeparted()
{
    // No delegate is made or redrawn while the popover is hidden; a crowd of
    // items that came and went must not keep its delegates until the next open.
    if (m_live)
        return;
    // Only rows absent from the models go here. m_pending keeps its bits, so additions and changed
    // values still arrive with the full sync at the next show.
    const bool regular = m_regular->dropAbsent(m_apps.regularApps());
    const bool background = m_background->dropAbsent(m_apps.visibleBackgroundApps());
    const bool items = m_items->dropAbsent(m_manager.items());
    if (!regular && !background && !items)
        return;
    pruneImages();
    platform::current().process.releaseFreedMemory();
}

void LumarchViewBackend::setLive(bool live)
{
    m_live = live;
    if (!live)
        return;
    // Cleared before applying, so the same bits are not applied again at the next show.
    const int pending = std::exchange(m_pending, 0);
    if (pending)
        apply(pending);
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

// Collects the sources from the rows, not from the models, because hidden lists may lag behind and
// their rows still need their images. All three lists must be counted: they share one provider,
// and retainOnly() forgets whatever is missing from the set.
void LumarchViewBackend::pruneImages()
{
    QSet<QString> inUse;
    for (const SnapshotListModel *list : {static_cast<SnapshotListModel *>(m_regular),
                                          static_cast<SnapshotListModel *>(m_background),
                                          static_cast<SnapshotListModel *>(m_items)}) {
        for (const QVariant &source : list->column("iconSource"))
            inUse.insert(source.toString());
    }
    m_images->retainOnly(inUse);
}

int LumarchViewBackend::regularCount() const
{
    return int(m_apps.regularApps().size());
}

// Counts all background applications, also while the section is collapsed and its list model is
// empty.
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

// Emits nothing itself; hiderChanged follows from the hider's own notices.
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

// The root may not be in a window yet, so the present window, possibly null, is taken now and
// later ones through windowChanged.
void LumarchViewBackend::watchAppearance(QQuickItem *root)
{
    connect(root, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) { watchWindow(window); });
    watchWindow(root->window());
}

void LumarchViewBackend::watchWindow(QWindow *window)
{
    // Connecting the same window twice would run each handler twice.
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    m_awaitingFrame = false;
    setLive(window && window->isVisible());
    if (!window)
        return;
    // Pending notices are applied first, then the refresh is left to wait for a frame. Hiding
    // clears the wait, so a frame still queued from before does not refresh. A window that is not
    // a QQuickWindow has no frameSwapped signal and is refreshed directly.
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        setLive(visible);
        m_awaitingFrame = visible;
        if (visible && !qobject_cast<QQuickWindow *>(m_window.data()))
            refreshAfterFrame();
    });
    if (auto *quickWindow = qobject_cast<QQuickWindow *>(window)) {
        // Queued: the frame is out, and the rows that change go to the next one.
        connect(quickWindow, &QQuickWindow::frameSwapped, this, &LumarchViewBackend::refreshAfterFrame,
                Qt::QueuedConnection);
    }
    // A window that is already visible sends no visibleChanged for it, so the wait for its first
    // frame is set up here.
    if (window->isVisible()) {
        m_awaitingFrame = true;
        if (!qobject_cast<QQuickWindow *>(window))
            refreshAfterFrame();
    }
}

// Runs after every frame of the window, but the flag is taken on the first call, so one show gives
// one refresh and the redraws that refresh causes do not start another. The visibility is checked
// again because the queued call can arrive after the window was hidden.
void LumarchViewBackend::refreshAfterFrame()
{
    if (!std::exchange(m_awaitingFrame, false) || !m_window || !m_window->isVisible())
        return;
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
    // The row comes from the view, which may hold an index from before the list shrank.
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
    // Emitted whether or not the change was accepted, so loginLabel is read again from the
    // platform's status.
    Q_EMIT redrawn();
    return accepted;
}

void LumarchViewBackend::quitApplication()
{
    platform::current().application.terminate();
}
