#pragma once

#include "SniItem.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>

class QWindow;

// Presses of StatusNotifierItems: Activate or ContextMenu, with the item's
// dbusmenu as the fallback, and one effect per press.
class SniPress : public QObject {
    Q_OBJECT

public:
    static constexpr int callTimeoutMs = 250;
    // A press repeated within this, of the same item at the same point, is the
    // echo of a synthetic click (see press()) and is not sent again.
    static constexpr int echoWindowMs = 400;

    explicit SniPress(const QDBusConnection &bus, QObject *parent = nullptr);

    // A panel's stand-in for an XEmbed icon: it moves the icon under the point
    // it is given and clicks wherever the pointer is.
    static bool isStandIn(const SniItem &item) { return item.windowId && item.windowPid > 0; }

    // A left press (`menu` false) or a right one at `at`, root coordinates.
    bool press(const SniItem &item, bool menu, const QPoint &at);

    // Qt closes every popup the moment the application stops being active,
    // and it stops as soon as the popover that asked for our menu goes: the
    // menu must take the input focus when it opens, which this does.
    using FocusGiver = std::function<void(QWindow *)>;
    void setFocusGiver(FocusGiver give) { m_giveFocus = std::move(give); }

private:
    bool isEcho(const QString &key, bool menu, const QPoint &at);
    bool activate(const SniItem &item, const QPoint &at);
    bool showMenu(const SniItem &item, const QPoint &at);
    bool openMenu(const SniItem &item, const QPoint &at);
    bool callItem(const SniItem &item, const QString &method, const QPoint &at);
    static QPoint menuPoint(const QPoint &itemPoint);

    QDBusConnection m_bus;
    struct LastPress {
        QString key;
        bool menu = false;
        QPoint at;
        QElapsedTimer clock;
    } m_lastPress;
    QString m_failedPress; // the item whose press failed in this turn of the loop
    FocusGiver m_giveFocus;
};
