#pragma once

#include "SniItem.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>

class QDBusPendingCall;
class QWindow;

// Presses of StatusNotifierItems: Activate or ContextMenu, with the item's
// dbusmenu as the fallback, and one effect per press. Nothing waits for a
// reply: each step is sent when the one before it has been refused.
class SniPress : public QObject {
    Q_OBJECT

public:
    // How long an item has to answer Activate or ContextMenu, or give the
    // layout of the menu a press opens. Only a refusal moves on to the next
    // way of pressing it, and a loaded desktop answers late: lxqt-panel's
    // stand-in for an XEmbed icon took over 250 ms.
    static constexpr int callTimeoutMs = 3000;
    // A press repeated within this, of the same item at the same point, is the
    // echo of a synthetic click (see press()) and is not sent again.
    static constexpr int echoWindowMs = 400;

    explicit SniPress(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SniPress() override;

    // A panel's stand-in for an XEmbed icon: it moves the icon under the point
    // it is given and clicks wherever the pointer is.
    static bool isStandIn(const SniItem &item) { return item.windowId && item.windowPid > 0; }

    // A left press (`menu` false) or a right one at `at`, root coordinates.
    // A left press sends Activate (our menu first for a menu-only item), then
    // our menu, then ContextMenu, each only when the one before failed; a
    // right press sends ContextMenu, then our menu. True once the press is on
    // its way; false without a bus.
    bool press(const SniItem &item, bool menu, const QPoint &at);
    // A press elsewhere (an XEmbed icon): what is still on its way here is dropped.
    void supersede() { ++m_serial; }
    // Presses still waiting for a reply.
    int pending() const { return m_pending; }

    // Qt closes every popup the moment the application stops being active,
    // and it stops as soon as the popover that asked for our menu goes: the
    // menu must take the input focus when it opens, which this does.
    using FocusGiver = std::function<void(QWindow *)>;
    void setFocusGiver(FocusGiver give) { m_giveFocus = std::move(give); }

Q_SIGNALS:
    // A press has run its course: `taken` when the item answered a call or our
    // menu opened, false when every way failed or the press was superseded.
    void finished(const QString &key, bool taken);

private:
    enum class Step { Activate, Menu, ContextMenu };
    struct Chain;
    bool isEcho(const QString &key, bool menu, const QPoint &at);
    static QList<Step> steps(const SniItem &item, bool menu);
    void next(const std::shared_ptr<Chain> &chain);
    // `layout`: the reply is a menu's layout, else an item's answer.
    void await(const std::shared_ptr<Chain> &chain, const QDBusPendingCall &call, bool layout);
    void settle(const std::shared_ptr<Chain> &chain, bool taken);
    bool isSuperseded(const Chain &chain) const;
    void callItem(const std::shared_ptr<Chain> &chain, const QString &method);
    void readMenu(const std::shared_ptr<Chain> &chain);
    static QPoint menuPoint(const QPoint &itemPoint, const QPoint &cursor, bool overOurWindow);

    QDBusConnection m_bus;
    struct LastPress {
        QString key;
        bool menu = false;
        QPoint at;
        QElapsedTimer clock;
    } m_lastPress;
    quint64 m_serial = 0; // of the latest press; older ones are superseded
    int m_pending = 0;
    FocusGiver m_giveFocus;
};
