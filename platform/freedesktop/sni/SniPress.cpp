#include "SniPress.h"

#include "TrayMenu.h"

#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QWindow>

struct SniPress::Chain {
    quint64 serial = 0;
    SniItem item;
    QPoint at;
    QPoint menuAt;
    QList<Step> steps;
};

SniPress::SniPress(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{ }

SniPress::~SniPress() = default;

bool SniPress::press(const SniItem &item, bool menu, const QPoint &at)
{
    if (!m_bus.isConnected())
        return false;
    if (isEcho(item.key(), menu, at))
        return true;
    auto chain = std::make_shared<Chain>();
    chain->serial = ++m_serial;
    chain->item = item;
    chain->at = at;
    // Where the pointer is now: by the time a menu's layout is in, it may have moved on.
    const QPoint cursor = QCursor::pos();
    chain->menuAt = menuPoint(at, cursor, QGuiApplication::topLevelAt(cursor) != nullptr);
    chain->steps = steps(item, menu);
    ++m_pending;
    next(chain);
    return true;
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

QList<SniPress::Step> SniPress::steps(const SniItem &item, bool menu)
{
    if (menu) {
        // Ayatana indicators answer ContextMenu with an error; their menu is on dbusmenu.
        return {Step::ContextMenu, Step::Menu};
    }
    QList<Step> steps;
    const bool standIn = isStandIn(item);
    if (!item.itemIsMenu || standIn)
        steps << Step::Activate;
    // A left click on a menu-only item opens its menu; a stand-in has none.
    if (!standIn)
        steps << Step::Menu;
    steps << Step::ContextMenu;
    return steps;
}

bool SniPress::isSuperseded(const Chain &chain) const { return chain.serial != m_serial; }

void SniPress::next(const std::shared_ptr<Chain> &chain)
{
    while (!chain->steps.isEmpty()) {
        const Step step = chain->steps.takeFirst();
        switch (step) {
        case Step::Activate:
            callItem(chain, QStringLiteral("Activate"));
            return;
        case Step::ContextMenu:
            callItem(chain, QStringLiteral("ContextMenu"));
            return;
        case Step::Menu:
            if (!chain->item.menuPath || !TrayMenu::canOpen(m_bus))
                continue;
            readMenu(chain);
            return;
        }
    }
    settle(chain, false);
}

void SniPress::settle(const std::shared_ptr<Chain> &chain, bool taken)
{
    --m_pending;
    Q_EMIT finished(chain->item.key(), taken);
}

void SniPress::await(const std::shared_ptr<Chain> &chain, const QDBusPendingCall &call, bool layout)
{
    auto *watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, chain, watcher, layout] {
        watcher->deleteLater();
        // A reply after a newer press would act in a place the user has left:
        // the rest of this press is dropped. (The popover itself closes as
        // soon as it loses the focus, often before any answer is in, so its
        // closing does not count.)
        if (isSuperseded(*chain)) {
            settle(chain, false);
            return;
        }
        const QDBusMessage reply = watcher->reply();
        if (layout) {
            const auto root = DBusMenu::parseLayout(reply);
            const QString service = chain->item.owner.isEmpty() ? chain->item.service : chain->item.owner;
            if (root && TrayMenu::open(m_bus, service, *chain->item.menuPath, *root, chain->menuAt)) {
                if (m_giveFocus && TrayMenu::current())
                    m_giveFocus(TrayMenu::current()->menu()->windowHandle());
                settle(chain, true);
                return;
            }
        } else if (reply.type() == QDBusMessage::ReplyMessage) {
            settle(chain, true);
            return;
        } else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")) {
            // No answer is no refusal: the item may have acted all the same (a
            // panel's stand-in replays the call as a click before it answers),
            // and a second way of pressing it would be a second effect.
            settle(chain, false);
            return;
        }
        next(chain);
    });
}

void SniPress::callItem(const std::shared_ptr<Chain> &chain, const QString &method)
{
    const SniItem &item = chain->item;
    QDBusMessage call
        = QDBusMessage::createMethodCall(item.service, item.path, QStringLiteral("org.kde.StatusNotifierItem"), method);
    call << qint32(chain->at.x()) << qint32(chain->at.y());
    await(chain, m_bus.asyncCall(call, callTimeoutMs), false);
}

void SniPress::readMenu(const std::shared_ptr<Chain> &chain)
{
    const SniItem &item = chain->item;
    const QString service = item.owner.isEmpty() ? item.service : item.owner;
    // The menu a person asked for: a busy indicator gets as long to give its
    // layout as an item gets to answer a press. Nothing waits meanwhile.
    await(chain, TrayMenu::readLayout(m_bus, service, *item.menuPath, callTimeoutMs), true);
}

QPoint SniPress::menuPoint(const QPoint &itemPoint, const QPoint &cursor, bool overOurWindow)
{
    // Pressed from our popover, the menu opens at the tile under the pointer;
    // pressed from elsewhere (a diagnostic mode), at the item.
    if (overOurWindow)
        return cursor;
    return itemPoint.isNull() ? cursor : itemPoint;
}
