#include "AppDelegate.h"

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"
#include "SelfTest/Dumps.h"
#include "SelfTest/SelfTest.h"

#include "platform/Platform.h"

#include <QPointer>

namespace {

// Whole, case-sensitive elements only; the program path takes part too.
bool hasFlag(const QString &flag) { return platform::current().process.arguments().contains(flag, Qt::CaseSensitive); }

void endOtherInstances()
{
    auto &p = platform::current();
    const qint32 own = p.process.processIdentifier();
    for (const auto &app : p.workspace.runningApplications(AppDelegate::bundleIdentifier)) {
        // A pid of 0 or below names a process group, never one process.
        if (app && app->processIdentifier() != own && app->processIdentifier() > 0)
            app->forceTerminate();
    }
}

void pressFirstWireGuardItem()
{
    auto &p = platform::current();
    for (const auto &item : MenuBarItemManager::enumerate(false)) {
        if (item.title.toLower().contains(QLatin1String("wireguard"))) {
            p.log.log(QStringLiteral("diag-press: pressing ") + item.appName);
            p.accessibility.performAction(item.element, platform::Action::Press);
            return;
        }
    }
}

void requestAccessibilityOnce()
{
    auto &p = platform::current();
    if (p.accessibility.isProcessTrusted())
        return;
    if (p.defaults.boolForKey(AppDelegate::didRequestAccessibilityKey))
        return;
    p.defaults.setBool(AppDelegate::didRequestAccessibilityKey, true);
    p.accessibility.requestTrust();
}

} // namespace

AppDelegate::AppDelegate(RootViewFactory makeRootView, QObject *parent)
    : QObject(parent)
    , m_makeRootView(std::move(makeRootView))
{ }

AppDelegate::~AppDelegate()
{
    m_popover.reset(); // the popover deletes its root view
    m_statusItem.reset();
}

void AppDelegate::releaseShared()
{
    // The item manager feeds the hider, which lays the covers; the app list stands alone.
    MenuBarItemManager::resetSharedForTesting();
    MenuBarHider::resetSharedForTesting();
    MenuBarCover::resetSharedForTesting();
    AppListModel::resetSharedForTesting();
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (hasFlag(QStringLiteral("--self-test"))) {
        runSelfTest();
        return;
    }
    if (hasFlag(QStringLiteral("--dump-items"))) {
        // A first read asks for what comes in the background (frames found on
        // the screen); the dump follows once that is in, as a running program
        // would know it.
        MenuBarItemManager::enumerate(false);
        platform::current().accessibility.whenSettled(dumpSettleMs, [] { dumpMenuBarItems(); });
        return;
    }

    endOtherInstances();
    // The icon first: the panel shows it while the first reads of the
    // applications and the tray run, which take long with many of either and
    // which nobody sees before the first click. The item manager's first read
    // comes after the icon, so that it leaves the program's own item uncovered.
    setupStatusItem();
    AppListModel::shared().start();
    MenuBarItemManager::shared().start();

    auto &queue = platform::current().mainQueue;
    if (hasFlag(QStringLiteral("--diag-press"))) {
        queue.asyncAfter(2.0, [] { pressFirstWireGuardItem(); });
        queue.asyncAfter(3.5, [] { dumpWindows(); });
    } else if (hasFlag(QStringLiteral("--diag-cover"))) {
        // The covers of the last refresh are on screen when the list is taken.
        queue.asyncAfter(3.0, [] { platform::current().windows.whenCoversLaid([] { dumpWindows(); }); });
    } else if (hasFlag(QStringLiteral("--diag"))) {
        queue.asyncAfter(2.5, [] { dumpMenuBarItems(); });
    } else if (hasFlag(QStringLiteral("--diag-hide"))) {
        MenuBarHider::shared().setEnabled(true);
        queue.asyncAfter(3.0, [] { dumpMenuBarItems(); });
    } else {
        requestAccessibilityOnce();
    }
}

void AppDelegate::applicationWillTerminate()
{
    MenuBarHider::shared().setIsHiding(false);
    MenuBarCover::shared().removeAllWindows();
}

void AppDelegate::setupStatusItem()
{
    auto &p = platform::current();

    // Before the item exists, so that a first-time item takes this place; a
    // place the user gives it later is stored under the same key and kept.
    if (!p.defaults.object(preferredPositionKey))
        p.defaults.setDouble(preferredPositionKey, 100.0);

    platform::StatusItemRef item = p.statusBar.statusItem(platform::StatusBar::variableLength);
    if (item) {
        item->setAutosaveName(programName);
        if (item->hasButton()) {
            std::optional<platform::Image> image
                = p.images.systemSymbol(QStringLiteral("line.3.horizontal"), programName);
            if (image)
                image->setTemplate(true);
            item->setImage(image);
            item->setAction([self = QPointer<AppDelegate>(this)] {
                if (self)
                    self->togglePopover();
            });
            item->setAccessibilityLabel(programName);
        }
    }
    m_statusItem = item;

    platform::PopoverRef popover = p.statusBar.makePopover();
    if (popover) {
        popover->setBehavior(platform::PopoverBehavior::Transient);
        popover->setAnimates(false);
        // Taken one by one: the order of a call's arguments is unspecified.
        AppListModel::shared();
        MenuBarItemManager::shared();
        MenuBarHider::shared();
    }
    m_popover = popover;
}

void AppDelegate::ensureRootView()
{
    // The views cost more memory than the rest of the program together, so they
    // are built when the popover first opens; a run that never opens it (the
    // timed modes, a user who never clicks) never pays for them.
    if (!m_popover || m_rootViewTried || m_popover->hasContentView())
        return;
    m_rootViewTried = true;
    if (QObject *root = m_makeRootView
            ? m_makeRootView(AppListModel::shared(), MenuBarItemManager::shared(), MenuBarHider::shared())
            : nullptr)
        m_popover->setContentView(root);
}

void AppDelegate::togglePopover()
{
    if (!m_popover || !m_statusItem || !m_statusItem->hasButton())
        return;
    if (m_popover->isShown()) {
        m_popover->performClose();
        return;
    }
    ensureRootView();
    platform::current().application.activateIgnoringOtherApps();
    m_popover->show(m_statusItem, platform::RectEdge::MinY);
    if (m_popover->hasContentView())
        m_popover->makeKeyWindow();
}
