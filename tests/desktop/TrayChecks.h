#pragma once

// The tray checks, run against one real panel per test executable (one
// executable, one virtual session). Each check records its own failures.

#include "TrayTestSupport.h"

#include "platform/WindowServer.h"
#include "platform/freedesktop/TrayAccessibility.h"
#include "platform/freedesktop/qt/ThemeImages.h"
#include "platform/freedesktop/sni/SniHost.h"
#include "platform/freedesktop/sni/SniPress.h"
#include "platform/freedesktop/sni/TrayMenu.h"
#include "platform/freedesktop/x11/XConnection.h"
#include "platform/freedesktop/x11/XCoverWindow.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QWindow>

namespace traytest {

// A cover's settings over `root`, a rectangle in X root coordinates: the
// settings speak the platform's bottom-left screen coordinates.
inline platform::CoverWindowSettings coverSettingsOver(const platform::Rect &root)
{
    const double screenHeight = XConnection::instance()->screen()->height_in_pixels;
    platform::CoverWindowSettings s;
    s.contentRect = platform::Rect(root.x, screenHeight - (root.y + root.height), root.width, root.height);
    s.effectFrame = platform::Rect(0, 0, root.width, root.height);
    return s;
}

// Orders an X cover front and waits, the event loop running, until it is laid:
// the server has answered its map.
inline bool layCover(const platform::CoverWindowRef &cover, int timeoutMs = 20000)
{
    cover->orderFrontRegardless();
    const auto *x = static_cast<const XCoverWindow *>(cover.get());
    return VirtualSession::waitFor([&] { return x->isLaid(); }, timeoutMs);
}

// Orders an X cover out and waits until the server has taken the unmap in.
inline void takeDown(const platform::CoverWindowRef &cover)
{
    cover->orderOut();
    XConnection *x = XConnection::instance();
    x->flush();
    x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x->xcb()).sequence, 10000);
}

inline bool overlap(const platform::Rect &a, const platform::Rect &b)
{
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// The share of a rectangle's pixels that pass `matches`.
inline double colourShare(const QImage &image, const platform::Rect &r, const std::function<bool(QRgb)> &matches)
{
    int hits = 0, all = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y) {
        for (int x = int(r.minX()); x < int(r.maxX()); ++x) {
            if (!image.valid(x, y))
                continue;
            ++all;
            hits += matches(image.pixel(x, y)) ? 1 : 0;
        }
    }
    return all ? double(hits) / all : 0;
}

// Reads and presses against hung peers must end and give what the good peers
// have; how long they take is printed here and measured by the stall benchmark
// (bench_stall), never asserted: a loaded machine makes any bound a coin toss.

class TrayChecks {
public:
    VirtualSession session;
    Peers peers;
    std::unique_ptr<TrayAccessibility> ax;

    bool start(const QString &panel, const QStringList &apps, bool a11y = false)
    {
        if (!session.start(panel, apps, a11y)) {
            qWarning("%s", qPrintable(session.errorString()));
            return false;
        }
        session.exportEnvironment();
        // The icon theme as the program sets it up: items' icons are drawn from it.
        ThemeImages::ensureIconTheme();
        ax = std::make_unique<TrayAccessibility>(XConnection::instance(), QDBusConnection::sessionBus());
        return XConnection::instance() != nullptr;
    }

    qint32 pid(const QString &name) { return qint32(session.pidOf(name)); }

    // Waits until the application's items satisfy `ok` (the mirror follows the bus asynchronously).
    QList<Found> waitItems(qint32 pid, const std::function<bool(const QList<Found> &)> &ok, int timeoutMs = 5000)
    {
        QList<Found> items;
        VirtualSession::waitFor(
            [&] {
                items = itemsOf(*ax, pid);
                return ok(items);
            },
            timeoutMs);
        return items;
    }
    // The mirror lists an SNI item once its process is known and fills it when
    // its GetAll answers; on a loaded machine the first batch can end before the
    // answers, and for a while the item has no title. A panel's stand-in for an
    // XEmbed icon names the icon's window only once read: until then the icon is
    // listed as a plain XEmbed icon of its application. So a check waits until
    // the application's items and the panel's are read through.
    bool readThrough(qint32 pid) const
    {
        const SniHost *sni = ax->sniHost();
        for (const SniItem &item : sni->items()) {
            if (!item.loaded && (item.pid == 0 || item.pid == pid || item.pid == sni->watcherPid()))
                return false;
        }
        return true;
    }
    QList<Found> waitAny(qint32 pid)
    {
        return waitItems(pid, [&](const QList<Found> &l) { return !l.isEmpty() && readThrough(pid); });
    }

    // The panel's own window, from X.
    std::optional<platform::Rect> panelFrame()
    {
        XConnection *x = XConnection::instance();
        const xcb_atom_t dock = x->atom("_NET_WM_WINDOW_TYPE_DOCK");
        for (xcb_window_t w : x->windowListProperty(x->root(), x->atom("_NET_CLIENT_LIST"))) {
            auto type = x->property(w, x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 16);
            if (type && type->format == 32 && type->count() > 0 && type->values32()[0] == dock)
                return xwininfoFrame(session, w);
        }
        return std::nullopt;
    }

    // The item of `app` once it has a frame (the panel may lay out its button after we see the item).
    std::optional<platform::Rect> waitFrame(qint32 pid, int timeoutMs = 8000)
    {
        const auto items = waitItems(
            pid,
            [&](const QList<Found> &l) {
                return l.size() == 1 && l.first().position && l.first().size && readThrough(pid);
            },
            timeoutMs);
        if (items.size() != 1 || !items.first().position || !items.first().size)
            return std::nullopt;
        return platform::Rect(*items.first().position, *items.first().size);
    }

    // SNI frames from the panel's accessibility tree: inside the panel, apart
    // from each other, and where the screen shows each application's own icon.
    void sniFrames()
    {
        struct Expected {
            QString app;
            const char *colour;
            std::function<bool(QRgb)> matches;
        };
        const QList<Expected> table = {
            {QStringLiteral("copyq"), "green",
                [](QRgb c) { return qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 20; }},
            {QStringLiteral("xpad"), "yellow",
                [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 180 && qBlue(c) < 170; }},
        };
        const auto panel = panelFrame();
        QVERIFY(panel);
        QList<platform::Rect> frames;
        for (const Expected &e : table) {
            const auto f = waitFrame(pid(e.app));
            QVERIFY2(f, qPrintable(e.app));
            QVERIFY2(f->width >= 16 && f->height >= 16, qPrintable(e.app));
            QVERIFY2(f->minX() >= panel->minX() && f->maxX() <= panel->maxX() && f->minY() >= panel->minY()
                    && f->maxY() <= panel->maxY(),
                qPrintable(e.app));
            frames.append(*f);
        }
        // yad's icon too: an X window of its own (xfce4-panel) or the panel's button for it (lxqt-panel).
        const auto yad = waitFrame(pid(QStringLiteral("yad")));
        QVERIFY(yad);
        frames.append(*yad);
        for (int i = 0; i < frames.size(); ++i)
            for (int k = i + 1; k < frames.size(); ++k)
                QVERIFY2(!overlap(frames[i], frames[k]), qPrintable(QStringLiteral("frames %1 and %2").arg(i).arg(k)));

        const QString shot = session.dir() + QStringLiteral("/frames.png");
        QVERIFY(session.screenshot(shot));
        const QImage screen(shot);
        QVERIFY(!screen.isNull());
        for (int i = 0; i < table.size(); ++i) {
            for (int k = 0; k < table.size(); ++k) {
                const double share = colourShare(screen, frames[k], table[i].matches);
                const QString what = QStringLiteral("%1 in %2's frame: %3")
                                         .arg(QLatin1String(table[i].colour), table[k].app)
                                         .arg(share);
                if (i == k)
                    QVERIFY2(share >= 0.05, qPrintable(what));
                else
                    QVERIFY2(share < 0.01, qPrintable(what));
            }
        }
    }

    // An item that comes later gets its frame once the panel shows it, and a press is sent at its centre.
    void laterItemFrame()
    {
        QVERIFY(waitFrame(pid(QStringLiteral("copyq"))));
        QProcess *peer = peers.start(session,
            {QStringLiteral("--id"), QStringLiteral("lumarch-later"), QStringLiteral("--title"),
                QStringLiteral("Later"), QStringLiteral("--tooltip"), QStringLiteral("Later tip")});
        QVERIFY(peer);
        // The newcomer is listed before the panel's tree has been walked again
        // for it, and meanwhile the items placed before keep a frame.
        QVERIFY(VirtualSession::waitFor([&] { return itemsOf(*ax, qint32(peer->processId())).size() == 1; }, 8000));
        const auto meanwhile = itemsOf(*ax, pid(QStringLiteral("copyq")));
        QVERIFY(meanwhile.size() == 1 && meanwhile.first().position && meanwhile.first().size);
        const auto f = waitFrame(qint32(peer->processId()));
        QVERIFY(f);
        const auto copyq = waitFrame(pid(QStringLiteral("copyq")));
        QVERIFY(copyq);
        QVERIFY(!overlap(*f, *copyq));
        const auto items = itemsOf(*ax, qint32(peer->processId()));
        QCOMPARE(items.size(), 1);
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        QCOMPARE(awaitLine(peer, QStringLiteral("activate ")),
            QStringLiteral("activate %1 %2 Later").arg(int(f->x + f->width / 2)).arg(int(f->y + f->height / 2)));
        peer->terminate();
        QVERIFY(peer->waitForFinished(3000));
    }

    // Items the panel shows alike (same id and title) cannot be told apart: no frame for either, the rest keep theirs.
    void twinsHaveNoFrame()
    {
        const QStringList twin = {
            QStringLiteral("--id"), QStringLiteral("lumarch-twin"), QStringLiteral("--title"), QStringLiteral("Twin")};
        QProcess *a = peers.start(session, twin);
        QProcess *b = peers.start(session, twin);
        QVERIFY(a && b);
        // Registered last: once it has its frame, a walk has seen the twins' buttons too.
        QProcess *witness = peers.start(session,
            {QStringLiteral("--id"), QStringLiteral("lumarch-witness"), QStringLiteral("--title"),
                QStringLiteral("Witness")});
        QVERIFY(witness);
        QVERIFY(waitFrame(qint32(witness->processId())));
        for (QProcess *p : {a, b}) {
            const auto items = itemsOf(*ax, qint32(p->processId()));
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.first().title, std::optional<QString>(QStringLiteral("Twin")));
            QVERIFY(!items.first().position && !items.first().size);
        }
        QVERIFY(waitFrame(pid(QStringLiteral("copyq"))));
        for (QProcess *p : {a, b, witness}) {
            p->terminate();
            QVERIFY(p->waitForFinished(3000));
        }
    }

    // Without an accessibility bus an SNI item has no frame, the read ends, and
    // asking does not start a bus.
    void sniFrameAbsent()
    {
        QVERIFY(!waitAny(pid(QStringLiteral("copyq"))).isEmpty());
        QElapsedTimer timer;
        timer.start();
        TrayAccessibility fresh(XConnection::instance(), QDBusConnection::sessionBus());
        const auto items = itemsOf(fresh, pid(QStringLiteral("copyq")));
        // How long it took is the benchmark's to say; here the read must end and give the item.
        qInfo("reading an item without an accessibility bus: %lld ms", timer.elapsed());
        QCOMPARE(items.size(), 1);
        QCOMPARE(trayElement(items.first().element)->kind, TrayElement::Kind::SniItem);
        QVERIFY(!items.first().position && !items.first().size);
        // The rest of the item is there, or comes once the application answers
        // (a loaded machine may keep it past the first read's budget).
        QVERIFY(VirtualSession::waitFor(
            [&] { return itemsOf(fresh, pid(QStringLiteral("copyq"))).value(0).title.has_value(); }, 5000));
        QVERIFY(
            !QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value());
    }

    void systemWideHasNothing()
    {
        const auto sys = ax->createSystemWide();
        QVERIFY(!ax->copyAttributeValue(sys, platform::Attribute::ExtrasMenuBar));
        QVERIFY(!ax->copyAttributeValue(sys, platform::Attribute::Children));
        // An application without tray items has no bar either.
        QVERIFY(!ax->copyAttributeValue(
            ax->createApplication(qint32(QCoreApplication::applicationPid())), platform::Attribute::ExtrasMenuBar));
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
        for (const QString &panelPart :
            {QStringLiteral("xfce4-panel"), QStringLiteral("tint2"), QStringLiteral("lxqt-panel")}) {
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

    // An XEmbed icon its tray keeps unmapped (Cinnamon hides nm-applet's) is
    // nowhere on screen: it stays listed without a frame, and has its frame
    // again once mapped.
    void unmappedXEmbedIcon()
    {
        const qint32 yad = pid(QStringLiteral("yad"));
        QVERIFY(waitFrame(yad));
        const QString window = QString::number(trayElement(waitAny(yad).first().element)->window);
        auto framed = [&](bool want) {
            return VirtualSession::waitFor(
                [&] {
                    const auto items = itemsOf(*ax, yad);
                    return items.size() == 1 && bool(items.first().position) == want;
                },
                5000);
        };
        auto xdotool = [&](const char *command) {
            return session.run(QStringLiteral("xdotool"), {QLatin1String(command), QStringLiteral("--sync"), window});
        };
        QCOMPARE(xdotool("windowunmap"), 0);
        QVERIFY2(framed(false), "an unmapped icon keeps its frame");
        QCOMPARE(xdotool("windowmap"), 0);
        QVERIFY2(framed(true), "a mapped icon has no frame");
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

    // Presses an item as a tile does, from a focused window of ours that then
    // closes as the popover does when it loses the focus; the menu opened, if any.
    QMenu *pressFromPopover(const platform::ElementRef &element)
    {
        QWidget popover(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        popover.resize(200, 100);
        popover.show();
        popover.activateWindow();
        VirtualSession::waitFor([&] { return popover.isActiveWindow(); }, 3000);
        if (!ax->performAction(element, platform::Action::Press)
            && !ax->performAction(element, platform::Action::ShowMenu))
            return nullptr;
        // The menu opens once its layout is in, and takes the focus from the popover.
        VirtualSession::waitFor([&] { return TrayMenu::current() || ax->sniPress()->pending() == 0; }, 5000);
        popover.hide();
        return TrayMenu::current() ? TrayMenu::current()->menu() : nullptr;
    }

    // The menu's window is shown now and stays so while a second of events goes
    // by (a menu that closes with its opener goes at once).
    static bool mapped(QWidget *w) { return w->windowHandle() && w->windowHandle()->isVisible(); }
    static bool staysMapped(QMenu *menu)
    {
        if (!VirtualSession::waitFor([&] { return menu->isVisible() && mapped(menu); }, 3000))
            return false;
        QElapsedTimer watch;
        watch.start();
        bool closed = false;
        VirtualSession::waitFor(
            [&] {
                closed = closed || !menu->isVisible() || !mapped(menu);
                return closed || watch.elapsed() >= 1000;
            },
            5000);
        return !closed && TrayMenu::current() && TrayMenu::current()->menu() == menu;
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
        // A left click on a menu-only item opens its menu, and the menu outlives the popover.
        QMenu *menu = pressFromPopover(items.first().element);
        QVERIFY(menu);
        QVERIFY(!menu->actions().isEmpty());
        QVERIFY(staysMapped(menu));
        menu->close();
    }

    // A peer with a given Title and tooltip: description and title read back, presses arrive.
    // Registered under its unique name, or under a well-known one as Qt and KDE
    // applications register, whose signals still come from the unique name.
    static void peerItem_data()
    {
        QTest::addColumn<bool>("wellKnown");
        QTest::newRow("unique name") << false;
        QTest::newRow("well-known name") << true;
    }
    void peerItem()
    {
        QFETCH(bool, wellKnown);
        QStringList arguments{QStringLiteral("--title"), QStringLiteral("WireGuard"), QStringLiteral("--tooltip"),
            QStringLiteral("Battery")};
        if (wellKnown)
            arguments << QStringLiteral("--well-known");
        QProcess *peer = peers.start(session, arguments);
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
        QProcess *peer = peers.start(session,
            {QStringLiteral("--title"), QStringLiteral("Menus"), QStringLiteral("--no-methods"),
                QStringLiteral("--menu")});
        QVERIFY(peer);
        const auto items = waitAny(qint32(peer->processId()));
        QCOMPARE(items.size(), 1);
        QMenu *menu = pressFromPopover(items.first().element);
        QVERIFY(menu);
        QCOMPARE(awaitLine(peer, QStringLiteral("menu-event 0")), QStringLiteral("menu-event 0 opened"));
        QVERIFY(staysMapped(menu));
        QStringList labels;
        QAction *open = nullptr;
        for (QAction *a : menu->actions()) {
            labels << (a->isSeparator() ? QStringLiteral("-") : a->text());
            if (a->text() == QLatin1String("Open"))
                open = a;
        }
        QCOMPARE(labels, QStringList({QStringLiteral("Open"), QStringLiteral("-"), QStringLiteral("&Quit")}));
        open->trigger();
        QCOMPARE(awaitLine(peer, QStringLiteral("menu-event")), QStringLiteral("menu-event 1 clicked"));
        menu->close();
        peer->terminate();
        peer->waitForFinished(3000);
    }

    // Hung, malformed and vanishing peers leave the good items intact.
    void hostilePeers()
    {
        QProcess *good = peers.start(session, {QStringLiteral("--title"), QStringLiteral("Good")});
        QProcess *hung = peers.start(session, {QStringLiteral("--mode"), QStringLiteral("hung")});
        QProcess *bad = peers.start(session, {QStringLiteral("--mode"), QStringLiteral("malformed")});
        QProcess *vanish = peers.start(session, {QStringLiteral("--mode"), QStringLiteral("vanish")});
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
        // The hung item is listed without properties; a press on it is sent,
        // waits for nobody, and comes to nothing once its calls time out.
        QCOMPARE(hungItems.size(), 1);
        QVERIFY(!hungItems.first().title);
        QSignalSpy settled(fresh.sniPress(), &SniPress::finished);
        timer.restart();
        QVERIFY(fresh.performAction(hungItems.first().element, platform::Action::Press));
        qInfo("pressing a hung item: %lld ms", timer.elapsed());
        QCOMPARE(fresh.sniPress()->pending(), 1);
        QVERIFY(settled.wait(SniPress::callTimeoutMs + 5000));
        QCOMPARE(settled.first().at(1).toBool(), false);
        // The vanished peer is gone, and nothing of it remains.
        QVERIFY(vanish->state() == QProcess::NotRunning || vanish->waitForFinished(3000));
        QVERIFY(VirtualSession::waitFor([&] { return itemsOf(fresh, vanishPid).isEmpty(); }, 3000));
        for (QProcess *p : {good, hung, bad}) {
            p->terminate();
            p->waitForFinished(3000);
        }
    }
};

} // namespace traytest
