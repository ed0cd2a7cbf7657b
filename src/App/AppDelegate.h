#pragma once

#include "platform/StatusBar.h"

#include <QObject>
#include <functional>

class AppListModel;
class MenuBarItemManager;
class MenuBarHider;

// The program's launch sequence, its termination, and its status item with the popover.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    static inline const QString bundleIdentifier = QStringLiteral("org.lumarch.Lumarch");
    static inline const QString programName = QStringLiteral("Lumarch");
    static inline const QString didRequestAccessibilityKey = QStringLiteral("didRequestAccessibility");
    static inline const QString preferredPositionKey = QStringLiteral("NSStatusItem Preferred Position Lumarch");
    // The longest --dump-items waits for frames read in the background.
    static constexpr int dumpSettleMs = 3000;

    // Builds the popover's root view over the three shared models, once, when
    // the popover first opens; the result goes to Popover::setContentView.
    using RootViewFactory = std::function<QObject *(AppListModel &, MenuBarItemManager &, MenuBarHider &)>;

    explicit AppDelegate(RootViewFactory makeRootView, QObject *parent = nullptr);
    ~AppDelegate() override; // the popover and its view go with it

    // Destroys the shared models and the covers, once nothing uses them any
    // more: at exit, after the delegate and its view.
    static void releaseShared();

    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    void togglePopover();

    platform::StatusItemRef statusItem() const { return m_statusItem; }
    platform::PopoverRef popover() const { return m_popover; }

private:
    void setupStatusItem();
    void ensureRootView();

    RootViewFactory m_makeRootView;
    platform::StatusItemRef m_statusItem;
    platform::PopoverRef m_popover;
    bool m_rootViewTried = false;
};
