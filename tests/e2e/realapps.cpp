// Real tray applications from Debian, one panel per run (LUMARCH_TEST_PANEL):
// each is listed under its own name in the real binary's item dump, and a
// press made as a tile makes it, from a window of ours that then closes as the
// popover does, reaches the application. What shows is read from the X tree
// with a connection of the test's own and from what the applications do, never
// from Lumarch's own answer.
//
// The test's application runs on the session's display (not offscreen), so the
// menu Lumarch shows for a menu-only indicator is a real X window.

#include "E2e.h"

#include "platform/Accessibility.h"
#include "platform/freedesktop/TrayAccessibility.h"
#include "platform/freedesktop/TrayElement.h"
#include "platform/freedesktop/sni/TrayMenu.h"
#include "platform/freedesktop/x11/XConnection.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <QtTest>

using namespace e2e;

namespace {

QString panel()
{
    const QString p = qEnvironmentVariable("LUMARCH_TEST_PANEL");
    return p.isEmpty() ? QStringLiteral("xfce4") : p;
}

// The applications of the tables below (their rows are named after them).
const QStringList tableApps
    = {QStringLiteral("transmission-gtk"), QStringLiteral("pasystray"), QStringLiteral("qlipper"),
        QStringLiteral("parcellite"), QStringLiteral("nm-applet"), QStringLiteral("redshift-gtk")};

// What the session of a run has to start: for each case named on the command
// line ("press:qlipper", "popoverTileOpensMenu") the applications it needs,
// yad for the press count and xpad for the popover's tile; every one of them
// when no case is named. ctest runs one application's cases at a time, each
// in a session of its own, so that the sessions run side by side.
QStringList sessionApps(const QStringList &arguments)
{
    QStringList apps;
    auto add = [&apps](const QStringList &more) {
        for (const QString &app : more) {
            if (!apps.contains(app))
                apps.append(app);
        }
    };
    for (const QString &argument : arguments) {
        const QString function = argument.section(QLatin1Char(':'), 0, 0);
        const QString row = argument.section(QLatin1Char(':'), 1);
        if (function == QLatin1String("oneActivatePerPress"))
            add({QStringLiteral("yad")});
        else if (function == QLatin1String("popoverTileOpensMenu"))
            add({QStringLiteral("xpad")});
        else if (function == QLatin1String("named") || function == QLatin1String("press"))
            add(tableApps.contains(row) ? QStringList{row} : tableApps);
    }
    if (apps.isEmpty()) {
        add(tableApps);
        add({QStringLiteral("yad"), QStringLiteral("xpad")});
    }
    return apps;
}

// Only the case list is asked for (-functions, -datatags): no session.
bool listsOnly(const QStringList &arguments)
{
    return arguments.contains(QLatin1String("-functions")) || arguments.contains(QLatin1String("-datatags"));
}

Scene *theScene = nullptr;

// A stand-in for one of the popover's tiles: a focused window of ours under the
// pointer, unmanaged as the popover is (override-redirect, focused by Qt
// itself); a click on it presses the item as a tile does ("AXPress", and
// "AXShowMenu" only when that failed).
class Tile : public QWidget {
public:
    Tile(platform::Accessibility &ax, platform::ElementRef element)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
        , m_ax(ax)
        , m_element(std::move(element))
    {
        resize(60, 60);
    }
    int clicks = 0;
    bool pressed = false;
    // As the popover does: it closes when something else takes the focus,
    // which for a menu of ours is only once its layout is in and it shows.
    bool hideOnDeactivate = false;

    void press()
    {
        ++clicks;
        pressed = m_ax.performAction(m_element, platform::Action::Press)
            || m_ax.performAction(m_element, platform::Action::ShowMenu);
    }

    // Watched on the window, as the popover's own: a widget stays the active
    // window while a popup of ours is open, whatever has the focus.
    void watchFocus()
    {
        connect(windowHandle(), &QWindow::activeChanged, this, [this] {
            if (hideOnDeactivate && !windowHandle()->isActive())
                hide();
        });
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            press();
    }

private:
    platform::Accessibility &m_ax;
    platform::ElementRef m_element;
};

enum class Kind { Popup, Managed, Any };

// The windows of pid on screen: override-redirect popups, windows the window
// manager frames (the child of its frame), or either.
QSet<quint32> viewableWindows(e2e::Display &display, qint64 pid, Kind kind)
{
    QSet<quint32> ids;
    for (const XWindow &w : display.windows()) {
        const bool popup = w.topLevel && w.overrideRedirect;
        if ((kind == Kind::Popup && !popup) || (kind == Kind::Managed && w.overrideRedirect)
            || (kind == Kind::Any && w.overrideRedirect && !popup))
            continue;
        // GTK keeps a 10x10 helper window mapped off screen; a menu or dialog is larger and on screen.
        if (w.viewable && w.pid == pid && w.frame.width() > 20 && w.frame.height() > 20 && w.frame.right() >= 0
            && w.frame.bottom() >= 0)
            ids.insert(w.id);
    }
    return ids;
}

QString plain(QString label) { return label.remove(QLatin1Char('&')); }

} // namespace

class RealAppsTest : public QObject {
    Q_OBJECT
    Scene &scene = *theScene;
    std::unique_ptr<TrayAccessibility> ax;
    ItemDump dump;
    QString dumpText;

    qint64 pid(const QString &app) { return scene.session.pidOf(app); }
    VirtualSession &session() { return scene.session; }

    platform::ElementRef itemOf(qint64 pid)
    {
        platform::ElementRef found;
        VirtualSession::waitFor(
            [&] {
                auto bar
                    = ax->copyAttributeValue(ax->createApplication(qint32(pid)), platform::Attribute::ExtrasMenuBar);
                if (!bar || !std::holds_alternative<platform::ElementRef>(*bar))
                    return false;
                auto children
                    = ax->copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children);
                if (!children || !std::holds_alternative<platform::ElementList>(*children)
                    || std::get<platform::ElementList>(*children).size() != 1)
                    return false;
                found = std::get<platform::ElementList>(*children).first();
                return true;
            },
            settleTimeoutMs);
        return found;
    }

    // A tile under the pointer, focused, as the popover's are when the user clicks one.
    std::unique_ptr<Tile> showTile(const platform::ElementRef &element)
    {
        auto tile = std::make_unique<Tile>(*ax, element);
        tile->move(500, 300);
        tile->show();
        tile->watchFocus();
        tile->activateWindow();
        VirtualSession::waitFor([&] { return tile->isActiveWindow(); }, 10000);
        click(scene.session, QPoint(530, 330)); // its one press comes from this click
        return tile;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(lumarchPath()).isExecutable(), qPrintable(lumarchPath()));
        QVERIFY(XConnection::instance());
        ax = std::make_unique<TrayAccessibility>(XConnection::instance(), QDBusConnection::sessionBus());
        // xpad shows its help at its first start, a while after its
        // tray item, and the window manager gives them the focus: a menu open
        // then would close, as any menu does when another window takes the focus.
        if (const qint64 xpad = pid(QStringLiteral("xpad")); xpad > 0) {
            QVERIFY2(
                VirtualSession::waitFor(
                    [&] { return viewableWindows(*scene.display, xpad, Kind::Managed).size() >= 1; }, settleTimeoutMs),
                "xpad showed no window");
        }

        removeDump(itemDumpFile);
        Program *run = scene.lumarch({QStringLiteral("--dump-items")});
        QVERIFY(run);
        QVERIFY2(run->waitForEnd(settleTimeoutMs), "--dump-items did not end");
        QVERIFY2(run->exitedNormally() && run->exitCode() == 0, qPrintable(run->howItEnded()));
        dumpText = QString::fromUtf8(run->standardOutput());
        dump = parseItemDump(dumpText.chopped(1));
        QVERIFY2(dump.problem.isEmpty(), qPrintable(dump.problem + QLatin1Char('\n') + dumpText));
    }

    // Each application under the name of the desktop entry that describes it
    // (redshift-gtk is a Python script; nm-applet's entry is a NoDisplay one
    // that adds no arguments), with one item.
    void named_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("appName");
        QTest::newRow("transmission-gtk") << QStringLiteral("transmission-gtk") << QStringLiteral("Transmission");
        QTest::newRow("pasystray") << QStringLiteral("pasystray") << QStringLiteral("PulseAudio System Tray");
        QTest::newRow("qlipper") << QStringLiteral("qlipper") << QStringLiteral("Qlipper");
        QTest::newRow("parcellite") << QStringLiteral("parcellite") << QStringLiteral("Parcellite");
        QTest::newRow("nm-applet") << QStringLiteral("nm-applet") << QStringLiteral("Network");
        QTest::newRow("redshift-gtk") << QStringLiteral("redshift-gtk") << QStringLiteral("Redshift");
    }
    void named()
    {
        QFETCH(QString, app);
        QFETCH(QString, appName);
        const qint64 p = pid(app);
        QVERIFY(p > 0);
        QList<DumpedItem> items;
        for (const DumpedItem &i : std::as_const(dump.items)) {
            if (i.pid == p)
                items.append(i);
        }
        QVERIFY2(items.size() == 1, qPrintable(app + QStringLiteral(" is not listed once:\n") + dumpText));
        QCOMPARE(items.first().appName, appName);
    }

    // A press as a tile makes it. Menu-only indicators (libayatana) answer
    // neither Activate nor ContextMenu: their menu is ours, mapped and still
    // mapped once the tile's window is gone, and the entry chosen with a real
    // click reaches the application. The others show a menu of their own.
    void press_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("entry"); // an entry of our menu to choose; empty: the app shows its own menu
        QTest::addColumn<QString>("effect"); // "window": a window of the app maps; "log:TEXT": its log shows TEXT
        QTest::newRow("transmission-gtk")
            << QStringLiteral("transmission-gtk") << QStringLiteral("Show Transmission") << QStringLiteral("window");
        QTest::newRow("pasystray") << QStringLiteral("pasystray") << QStringLiteral("About")
                                   << QStringLiteral("window");
        QTest::newRow("redshift-gtk") << QStringLiteral("redshift-gtk") << QStringLiteral("Info")
                                      << QStringLiteral("window");
        // Without NetworkManager its one enabled entry starts the connection
        // editor, which says on the applet's standard error that it cannot reach it.
        QTest::newRow("nm-applet") << QStringLiteral("nm-applet") << QStringLiteral("Edit Connections…")
                                   << QStringLiteral("log:nm-connection-editor");
        // A Qt StatusNotifierItem: Activate, and qlipper pops its history up.
        QTest::newRow("qlipper") << QStringLiteral("qlipper") << QString() << QString();
        // XEmbed (under lxqt-panel: the panel's own item standing in for the icon).
        QTest::newRow("parcellite") << QStringLiteral("parcellite") << QString() << QString();
    }
    void press()
    {
        QFETCH(QString, app);
        QFETCH(QString, entry);
        QFETCH(QString, effect);
        const qint64 p = pid(app);
        QVERIFY(p > 0);
        const platform::ElementRef element = itemOf(p);
        QVERIFY2(element, qPrintable(app + QStringLiteral(" has no item")));
        // The menu that shows: ours (a popup of this process) for an indicator, the application's own otherwise.
        const bool ours = !entry.isEmpty();
        auto menuWindows = [&] {
            return ours ? viewableWindows(*scene.display, QCoreApplication::applicationPid(), Kind::Popup)
                        : viewableWindows(*scene.display, p, Kind::Any);
        };
        const QSet<quint32> menusBefore = menuWindows();
        const QSet<quint32> windowsBefore = viewableWindows(*scene.display, p, Kind::Managed);
        const QString shot = scene.session.dir() + QStringLiteral("/press-") + app + QStringLiteral(".png");

        auto tile = showTile(element);
        tile->hideOnDeactivate = true;
        QVERIFY2(VirtualSession::waitFor([&] { return tile->clicks == 1; }, settleTimeoutMs), "the tile got no click");
        QVERIFY(tile->pressed);
        QSet<quint32> menus;
        const bool mapped = VirtualSession::waitFor(
            [&] {
                // The tile is a popup of ours too.
                menus = menuWindows() - menusBefore - QSet<quint32>{quint32(tile->winId())};
                return !menus.isEmpty();
            },
            settleTimeoutMs);
        scene.session.screenshot(shot);
        QVERIFY2(mapped, qPrintable(QStringLiteral("no menu window mapped; the screen is in ") + shot));

        if (!ours) {
            // The menu takes the keyboard a moment after it maps, and nothing
            // tells when; until then a key goes to the tile, which stays up
            // now. Escape is pressed again, as a person would, until it closes.
            // A GTK menu that did not get the keyboard on a loaded machine
            // still closes on a click elsewhere, a person's next try.
            bool closed = false;
            for (int escapes = 0; escapes < 5 && !closed; ++escapes) {
                QVERIFY(key(scene.session, QStringLiteral("Escape")));
                closed = VirtualSession::waitFor([&] { return (menuWindows() & menus).isEmpty(); }, 3000);
            }
            for (int clicks = 0; clicks < 3 && !closed; ++clicks) {
                QVERIFY(click(scene.session, QPoint(100, 450)));
                closed = VirtualSession::waitFor([&] { return (menuWindows() & menus).isEmpty(); }, 3000);
            }
            QString left;
            for (const XWindow &w : scene.display->windows()) {
                if (menus.contains(w.id) && w.viewable)
                    left += QStringLiteral(" 0x%1 \"%2\" %3%4")
                                .arg(QString::number(w.id, 16), w.name, show(QList<QRect>{w.frame}),
                                    w.overrideRedirect ? QStringLiteral(" override-redirect") : QString());
            }
            QVERIFY2(closed,
                qPrintable(QStringLiteral("its menu closed neither on Escape nor on a click elsewhere; open:") + left));
            return;
        }

        // The tile goes as our menu takes the focus, and the menu stays while a
        // second of events goes by.
        QVERIFY2(VirtualSession::waitFor([&] { return !tile->isVisible(); }, settleTimeoutMs),
            "the menu did not take the focus from the tile");
        QElapsedTimer watch;
        watch.start();
        bool closed = false;
        VirtualSession::waitFor(
            [&] {
                closed = closed || (menuWindows() & menus).isEmpty();
                return closed || watch.elapsed() >= 1000;
            },
            10000);
        QVERIFY2(!closed, "the menu closed by itself");
        QVERIFY(TrayMenu::current());
        QMenu *menu = TrayMenu::current()->menu();
        QAction *choice = nullptr;
        QStringList labels;
        for (QAction *a : menu->actions()) {
            labels << plain(a->text());
            if (plain(a->text()) == entry)
                choice = a;
        }
        QVERIFY2(choice, qPrintable(labels.join(QStringLiteral(", "))));
        QVERIFY(choice->isEnabled());
        QVERIFY(click(scene.session, menu->mapToGlobal(menu->actionGeometry(choice).center())));

        if (effect == QLatin1String("window")) {
            QVERIFY2(VirtualSession::waitFor(
                         [&] { return !(viewableWindows(*scene.display, p, Kind::Managed) - windowsBefore).isEmpty(); },
                         settleTimeoutMs),
                qPrintable(QStringLiteral("no window of %1 after choosing %2").arg(app, entry)));
        } else {
            const QString text = effect.mid(4);
            const QString log = scene.session.dir() + QLatin1Char('/') + app + QStringLiteral(".log");
            QVERIFY2(VirtualSession::waitFor(
                         [&] { return readText(log).value_or(QString()).contains(text); }, settleTimeoutMs),
                qPrintable(QStringLiteral("%1 does not show %2").arg(log, text)));
        }
        // A choice closes the menu.
        QVERIFY(VirtualSession::waitFor([&] { return (menuWindows() & menus).isEmpty(); }, settleTimeoutMs));
    }

    // One click on a tile, at most one Activate, whatever the panel makes of it:
    // lxqt-panel answers an Activate on its stand-in for an XEmbed icon with a
    // synthetic click under the pointer, which is on the tile. Counted on the bus
    // by dbus-monitor; yad's --command shows that the click reached yad.
    void oneActivatePerPress()
    {
        const qint64 yad = pid(QStringLiteral("yad"));
        QVERIFY(yad > 0);
        const platform::ElementRef element = itemOf(yad);
        QVERIFY(element);
        const auto *e = dynamic_cast<const TrayElement *>(element.get());
        QVERIFY(e);
        // Where the panel embeds the icon itself, the press is one XTest click and no Activate at all.
        const int expected = e->kind == TrayElement::Kind::SniItem ? 1 : 0;

        Program *monitor = scene.launch(QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"), QStringLiteral("type='method_call',member='Activate'")});
        QVERIFY(monitor);
        const QString self = QDBusConnection::sessionBus().baseService();
        QByteArray out;
        auto activates = [&] {
            out = monitor->standardOutput();
            int n = 0;
            for (const QByteArray &line : out.split('\n')) {
                if (line.startsWith("method call") && line.contains("member=Activate")
                    && line.contains(" sender=" + self.toUtf8() + " "))
                    ++n;
            }
            return n;
        };
        // It has become a monitor once it reports losing its own name.
        QVERIFY2(VirtualSession::waitFor(
                     [&] {
                         activates();
                         return out.contains("member=NameLost");
                     },
                     settleTimeoutMs),
            out.constData());

        const QString mark = scene.session.dir() + QStringLiteral("/yad-clicked");
        QFile::remove(mark);
        auto tile = showTile(element);
        QVERIFY2(VirtualSession::waitFor([&] { return QFileInfo::exists(mark); }, settleTimeoutMs),
            qPrintable(QStringLiteral("yad got no click; %1 Activate calls, %2 tile clicks")
                           .arg(activates())
                           .arg(tile->clicks)));
        QVERIFY(VirtualSession::waitFor([&] { return activates() >= expected; }, settleTimeoutMs));
        // The click went to yad, not to the tile: nothing pressed again.
        QCOMPARE(tile->clicks, 1);
        QCOMPARE(activates(), expected);
    }

    // As a user does it, with the real binary: the popover's tile of a
    // menu-only indicator (xpad) opens its menu at the tile; the popover goes,
    // the menu stays and takes the keyboard, and its first entry ("New") makes
    // a new pad.
    void popoverTileOpensMenu()
    {
        const qint64 xpad = pid(QStringLiteral("xpad"));
        QVERIFY(xpad > 0);
        Program *lumarch = scene.lumarch({});
        QVERIFY(lumarch);
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, lumarch->pid()), "Lumarch showed no icon");
        // Both panels draw its StatusNotifierItem themselves and do not tell
        // where: what the panel does on a click, Activate, with the pointer where it would be.
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusMessage items
            = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
                           QStringLiteral("Get"))
                << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems"));
        QString service, path = QStringLiteral("/StatusNotifierItem");
        for (const QString &item : items.arguments().value(0).value<QDBusVariant>().variant().toStringList()) {
            const QString name = item.section(QLatin1Char('/'), 0, 0);
            if (bus.interface()->servicePid(name).value() == uint(lumarch->pid())) {
                service = name;
                if (item.contains(QLatin1Char('/')))
                    path = QLatin1Char('/') + item.section(QLatin1Char('/'), 1);
            }
        }
        QVERIFY2(!service.isEmpty(), "Lumarch's item is not registered");
        const QPoint icon(1268, 12);
        QVERIFY(session().run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QString::number(icon.x()), QString::number(icon.y())})
            == 0);
        bus.asyncCall(QDBusMessage::createMethodCall(
                          service, path, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"))
            << icon.x() << icon.y());
        std::optional<XWindow> popover;
        QVERIFY2(VirtualSession::waitFor(
                     [&] { return (popover = scene.display->popover(lumarch->pid())).has_value(); }, settleTimeoutMs),
            "no popover");

        // The tile: in the topmost band of rows with xpad's yellow in the
        // popover (the tiles; its row under APPS is lower down), the run of
        // columns with the most of it (other icons have a touch of yellow).
        const QString shot = scene.session.dir() + QStringLiteral("/popover.png");
        std::optional<QPoint> tile;
        auto findTile = [&] {
            if (!scene.session.screenshot(shot))
                return false;
            const QImage screen(shot);
            const QRect area = popover->frame.intersected(screen.rect());
            auto yellow = [&](int x, int y) {
                const QRgb c = screen.pixel(x, y);
                return qRed(c) > 200 && qGreen(c) > 180 && qBlue(c) < 170;
            };
            int top = -1, bottom = -1;
            for (int y = area.top(); y <= area.bottom() && bottom < 0; ++y) {
                bool hit = false;
                for (int x = area.left(); x <= area.right() && !hit; ++x)
                    hit = yellow(x, y);
                if (hit && top < 0)
                    top = y;
                if (!hit && top >= 0)
                    bottom = y - 1;
            }
            if (top < 0 || bottom < top)
                return false;
            int best = 0, run = 0, runStart = 0, bestLeft = 0, bestRight = 0;
            for (int x = area.left(); x <= area.right() + 1; ++x) {
                int n = 0;
                for (int y = top; x <= area.right() && y <= bottom; ++y)
                    n += yellow(x, y) ? 1 : 0;
                if (n > 0) {
                    if (run == 0)
                        runStart = x;
                    run += n;
                    continue;
                }
                if (run > best) {
                    best = run;
                    bestLeft = runStart;
                    bestRight = x - 1;
                }
                run = 0;
            }
            if (best < 64)
                return false;
            tile = QPoint((bestLeft + bestRight) / 2, (top + bottom) / 2);
            return true;
        };
        QVERIFY2(VirtualSession::waitFor(findTile, settleTimeoutMs),
            qPrintable(QStringLiteral("no xpad tile in the popover: ") + shot));

        // Our menu: a popup of Lumarch's that is neither the popover nor a cover.
        auto menus = [&] {
            QList<XWindow> found;
            for (const XWindow &w : scene.display->windows()) {
                if (w.topLevel && w.viewable && w.overrideRedirect && w.pid == lumarch->pid()
                    && !w.name.startsWith(QLatin1String("Lumarch")) && w.frame.height() > 40)
                    found.append(w);
            }
            return found;
        };
        const int padsBefore = int(viewableWindows(*scene.display, xpad, Kind::Managed).size());
        QVERIFY(click(scene.session, *tile));
        QVERIFY2(VirtualSession::waitFor([&] { return !menus().isEmpty(); }, settleTimeoutMs), "no menu mapped");
        QVERIFY2(menus().first().frame.contains(*tile, false) || menus().first().frame.topLeft() == *tile
                || (menus().first().frame.topLeft() - *tile).manhattanLength() < 40,
            "the menu is not at the tile");
        QVERIFY2(VirtualSession::waitFor([&] { return !scene.display->popover(lumarch->pid()); }, settleTimeoutMs),
            "the popover stayed");
        scene.session.screenshot(scene.session.dir() + QStringLiteral("/popover-menu.png"));
        QElapsedTimer watch;
        watch.start();
        bool closed = false;
        VirtualSession::waitFor(
            [&] {
                closed = closed || menus().isEmpty();
                return closed || watch.elapsed() >= 1000;
            },
            10000);
        QVERIFY2(!closed, "the menu closed by itself");
        QVERIFY(key(scene.session, QStringLiteral("Down")));
        QVERIFY(key(scene.session, QStringLiteral("Return")));
        QVERIFY2(VirtualSession::waitFor(
                     [&] { return int(viewableWindows(*scene.display, xpad, Kind::Managed).size()) > padsBefore; },
                     settleTimeoutMs),
            "no new pad after New");
        QVERIFY(VirtualSession::waitFor([&] { return menus().isEmpty(); }, settleTimeoutMs));
        QVERIFY(lumarch->isRunning());
        lumarch->stop();
    }

    void cleanupTestCase() { TrayMenu::closeCurrent(); }
};

int main(int argc, char **argv)
{
    // The session comes first: the application opens its display.
    Scene scene;
    theScene = &scene;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!listsOnly(arguments)) {
        const bool a11y = panel() == QLatin1String("lxqt");
        if (!scene.start(panel(), sessionApps(arguments), a11y)) {
            qWarning("%s", qPrintable(scene.errorString()));
            return 1;
        }
        scene.session.exportEnvironment();
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    RealAppsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "realapps.moc"
