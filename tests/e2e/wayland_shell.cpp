// The real lumarch binary in the headless Wayland session (sway and waybar):
// its icon in waybar and the popover under it on a click, closing at a click
// elsewhere; a cover over CopyQ's icon that hides it and takes its click; a
// menu-only item's menu on the overlay layer; the one-shot and timed modes.
// What the screen shows is read from grim's pictures, what the bar does with
// clicks from the session bus, never through Lumarch's own code.

#include "E2e.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <climits>
#include <optional>

using namespace e2e;

namespace {

// waybar.css's background; the bar is the top strip of the 1280x720 output.
constexpr QRgb barColour = 0x2e3440;
const QRect strip(0, 0, 1280, 34);
// Where the tiles of the popover's tray row are, from its top-left corner.
constexpr int firstTileX = 32, tileY = 78, tileStep = 42;

bool isBar(QRgb pixel) { return (pixel & 0xffffff) == barColour; }

// The bounding box of the pixels in `area` that are not the bar's colour.
std::optional<QRect> foreignBox(const QImage &screen, const QRect &area)
{
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (isBar(screen.pixel(x, y)))
                continue;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    }
    if (r < 0)
        return std::nullopt;
    return QRect(l, t, r - l + 1, b - t + 1);
}

// The icons in the bar, left to right: the boxes of foreign pixels, apart
// where at least four columns of the strip show only the bar (waybar leaves
// 8 between items; an icon's own parts lie closer).
QList<QRect> iconsIn(const QImage &screen)
{
    QList<QRect> icons;
    int start = -1, bare = 0;
    for (int x = strip.left(); x <= strip.right() + 2; ++x) {
        const bool foreign = x <= strip.right() && foreignBox(screen, QRect(x, strip.top(), 1, strip.height()));
        if (foreign) {
            if (start < 0)
                start = x;
            bare = 0;
        } else if (start >= 0 && ++bare >= 4) {
            if (const auto box = foreignBox(screen, QRect(start, strip.top(), x - start, strip.height())))
                icons.append(*box);
            start = -1;
        }
    }
    return icons;
}

// The popover on screen: the light box under the bar (the desktop behind it is
// dark), found from the column `x`; absent when none shows there.
std::optional<QRect> lightBoxUnderBar(const QImage &screen, int x)
{
    auto light = [&](int px, int py) { return qGray(screen.pixel(px, py)) > 200; };
    int top = -1;
    for (int y = strip.bottom() + 1; y < 120 && top < 0; ++y) {
        if (light(x, y))
            top = y;
    }
    if (top < 0)
        return std::nullopt;
    const int row = top + 10;
    int left = x, right = x;
    while (left > 0 && light(left - 1, row))
        --left;
    while (right < screen.width() - 1 && light(right + 1, row))
        ++right;
    int bottom = top;
    while (bottom < screen.height() - 1 && light(left + 4, bottom + 1))
        ++bottom;
    // The hairline frame around the content is a pixel outside the light box.
    return QRect(QPoint(left - 1, top - 1), QPoint(right + 1, bottom + 1));
}

// The app_ids of the windows sway shows for `pid`.
QStringList swayWindowsOf(VirtualSession &session, qint64 pid)
{
    QByteArray out;
    if (session.run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")},
            10000, &out)
        != 0)
        return {};
    QStringList found;
    QList<QJsonObject> queue{QJsonDocument::fromJson(out).object()};
    while (!queue.isEmpty()) {
        const QJsonObject node = queue.takeFirst();
        if (node.value(QLatin1String("pid")).toInteger() == pid)
            found.append(node.value(QLatin1String("app_id")).toString());
        for (const char *key : {"nodes", "floating_nodes"}) {
            for (const QJsonValue &child : node.value(QLatin1String(key)).toArray())
                queue.append(child.toObject());
        }
    }
    return found;
}

} // namespace

class WaylandShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void popoverUnderOwnIconClosesOutside();
    void coverHidesCopyqAndTakesItsClick();
    void menuOnlyItemShowsItsMenu_data();
    void menuOnlyItemShowsItsMenu();
    void selfTestAndDiagCover();
    void dumpItemsPlacesCopyqAtItsIcon();

private:
    bool startSession(VirtualSession &session, const QStringList &apps);
    std::optional<QImage> screenshot(VirtualSession &session, const QString &name);
    // Where the other application's icon and Lumarch's are in the bar while
    // both are there: learnt from a Lumarch that covers nothing, which then
    // ends. The bar adds items at its end, so the next Lumarch's icon takes
    // the same place. Absent when the bar never showed them.
    struct Icons {
        QRect other, own;
        QImage ownPixels; // Lumarch's icon as the bar drew it
    };
    std::optional<Icons> learnIcons(VirtualSession &session);
    // The bar shows `count` icons; the last picture, absent after the deadline.
    std::optional<QImage> waitForIcons(VirtualSession &session, int count, const QString &name);
    // Lumarch started, its covers laid: the bar shows one icon, ours, where it was learnt.
    bool ownIconAlone(VirtualSession &session, const Icons &icons);
    // The bus name CopyQ's item is registered under.
    QString itemServiceOf(VirtualSession &session, qint64 pid);
};

bool WaylandShellTest::startSession(VirtualSession &session, const QStringList &apps)
{
    if (!session.startWayland(apps, true)) {
        qWarning("%s", qPrintable(session.errorString()));
        return false;
    }
    removeDump(windowDumpFile);
    return true;
}

std::optional<QImage> WaylandShellTest::screenshot(VirtualSession &session, const QString &name)
{
    const QString file = session.dir() + QLatin1Char('/') + name + QStringLiteral(".png");
    QImage image;
    if (!session.screenshot(file) || !image.load(file) || image.size() != QSize(1280, 720))
        return std::nullopt;
    return image;
}

std::optional<QImage> WaylandShellTest::waitForIcons(VirtualSession &session, int count, const QString &name)
{
    std::optional<QImage> shot;
    const bool seen = VirtualSession::waitFor(
        [&] {
            shot = screenshot(session, name);
            return shot && iconsIn(*shot).size() == count;
        },
        settleTimeoutMs);
    return seen ? shot : std::nullopt;
}

std::optional<WaylandShellTest::Icons> WaylandShellTest::learnIcons(VirtualSession &session)
{
    if (!waitForIcons(session, 1, QStringLiteral("before")))
        return std::nullopt;
    if (!writeDefaults(session, QJsonObject{{QStringLiteral("hideMenuBarItems"), false}}))
        return std::nullopt;
    std::optional<Icons> icons;
    {
        Program uncovered(session, lumarchPath(), {});
        if (const auto shot = waitForIcons(session, 2, QStringLiteral("uncovered")))
            icons = Icons{iconsIn(*shot).first(), iconsIn(*shot).last(), shot->copy(iconsIn(*shot).last())};
        uncovered.stop();
    }
    if (!waitForIcons(session, 1, QStringLiteral("after"))
        || !writeDefaults(session, QJsonObject{{QStringLiteral("hideMenuBarItems"), true}}))
        return std::nullopt;
    return icons;
}

bool WaylandShellTest::ownIconAlone(VirtualSession &session, const Icons &icons)
{
    return VirtualSession::waitFor(
        [&] {
            const auto shot = screenshot(session, QStringLiteral("covered"));
            if (!shot)
                return false;
            // Ours, not the other one alone before ours came: the very pixels.
            const QList<QRect> shown = iconsIn(*shot);
            return shown.size() == 1 && shown.first() == icons.own && shot->copy(icons.own) == icons.ownPixels
                && !foreignBox(*shot, icons.other);
        },
        settleTimeoutMs);
}

QString WaylandShellTest::itemServiceOf(VirtualSession &session, qint64 pid)
{
    QDBusConnection bus = QDBusConnection::connectToBus(
        session.processEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("wlshell"));
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), bus);
    for (const QString &item : watcher.property("RegisteredStatusNotifierItems").toStringList()) {
        const QString service = item.section(QLatin1Char('/'), 0, 0);
        const QDBusReply<uint> owner = bus.interface()->servicePid(service);
        if (owner.isValid() && owner.value() == pid)
            return bus.interface()->serviceOwner(service).value();
    }
    return {};
}

void WaylandShellTest::popoverUnderOwnIconClosesOutside()
{
    VirtualSession session;
    QVERIFY(startSession(session, {QStringLiteral("copyq")}));
    const auto icons = learnIcons(session);
    QVERIFY2(icons, "CopyQ's and Lumarch's icons never showed in waybar");
    const QRect *own = &icons->own;
    Program lumarch(session, lumarchPath(), {});
    QVERIFY(lumarch.started());
    QVERIFY2(ownIconAlone(session, *icons), "Lumarch's icon did not show alone in the bar");

    // A click on the icon: the popover opens under it, on the overlay layer
    // above everything, its right edge at most at the output's.
    QVERIFY2(session.click(own->center().x(), own->center().y()), qPrintable(session.errorString()));
    std::optional<QRect> popover;
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     const auto shot = screenshot(session, QStringLiteral("popover"));
                     popover = shot ? lightBoxUnderBar(*shot, std::min(own->center().x(), 1270)) : std::nullopt;
                     return popover && popover->width() > 200 && popover->height() > 100;
                 },
                 settleTimeoutMs),
        lumarch.standardError().constData());
    // Just under the icon's frame, which the bar's tree gives a little shorter than the strip.
    QVERIFY2(popover->top() >= strip.bottom() - 4 && popover->top() <= strip.bottom() + 6,
        qPrintable(QStringLiteral("the popover's top is at %1").arg(popover->top())));
    QVERIFY(popover->right() <= 1279);
    QVERIFY2(popover->left() <= own->center().x() && own->center().x() <= popover->right() + 1,
        qPrintable(QStringLiteral("the popover spans %1..%2, the icon is at %3")
                       .arg(popover->left())
                       .arg(popover->right())
                       .arg(own->center().x())));

    // A click on the bare desktop, which moves no focus on sway, closes it.
    QVERIFY(session.click(300, 450));
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     const auto shot = screenshot(session, QStringLiteral("closed"));
                     return shot && !lightBoxUnderBar(*shot, std::min(own->center().x(), 1270));
                 },
                 settleTimeoutMs),
        "the popover stayed open after a click elsewhere");
    // It opens again on the next click, and a click on the icon closes it.
    // Each click lands 6 px from the one before: GTK takes two presses within
    // 5 px and 400 ms for a double click, on which waybar activates the item
    // once more, as it does when a user double-clicks.
    for (const bool open : {true, false}) {
        QVERIFY(session.click(own->center().x() + (open ? -6 : 6), own->center().y()));
        QVERIFY2(VirtualSession::waitFor(
                     [&] {
                         const auto shot
                             = screenshot(session, open ? QStringLiteral("again") : QStringLiteral("again-closed"));
                         return shot && lightBoxUnderBar(*shot, std::min(own->center().x(), 1270)).has_value() == open;
                     },
                     settleTimeoutMs),
            qPrintable((open ? QStringLiteral("the popover did not open again: ")
                             : QStringLiteral("a click on the icon did not close the popover: "))
                + QString::fromLocal8Bit(lumarch.standardError())));
    }
    // The popover has the keyboard while open: Escape closes it. wtype's fresh
    // keyboard may lose its first key, so a harmless one goes first. The click
    // is 6 px from the last one waybar saw (the one before went to the catcher).
    QVERIFY(session.click(own->center().x(), own->center().y()));
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     const auto shot = screenshot(session, QStringLiteral("for-escape"));
                     return shot && lightBoxUnderBar(*shot, std::min(own->center().x(), 1270));
                 },
                 settleTimeoutMs),
        "the popover did not open for Escape");
    // Painted is not yet focused on a loaded machine: the key is pressed
    // again, as a person would, until the popover goes.
    bool escaped = false;
    for (int tries = 0; tries < 5 && !escaped; ++tries) {
        QCOMPARE(session.run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Shift_L")}, 10000), 0);
        QCOMPARE(session.run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")}, 10000), 0);
        escaped = VirtualSession::waitFor(
            [&] {
                const auto shot = screenshot(session, QStringLiteral("escaped"));
                return shot && !lightBoxUnderBar(*shot, std::min(own->center().x(), 1270));
            },
            5000);
    }
    QVERIFY2(escaped, "Escape did not close the popover");
    QVERIFY2(lumarch.isRunning(), qPrintable(lumarch.howItEnded()));
    QVERIFY2(!lumarch.standardError().contains("protocol error"), lumarch.standardError().constData());
}

void WaylandShellTest::coverHidesCopyqAndTakesItsClick()
{
    VirtualSession session;
    QVERIFY(startSession(session, {QStringLiteral("copyq")}));
    const qint64 copyqPid = session.pidOf(QStringLiteral("copyq"));
    const auto icons = learnIcons(session);
    QVERIFY2(icons, "CopyQ's and Lumarch's icons never showed in waybar");
    const QRect *copyq = &icons->other, *own = &icons->own;
    const QString copyqService = itemServiceOf(session, copyqPid);
    QVERIFY(!copyqService.isEmpty());

    // What the bar asks of the items, as the bus carries it.
    QProcess monitor;
    monitor.setProcessEnvironment(session.processEnvironment());
    monitor.start(QStringLiteral("dbus-monitor"),
        {QStringLiteral("--session"), QStringLiteral("type='method_call',interface='org.kde.StatusNotifierItem'")});
    QVERIFY(monitor.waitForStarted(5000));
    QByteArray calls;
    auto activated = [&](const QString &service) {
        calls += monitor.readAllStandardOutput();
        for (const QByteArray &line : calls.split('\n')) {
            if (line.contains("member=Activate") && line.contains("destination=" + service.toUtf8() + ' '))
                return true;
        }
        return false;
    };

    Program lumarch(session, lumarchPath(), {});
    QVERIFY(lumarch.started());
    QVERIFY2(ownIconAlone(session, *icons), "the cover did not hide CopyQ's icon, or Lumarch's did not show");
    const auto shot = screenshot(session, QStringLiteral("covered"));
    QVERIFY(shot);
    // The cover is the bar's colour: the strip there is the bar and nothing else.
    for (int x = copyq->left(); x <= copyq->right(); ++x)
        QVERIFY2(isBar(shot->pixel(x, copyq->center().y())),
            qPrintable(QStringLiteral("pixel %1 is %2").arg(x).arg(shot->pixel(x, copyq->center().y()), 0, 16)));

    // A click on the covered icon, then one on ours: waybar handles them in
    // order, so once ours is activated CopyQ would have been, had its click got through.
    const QString ownService = itemServiceOf(session, lumarch.pid());
    QVERIFY(!ownService.isEmpty());
    QVERIFY(session.click(copyq->center().x(), copyq->center().y()));
    QVERIFY(session.click(own->center().x(), own->center().y()));
    QVERIFY2(VirtualSession::waitFor([&] { return activated(ownService); }, settleTimeoutMs),
        "the bar did not activate Lumarch's item");
    QVERIFY2(!activated(copyqService), calls.constData());
    QVERIFY(swayWindowsOf(session, copyqPid).isEmpty());
    monitor.kill();
    monitor.waitForFinished(5000);
}

void WaylandShellTest::menuOnlyItemShowsItsMenu_data()
{
    // nm-applet's item is ayatana's: it answers neither Activate nor
    // ContextMenu, and its menu is on dbusmenu, which Lumarch draws itself.
    // The test peer refuses Activate too, and answers for its menu's layout
    // 800 ms late, as a busy application does: the press goes on without it,
    // and the menu shows when it comes.
    QTest::addColumn<bool>("lateLayout");
    QTest::newRow("nm-applet") << false;
    QTest::newRow("a layout that comes late") << true;
}

void WaylandShellTest::menuOnlyItemShowsItsMenu()
{
    QFETCH(bool, lateLayout);
    VirtualSession session;
    QVERIFY(startSession(session, lateLayout ? QStringList() : QStringList{QStringLiteral("nm-applet")}));
    QProcess peer;
    if (lateLayout) {
        const QString path = qEnvironmentVariable("LUMARCH_SNI_PEER");
        QVERIFY2(QFileInfo(path).isExecutable(), "no StatusNotifierItem peer (LUMARCH_SNI_PEER)");
        peer.setProcessEnvironment(session.processEnvironment());
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(path,
            {QStringLiteral("--colour"), QStringLiteral("20a040"), QStringLiteral("--menu"),
                QStringLiteral("--no-methods"), QStringLiteral("--hold"), QStringLiteral("GetLayout"),
                QStringLiteral("--hold-ms"), QStringLiteral("800")});
        QVERIFY2(VirtualSession::waitFor([&] { return peer.canReadLine(); }, settleTimeoutMs)
                && peer.readLine().startsWith("ready"),
            "the test peer did not register its item");
    }
    const auto icons = learnIcons(session);
    QVERIFY2(icons, "the other item's and Lumarch's icons never showed in waybar");
    const QRect *own = &icons->own;
    Program lumarch(session, lumarchPath(), {});
    QVERIFY(lumarch.started());
    QVERIFY2(ownIconAlone(session, *icons), "the cover did not hide nm-applet's icon, or Lumarch's did not show");
    QVERIFY(session.click(own->center().x(), own->center().y()));
    std::optional<QRect> popover;
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     const auto shot = screenshot(session, QStringLiteral("popover"));
                     popover = shot ? lightBoxUnderBar(*shot, std::min(own->center().x(), 1270)) : std::nullopt;
                     return popover && popover->height() > 100;
                 },
                 settleTimeoutMs),
        "no popover showed under the icon");

    // Its one tile: the menu opens there, the popover closes.
    const QPoint tile = popover->topLeft() + QPoint(firstTileX, tileY);
    QVERIFY(session.click(tile.x(), tile.y()));
    if (lateLayout) {
        // Our layout read is out and held (the bar may read the menu too);
        // Lumarch goes on meanwhile. The peer answers by itself: an answer
        // from here would come past the call's bound on a loaded machine.
        QDBusConnection bus = QDBusConnection::connectToBus(
            session.processEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("wlshell"));
        QByteArray said;
        QVERIFY2(VirtualSession::waitFor(
                     [&] {
                         while (peer.canReadLine()) {
                             const QByteArray line = peer.readLine().trimmed();
                             said += line + '\n';
                             if (!line.startsWith("getlayout "))
                                 continue;
                             const QDBusReply<uint> caller
                                 = bus.interface()->servicePid(QString::fromUtf8(line.mid(10)));
                             if (caller.isValid() && caller.value() == lumarch.pid())
                                 return true;
                         }
                         return false;
                     },
                     settleTimeoutMs),
            said.constData());
        QVERIFY2(lumarch.isRunning(), qPrintable(lumarch.howItEnded()));
    }
    std::optional<QRect> menu;
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     const auto shot = screenshot(session, QStringLiteral("menu"));
                     if (!shot || lightBoxUnderBar(*shot, std::min(own->center().x(), 1270)))
                         return false;
                     // The menu's light box, from the tile's point on down.
                     const QRgb at = shot->pixel(tile.x() + 20, tile.y() + 8);
                     menu = qGray(at) > 200 ? std::optional<QRect>(QRect(tile, QSize(1, 1))) : std::nullopt;
                     return menu.has_value();
                 },
                 settleTimeoutMs),
        "no menu showed at the tile, or the popover stayed");
    QVERIFY2(lumarch.isRunning(), qPrintable(lumarch.howItEnded()));

    // A click elsewhere closes the menu.
    QVERIFY(session.click(300, 500));
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     const auto shot = screenshot(session, QStringLiteral("menu-closed"));
                     return shot && qGray(shot->pixel(tile.x() + 20, tile.y() + 8)) < 120;
                 },
                 settleTimeoutMs),
        "the menu stayed open after a click elsewhere");
    QVERIFY2(lumarch.isRunning(), qPrintable(lumarch.howItEnded()));
    const QByteArray err = lumarch.standardError();
    QVERIFY2(!err.contains("protocol error"), err.constData());
    // No window of ours was tiled: the menu is no toplevel.
    QVERIFY(swayWindowsOf(session, lumarch.pid()).isEmpty());
    if (lateLayout) {
        peer.terminate();
        peer.waitForFinished(5000);
    }
}

void WaylandShellTest::selfTestAndDiagCover()
{
    VirtualSession session;
    QVERIFY(startSession(session, {QStringLiteral("copyq")}));
    const auto icons = learnIcons(session);
    QVERIFY2(icons, "CopyQ's and Lumarch's icons never showed in waybar");

    Program selfTest(session, lumarchPath(), {QStringLiteral("--self-test")});
    QVERIFY(selfTest.waitForEnd(settleTimeoutMs));
    const QByteArray out = selfTest.standardOutput();
    QVERIFY2(selfTest.exitedNormally() && selfTest.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("accessibility authorized=true"), out.constData());

    Program diag(session, lumarchPath(), {QStringLiteral("--diag-cover")});
    QVERIFY(diag.waitForEnd(settleTimeoutMs));
    QVERIFY2(diag.exitedNormally() && diag.exitCode() == 0, qPrintable(diag.howItEnded()));
    const auto text = readText(windowDumpFile);
    QVERIFY(text);
    const auto windows = parseWindowDump(*text);
    QVERIFY2(windows, qPrintable(*text));
    bool bar = false, cover = false;
    for (const DumpedWindow &w : *windows) {
        bar = bar || (w.layer == 24 && w.frame == strip);
        cover = cover || (w.layer == 26 && w.frame.contains(icons->other) && !w.frame.intersects(icons->own));
    }
    QVERIFY2(bar && cover, qPrintable(*text));
}

void WaylandShellTest::dumpItemsPlacesCopyqAtItsIcon()
{
    VirtualSession session;
    QVERIFY(startSession(session, {QStringLiteral("copyq")}));
    removeDump(itemDumpFile);
    const auto shot = waitForIcons(session, 1, QStringLiteral("copyq"));
    QVERIFY2(shot, "CopyQ's icon never showed in waybar");
    const QRect icon = iconsIn(*shot).first();

    Program dump(session, lumarchPath(), {QStringLiteral("--dump-items")});
    QVERIFY(dump.waitForEnd(settleTimeoutMs));
    const QByteArray out = dump.standardOutput();
    QVERIFY2(dump.exitedNormally() && dump.exitCode() == 0, qPrintable(dump.howItEnded()));
    const auto file = readText(itemDumpFile);
    QVERIFY2(file, "no /tmp/lumarch-items.txt");
    QCOMPARE(*file, QString::fromUtf8(out.chopped(1)));
    const ItemDump parsed = parseItemDump(*file);
    QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem + QLatin1Char('\n') + *file));
    QCOMPARE(parsed.authorized, QStringLiteral("true"));

    const qint64 pid = session.pidOf(QStringLiteral("copyq"));
    const auto item
        = std::find_if(parsed.items.cbegin(), parsed.items.cend(), [pid](const DumpedItem &i) { return i.pid == pid; });
    QVERIFY2(item != parsed.items.cend(), qPrintable(*file));
    // The item's frame is waybar's slot for it: the icon's pixels lie inside it,
    // a few pixels in from its left edge, and it starts at the bar's top.
    QVERIFY2(item->pos, qPrintable(*file));
    QVERIFY2(item->pos->x() <= icon.left() && item->pos->x() >= icon.left() - 8 && item->pos->y() == strip.top(),
        qPrintable(QStringLiteral("icon at %1,%2; dump:\n%3").arg(icon.left()).arg(icon.top()).arg(*file)));
}

QTEST_MAIN(WaylandShellTest)
#include "wayland_shell.moc"
