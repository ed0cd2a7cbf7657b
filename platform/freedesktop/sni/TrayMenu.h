#pragma once

#include "DBusMenu.h"

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class QAction;
class QDBusMessage;

// A tray item's com.canonical.dbusmenu shown as a tray menu of our own, for
// items that show nothing themselves (ayatana indicators answer neither
// Activate nor ContextMenu). It stays open until an entry is chosen, Escape is
// pressed or the user clicks elsewhere, whatever becomes of the window that
// opened it, and follows the item's layout changes while open.
class TrayMenu : public QObject {
    Q_OBJECT

public:
    // Whether a menu can be shown at all: there is an application of widgets and a bus.
    static bool canOpen(const QDBusConnection &bus);
    // Asks for the layout to open with, not awaited: AboutToShow goes first,
    // then GetLayout, whose reply is the call returned, within `timeoutMs`.
    static QDBusPendingCall readLayout(const QDBusConnection &bus, const QString &service, const QString &path,
        int timeoutMs = DBusMenu::callTimeoutMs);
    // Opens the menu of `root` (read by readLayout()) at `at`; false when it
    // cannot be shown or holds no visible entry. A menu already open closes first.
    static bool open(const QDBusConnection &bus, const QString &service, const QString &path,
        const DBusMenu::Entry &root, const QPoint &at);
    // The menu open now, or null.
    static TrayMenu *current();
    static void closeCurrent();

    // How a menu goes on screen: by default QMenu::popup at the point. Where a
    // menu of its own would become a window of its own (Wayland, with no
    // window of ours to be its parent), the desktop puts it on screen itself,
    // and submenus, which Qt would open as such windows, are drawn inline.
    struct Presenter {
        std::function<void(QMenu *menu, const QPoint &at)> show;
        bool inlineSubmenus = false;
    };
    static void setPresenter(Presenter presenter);

    QMenu *menu() const { return m_menu; }
    QString service() const { return m_service; }
    QString path() const { return m_path; }

    ~TrayMenu() override;

Q_SIGNALS:
    // The layout was read again and the menu rebuilt.
    void rebuilt();

private:
    TrayMenu(const QDBusConnection &bus, const QString &service, const QString &path);
    bool build(const DBusMenu::Entry &root);
    int fill(QMenu *menu, const QList<DBusMenu::Entry> &entries);
    void applyProperties(QAction *action, const QVariantMap &properties);
    void fetchLayout();
    void onClosed();

private Q_SLOTS:
    void onLayoutUpdated(uint revision, int parent);
    void onItemsPropertiesUpdated(const QDBusMessage &message);

private:
    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QPointer<QMenu> m_menu;
    QHash<int, QPointer<QAction>> m_actions;
    bool m_fetching = false;
    bool m_fetchAgain = false;
    bool m_chosen = false;
};
