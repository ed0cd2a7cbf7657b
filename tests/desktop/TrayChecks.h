#pragma once

// The tray checks, run against one real panel per test executable (one
// executable, one virtual session). Each check records its own failures.

#include "TrayTestSupport.h"

#include "platform/freedesktop/DBusMenu.h"
#include "platform/freedesktop/SniHost.h"
#include "platform/freedesktop/TrayAccessibility.h"
#include "platform/freedesktop/XConnection.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>

namespace traytest {

class TrayChecks {
public:
    VirtualSession session;
    Peers peers;
    std::unique_ptr<TrayAccessibility> ax;

    bool start(const QString &panel, const QStringList &apps)
    {
        if (!session.start(panel, apps)) {
            qWarning("%s", qPrintable(session.errorString()));
            return false;
        }
        session.exportEnvironment();
        ax = std::make_unique<TrayAccessibility>(XConnection::instance(), QDBusConnection::sessionBus());
        return XConnection::instance() != nullptr;
    }

    qint32 pid(const QString &name) { return qint32(session.pidOf(name)); }

    // Waits until the application's items satisfy `ok` (the mirror follows the bus asynchronously).
    QList<Found> waitItems(qint32 pid, const std::function<bool(const QList<Found> &)> &ok, int timeoutMs = 5000)
    {
        QList<Found> items;
        VirtualSession::waitFor([&] { items = itemsOf(*ax, pid); return ok(items); }, timeoutMs);
        return items;
    }
    QList<Found> waitAny(qint32 pid) { return waitItems(pid, [](const QList<Found> &l) { return !l.isEmpty(); }); }

    void systemWideHasNothing()
    {
        const auto sys = ax->createSystemWide();
        QVERIFY(!ax->copyAttributeValue(sys, platform::Attribute::ExtrasMenuBar));
        QVERIFY(!ax->copyAttributeValue(sys, platform::Attribute::Children));
        // An application without tray items has no bar either.
        QVERIFY(!ax->copyAttributeValue(ax->createApplication(qint32(QCoreApplication::applicationPid())),
                                        platform::Attribute::ExtrasMenuBar));
    }

    // yad's XEmbed icon: its pid, its window name, and the frame X gives the window.
    void xembedIcon()
    {
        const qint32 yad = pid(QStringLiteral("yad"));
        QVERIFY(yad > 0);
        const auto items = waitAny(yad);
        QCOMPARE(items.size(), 1);
        const auto *e = trayElement(items.first().element);
        QVERIFY(e);
        QCOMPARE(e->kind, TrayElement::Kind::XEmbedItem);
        QCOMPARE(items.first().title, std::optional<QString>(QStringLiteral("YAD")));
        QVERIFY(items.first().position && items.first().size);
        const auto expected = xwininfoFrame(session, e->window);
        QVERIFY(expected);
        QCOMPARE(platform::Rect(*items.first().position, *items.first().size), *expected);
        QVERIFY(expected->y <= 60); // a top panel: the enumeration keeps it
        // No plugin window of the panel passes for an application's icon.
        for (const QString &panelPart : { QStringLiteral("xfce4-panel"), QStringLiteral("tint2"), QStringLiteral("lxqt-panel") }) {
            if (const qint32 p = pid(panelPart))
                QVERIFY2(itemsOf(*ax, p).isEmpty(), qPrintable(panelPart));
        }
    }

    // lxqt-panel shows an XEmbed icon through an SNI item of its own: that item is yad's, not the panel's.
    void xembedThroughPanelItem()
    {
        const qint32 yad = pid(QStringLiteral("yad"));
        QVERIFY(yad > 0);
        const auto items = waitAny(yad);
        QCOMPARE(items.size(), 1);
        QCOMPARE(trayElement(items.first().element)->kind, TrayElement::Kind::SniItem);
        QVERIFY(itemsOf(*ax, pid(QStringLiteral("lxqt-panel"))).isEmpty());
    }

    void pressXEmbed()
    {
        const QString mark = session.dir() + QStringLiteral("/yad-clicked");
        QFile::remove(mark);
        const auto items = waitAny(pid(QStringLiteral("yad")));
        QVERIFY(!items.isEmpty());
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY(VirtualSession::waitFor([&] { return QFile::exists(mark); }, 5000));
    }

    // copyq: one SNI item, titled by its Title (its tooltip title is empty).
    void copyqItem(TrayElement::Kind kind)
    {
        const qint32 copyq = pid(QStringLiteral("copyq"));
        QVERIFY(copyq > 0);
        const auto items = waitAny(copyq);
        QCOMPARE(items.size(), 1);
        QCOMPARE(trayElement(items.first().element)->kind, kind);
        if (kind == TrayElement::Kind::SniItem)
            QCOMPARE(items.first().title, std::optional<QString>(QStringLiteral("CopyQ")));
    }

    // xpad answers neither Activate nor ContextMenu; its dbusmenu is shown instead.
    void xpadMenuFallback()
    {
        const qint32 xpad = pid(QStringLiteral("xpad"));
        QVERIFY(xpad > 0);
        const auto items = waitAny(xpad);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, std::optional<QString>(QStringLiteral("Xpad")));
        QVERIFY(!ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY(ax->performAction(items.first().element, platform::Action::ShowMenu));
        QMenu *menu = DBusMenu::current();
        QVERIFY(menu);
        QVERIFY(!menu->actions().isEmpty());
        menu->close();
    }

    // A peer with a given Title and tooltip: description and title read back, presses arrive.
    void peerItem()
    {
        QProcess *peer = peers.start(session, { QStringLiteral("--title"), QStringLiteral("WireGuard"),
                                              QStringLiteral("--tooltip"), QStringLiteral("Battery") });
        QVERIFY(peer);
        const qint32 peerPid = qint32(peer->processId());
        const auto items = waitAny(peerPid);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().description, std::optional<QString>(QStringLiteral("Battery")));
        QCOMPARE(items.first().title, std::optional<QString>(QStringLiteral("WireGuard")));
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY(awaitLine(peer, QStringLiteral("activate ")).endsWith(QLatin1String("WireGuard")));
        QVERIFY(ax->performAction(items.first().element, platform::Action::ShowMenu));
        QVERIFY(!awaitLine(peer, QStringLiteral("contextmenu ")).isEmpty());
        // The mirror follows the item's NewTitle.
        peer->write("title Tunnel\n");
        const auto renamed = waitItems(qint32(peer->processId()), [](const QList<Found> &l) {
            return l.size() == 1 && l.first().title == std::optional<QString>(QStringLiteral("Tunnel"));
        });
        QCOMPARE(renamed.value(0).title, std::optional<QString>(QStringLiteral("Tunnel")));
        // Once it quits, its items and its bar are gone and the old element reads as absent.
        peer->terminate();
        QVERIFY(peer->waitForFinished(3000));
        QVERIFY(VirtualSession::waitFor([&] {
            return !ax->copyAttributeValue(items.first().element, platform::Attribute::Title)
                && itemsOf(*ax, peerPid).isEmpty();
        }));
    }

    // An item without Activate or ContextMenu but with a dbusmenu: our menu, whose entries reach the peer.
    void peerMenuFallback()
    {
        QProcess *peer = peers.start(session, { QStringLiteral("--title"), QStringLiteral("Menus"),
                                              QStringLiteral("--no-methods"), QStringLiteral("--menu") });
        QVERIFY(peer);
        const auto items = waitAny(qint32(peer->processId()));
        QCOMPARE(items.size(), 1);
        QVERIFY(!ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY(ax->performAction(items.first().element, platform::Action::ShowMenu));
        QMenu *menu = DBusMenu::current();
        QVERIFY(menu);
        QStringList labels;
        QAction *open = nullptr;
        for (QAction *a : menu->actions()) {
            labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (a->text() == QLatin1String("Open"))
                open = a;
        }
        QCOMPARE(labels, QStringList({ QStringLiteral("Open"), QStringLiteral("-"), QStringLiteral("&Quit") }));
        open->trigger();
        QCOMPARE(awaitLine(peer, QStringLiteral("menu-event")), QStringLiteral("menu-event 1 clicked"));
        menu->close();
        peer->terminate();
        peer->waitForFinished(3000);
    }

    // Hung, malformed and vanishing peers cost one bounded wait and leave the good items intact.
    void hostilePeers()
    {
        QProcess *good = peers.start(session, { QStringLiteral("--title"), QStringLiteral("Good") });
        QProcess *hung = peers.start(session, { QStringLiteral("--mode"), QStringLiteral("hung") });
        QProcess *bad = peers.start(session, { QStringLiteral("--mode"), QStringLiteral("malformed") });
        QProcess *vanish = peers.start(session, { QStringLiteral("--mode"), QStringLiteral("vanish") });
        QVERIFY(good && hung && bad && vanish);
        const qint32 vanishPid = qint32(vanish->processId());

        // A fresh mirror, as at program start: one batch of calls, awaited together.
        QElapsedTimer timer;
        timer.start();
        TrayAccessibility fresh(XConnection::instance(), QDBusConnection::sessionBus());
        const auto goodItems = itemsOf(fresh, qint32(good->processId()));
        const auto badItems = itemsOf(fresh, qint32(bad->processId()));
        const auto hungItems = itemsOf(fresh, qint32(hung->processId()));
        const qint64 first = timer.elapsed();
        timer.restart();
        const auto again = itemsOf(fresh, qint32(good->processId()));
        const qint64 second = timer.elapsed();
        qInfo("first enumeration with hostile peers: %lld ms, the next: %lld ms", first, second);
        QVERIFY2(first <= 300, "a hung peer froze the first enumeration past its bound");
        QVERIFY2(second <= 300, "a hung peer froze a later enumeration");

        QCOMPARE(goodItems.size(), 1);
        QCOMPARE(goodItems.first().title, std::optional<QString>(QStringLiteral("Good")));
        QCOMPARE(again.size(), 1);
        // Wrong types read as absent; the item itself is still there.
        QCOMPARE(badItems.size(), 1);
        QVERIFY(!badItems.first().title && !badItems.first().description);
        QVERIFY(!fresh.sniHost()->items().isEmpty());
        for (const SniItem &i : fresh.sniHost()->items()) {
            if (i.pid == qint32(bad->processId())) {
                QVERIFY(!i.menuPath && !i.windowId && !i.id && !i.itemIsMenu);
            }
        }
        // The hung item is listed without properties; pressing it fails within the bound.
        QCOMPARE(hungItems.size(), 1);
        QVERIFY(!hungItems.first().title);
        timer.restart();
        QVERIFY(!fresh.performAction(hungItems.first().element, platform::Action::Press));
        QVERIFY2(timer.elapsed() <= 300, "pressing a hung item was not bounded");
        // The vanished peer is gone, and nothing of it remains.
        QVERIFY(vanish->state() == QProcess::NotRunning || vanish->waitForFinished(3000));
        QVERIFY(VirtualSession::waitFor([&] { return itemsOf(fresh, vanishPid).isEmpty(); }, 3000));
        for (QProcess *p : { good, hung, bad }) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }
};

} // namespace traytest
