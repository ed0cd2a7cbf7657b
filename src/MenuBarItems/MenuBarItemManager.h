#pragma once

#include "MenuBarItem.h"

#include "platform/Geometry.h"
#include "platform/Workspace.h"

#include <QList>
#include <QObject>
#include <optional>

// The other applications' tray items and whether the permission to read them is held.
// Every assignment to a published field notifies, equal or not, after the value is stored.
class MenuBarItemManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<MenuBarItem> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool authorized READ authorized NOTIFY authorizedChanged)

public:
    static MenuBarItemManager &shared();
    static void resetSharedForTesting();

    void start();
    Q_INVOKABLE void refresh();

    const QList<MenuBarItem> &items() const { return m_items; }
    bool authorized() const { return m_authorized; }

    // Every running application's items, sorted by application name and title.
    static QList<MenuBarItem> enumerate(bool includeOwn);
    static platform::ElementRef extrasMenuBar(const platform::ElementRef &application); // null: absent
    static std::optional<platform::ElementList> children(const platform::ElementRef &element);
    static std::optional<platform::Point> pointAttribute(const platform::ElementRef &element, const QString &attribute);
    static std::optional<platform::Size> sizeAttribute(const platform::ElementRef &element, const QString &attribute);
    // The frame of the window that holds an item ("AXWindow"), absent unless its position and size were read.
    static std::optional<platform::Rect> windowFrame(const platform::ElementRef &item);
    // Whether an item at `position` is in its bar's row: within 60 of the bar's leading edge across the
    // bar's thickness (from the top of a horizontal bar, the left of a vertical one, taller than wide).
    static bool inBarRow(const platform::Point &position, const platform::Rect &bar);

    static std::optional<QString> symbolName(const QString &title);
    static platform::Image icon(const QString &title, const platform::ApplicationRef &app);

Q_SIGNALS:
    void itemsChanged();
    void authorizedChanged();

private:
    MenuBarItemManager();
    void setItems(QList<MenuBarItem> items);
    void setAuthorized(bool authorized);

    QList<MenuBarItem> m_items;
    bool m_authorized = false;
    QList<platform::ObserverToken> m_observers;
};
