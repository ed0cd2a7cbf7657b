// Every click on Lumarch's icon opens or closes the popover: twenty real
// clicks in a row (XTest through xdotool), each right after the last one's
// effect shows, as a quick user clicks. The icon is an XEmbed window under
// tint2 and a StatusNotifierItem button under xfce4-panel, which calls
// Activate; the button's place comes from the panel's accessibility tree.

#include "E2e.h"

#include "platform/freedesktop/TrayAccessibility.h"
#include "platform/freedesktop/x11/XConnection.h"

#include <QDBusConnection>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace e2e;

class ClicksTest : public QObject {
    Q_OBJECT

    // Whether a tooltip is on screen: the panel shows one for a button once
    // that button takes the pointer's events.
    static bool tooltipShown(XConnection *x)
    {
        xcb_connection_t *c = x->xcb();
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, x->root()), nullptr), &std::free);
        if (!tree)
            return false;
        const xcb_atom_t type = x->atom("_NET_WM_WINDOW_TYPE");
        const xcb_atom_t tooltip = x->atom("_NET_WM_WINDOW_TYPE_TOOLTIP");
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr), &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            const auto p = x->property(children[i], type, XCB_ATOM_ATOM, 16);
            if (p && p->format == 32 && p->count() > 0 && p->values32()[0] == tooltip)
                return true;
        }
        return false;
    }

    // The top-level windows on screen, larger than a tooltip, of others than `lumarch`.
    static QSet<quint32> shownWindows(e2e::Display &display, qint64 lumarch)
    {
        QSet<quint32> shown;
        for (const XWindow &w : display.windows()) {
            if (w.topLevel && w.viewable && w.pid != lumarch && w.frame.width() > 40 && w.frame.height() > 40)
                shown.insert(w.id);
        }
        return shown;
    }

    // The frame of pid's one StatusNotifier button, as the panel lays it out.
    static std::optional<QRect> sniFrame(platform::Accessibility &ax, qint32 pid)
    {
        const auto bar = ax.copyAttributeValue(ax.createApplication(pid), platform::Attribute::ExtrasMenuBar);
        if (!bar || !std::holds_alternative<platform::ElementRef>(*bar))
            return std::nullopt;
        const auto children
            = ax.copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children);
        if (!children || !std::holds_alternative<platform::ElementList>(*children))
            return std::nullopt;
        const auto &items = std::get<platform::ElementList>(*children);
        if (items.size() != 1)
            return std::nullopt;
        const auto p = ax.copyAttributeValue(items.front(), platform::Attribute::Position);
        const auto s = ax.copyAttributeValue(items.front(), platform::Attribute::Size);
        if (!p || !s || !std::holds_alternative<platform::Point>(*p) || !std::holds_alternative<platform::Size>(*s))
            return std::nullopt;
        const auto at = std::get<platform::Point>(*p);
        const auto size = std::get<platform::Size>(*s);
        if (size.width < 1 || size.height < 1)
            return std::nullopt;
        return QRect(int(at.x), int(at.y), int(size.width), int(size.height));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(lumarchPath()).isExecutable(), qPrintable(lumarchPath())); }

    void everyClickToggles_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::newRow("XEmbed icon (tint2)") << QStringLiteral("tint2");
        QTest::newRow("StatusNotifier button (xfce4-panel)") << QStringLiteral("xfce4");
    }

    void everyClickToggles()
    {
        QFETCH(QString, panel);
        const bool sni = panel == QLatin1String("xfce4");
        Scene scene;
        QVERIFY2(scene.start(panel, {QStringLiteral("yad")}, sni), qPrintable(scene.errorString()));
        std::unique_ptr<TrayAccessibility> ax;
        if (sni) {
            // XConnection opens DISPLAY once per process: this row is the only
            // one that reads through it.
            scene.session.exportEnvironment();
            ax = std::make_unique<TrayAccessibility>(XConnection::instance(), QDBusConnection::sessionBus());
        }
        Program *lumarch = scene.lumarch();
        QVERIFY(lumarch);
        QVERIFY2(waitForTrayIcon(scene.session, *scene.display, lumarch->pid(), 15000), "Lumarch showed no icon");
        auto iconFrame = [&]() -> std::optional<QRect> {
            if (!ax)
                return scene.iconFrame(lumarch->pid());
            return sniFrame(*ax, qint32(lumarch->pid()));
        };
        // tint2 lays its icons out again as each one comes: the first click
        // goes where the icon has stayed over two reads, not where it was first.
        std::optional<QRect> icon;
        if (ax)
            VirtualSession::waitFor([&] { return (icon = iconFrame()).has_value(); }, 15000);
        else
            icon = scene.waitIconFrame(lumarch->pid(), 15000);
        QVERIFY2(icon, "Lumarch's icon is not in the panel");
        // Docking moved the other icons, and a cover laid over one a moment
        // before has to leave Lumarch's icon: the first click goes once it shows.
        QVERIFY2(VirtualSession::waitFor(
                     [&] {
                         const QList<QRect> covers = framesOf(scene.display->covers(lumarch->pid()));
                         return std::none_of(
                             covers.cbegin(), covers.cend(), [&](const QRect &c) { return c.intersects(*icon); });
                     },
                     15000),
            "a cover stays over Lumarch's icon");

        if (ax) {
            // xfce4-panel drops a click on a button it made a moment ago (no
            // Activate reaches the item); its tooltip shows the button is live.
            QCOMPARE(scene.session.run(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QString::number(icon->center().x()),
                             QString::number(icon->center().y())},
                         5000),
                0);
            QVERIFY2(VirtualSession::waitFor([&] { return tooltipShown(XConnection::instance()); }, 15000),
                "the panel shows no tooltip for Lumarch's button");
        }
        int toggles = 0;
        QStringList lost;
        for (int i = 0; i < 20; ++i) {
            const bool shouldBeOpen = i % 2 == 0;
            // Where the icon is now: the panel lays its icons out again as they come.
            QVERIFY(icon = iconFrame());
            QVERIFY(click(scene.session, icon->center()));
            if (VirtualSession::waitFor(
                    [&] { return scene.display->popover(lumarch->pid()).has_value() == shouldBeOpen; }, 5000)) {
                ++toggles;
                continue;
            }
            // Where it was clicked, and where the icon is now.
            const QRect clicked = *icon;
            const auto now = iconFrame();
            lost.append(QStringLiteral("%1 at %2,%3 (icon now at %4)")
                            .arg(i + 1)
                            .arg(clicked.center().x())
                            .arg(clicked.center().y())
                            .arg(now ? QStringLiteral("%1,%2 %3x%4")
                                           .arg(now->x())
                                           .arg(now->y())
                                           .arg(now->width())
                                           .arg(now->height())
                                     : QStringLiteral("?")));
            // Back to the state the next click expects, so one lost click counts once.
            QVERIFY(click(scene.session, icon->center()));
            QVERIFY(VirtualSession::waitFor(
                [&] { return scene.display->popover(lumarch->pid()).has_value() == shouldBeOpen; }, 5000));
        }
        QVERIFY2(toggles == 20, qPrintable(QStringLiteral("clicks without effect: ") + lost.join(QLatin1String(", "))));

        // Another program's menu dismissed with Escape: the next clicks open and
        // close the popover. The window manager's menu on the desktop, and under
        // xfce4-panel the panel's own menu, from the same process as the button.
        const QList<QPoint> menuAt{QPoint(600, 400), QPoint(600, icon->center().y())};
        for (const QPoint &at : menuAt.mid(0, ax ? 2 : 1)) {
            for (int round = 0; round < 2; ++round) {
                const QSet<quint32> before = shownWindows(*scene.display, lumarch->pid());
                // A menu: a window that comes with the right click and goes with Escape.
                const auto menuShown
                    = [&] { return !(shownWindows(*scene.display, lumarch->pid()) - before).isEmpty(); };
                QCOMPARE(scene.session.run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                 QStringLiteral("click"), QStringLiteral("3")},
                             5000),
                    0);
                QVERIFY2(VirtualSession::waitFor([&] { return menuShown(); }, 5000), "no menu came up");
                QVERIFY(key(scene.session, QStringLiteral("Escape")));
                QVERIFY2(VirtualSession::waitFor([&] { return !menuShown(); }, 5000), "Escape left the menu up");
                for (const bool shouldBeOpen : {true, false}) {
                    QVERIFY(icon = iconFrame());
                    QVERIFY(click(scene.session, icon->center()));
                    QVERIFY2(
                        VirtualSession::waitFor(
                            [&] { return scene.display->popover(lumarch->pid()).has_value() == shouldBeOpen; }, 5000),
                        qPrintable(QStringLiteral("a click after a dismissed menu at %1,%2 had no effect")
                                       .arg(at.x())
                                       .arg(at.y())));
                }
            }
        }
        QVERIFY(lumarch->isRunning());
    }
};

QTEST_GUILESS_MAIN(ClicksTest)
#include "tst_clicks.moc"
