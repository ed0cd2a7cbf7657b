#include "SniPress.h"

#include "TrayMenu.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QTimer>

SniPress::SniPress(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{ }

bool SniPress::press(const SniItem &item, bool menu, const QPoint &at)
{
    if (!m_bus.isConnected())
        return false;
    if (isEcho(item.key(), menu, at))
        return true;
    return menu ? showMenu(item, at) : activate(item, at);
}

bool SniPress::isEcho(const QString &key, bool menu, const QPoint &at)
{
    // One press, one effect: a panel's stand-in for an XEmbed icon replays our
    // Activate as a synthetic click under the pointer, which may be our own
    // tile, which presses again. The same press of the same item at the same
    // point while the previous one is still being replayed is that echo.
    if (m_lastPress.key == key && m_lastPress.menu == menu && m_lastPress.at == at && m_lastPress.clock.isValid()
        && m_lastPress.clock.elapsed() < echoWindowMs) {
        m_lastPress.clock.start();
        return true;
    }
    m_lastPress = {key, menu, at, {}};
    m_lastPress.clock.start();
    return false;
}

bool SniPress::activate(const SniItem &item, const QPoint &at)
{
    const bool standIn = isStandIn(item);
    if ((!item.itemIsMenu || standIn) && callItem(item, QStringLiteral("Activate"), at))
        return true;
    // A left click on a menu-only item opens its menu.
    if (!standIn && openMenu(item, at))
        return true;
    // Told to the right click that follows a failed press: it need not ask again.
    m_failedPress = item.key();
    QTimer::singleShot(0, this, [this] { m_failedPress.clear(); });
    return false;
}

bool SniPress::showMenu(const SniItem &item, const QPoint &at)
{
    // The right click a failed press falls back to: ContextMenu was not tried yet.
    const bool menuTried = m_failedPress == item.key();
    m_failedPress.clear();
    if (callItem(item, QStringLiteral("ContextMenu"), at))
        return true;
    // Ayatana indicators answer neither call; their menu is on dbusmenu.
    return !menuTried && openMenu(item, at);
}

bool SniPress::openMenu(const SniItem &item, const QPoint &at)
{
    if (!item.menuPath
        || !TrayMenu::open(m_bus, item.owner.isEmpty() ? item.service : item.owner, *item.menuPath, menuPoint(at)))
        return false;
    if (m_giveFocus && TrayMenu::current())
        m_giveFocus(TrayMenu::current()->menu()->windowHandle());
    return true;
}

QPoint SniPress::menuPoint(const QPoint &itemPoint)
{
    // Pressed from our popover, the menu opens at the tile under the pointer;
    // pressed from elsewhere (a diagnostic mode), at the item.
    const QPoint cursor = QCursor::pos();
    if (QGuiApplication::topLevelAt(cursor))
        return cursor;
    return itemPoint.isNull() ? cursor : itemPoint;
}

bool SniPress::callItem(const SniItem &item, const QString &method, const QPoint &at)
{
    QDBusMessage call
        = QDBusMessage::createMethodCall(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << qint32(at.x()) << qint32(at.y());
    QDBusPendingCall pending = m_bus.asyncCall(call, callTimeoutMs);
    pending.waitForFinished();
    return pending.reply().type() == QDBusMessage::ReplyMessage;
}
