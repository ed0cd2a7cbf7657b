// What a cover shows on tint2: the panel's own background carried across the
// icons it hides, a gradient as a gradient and a solid colour as that colour,
// compared on the screen's pixels.

#include "TrayChecks.h"

#include "platform/freedesktop/x11/XCoverWindow.h"
#include "platform/freedesktop/x11/XWindowServer.h"

#include <QApplication>
#include <QFile>

#include <csignal>

using namespace traytest;

namespace {

const QByteArray gradientRc = R"(panel_items = FS
panel_position = top center horizontal
panel_size = 100% 28
panel_margin = 0 0
panel_padding = 2 0 2
panel_layer = top
panel_dock = 0
panel_monitor = all
strut_policy = follow_size
autohide = 0
wm_menu = 0
# Gradient 1: dark at the top, light at the foot.
gradient = vertical
start_color = #102848 100
end_color = #d8b070 100
# Background 1
rounded = 0
border_width = 0
background_color = #303030 100
border_color = #000000 0
gradient_id = 1
panel_background_id = 1
systray_padding = 2 2 4
systray_icon_size = 20
systray_sort = left2right
systray_monitor = 1
)";

int channel(quint32 p, int shift) { return int((p >> shift) & 0xffu); }
int difference(quint32 a, quint32 b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(channel(a, shift) - channel(b, shift)));
    return most;
}

} // namespace

class TestCoverFill : public QObject {
    Q_OBJECT
    // One session for the whole run: the X connection of this process is
    // the session's. Solid first, then tint2 is switched to a gradient.
    TrayChecks c;

    // The screen's pixels in a root rectangle, read by ImageMagick rather than by our own X code.
    static QHash<QPoint, quint32> pixels(VirtualSession &session, const QRect &r)
    {
        QHash<QPoint, quint32> out;
        QByteArray text;
        if (session.run(QStringLiteral("import"),
                {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                    QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                    QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("txt:-")},
                10000, &text)
            != 0)
            return out;
        static const QRegularExpression line(QStringLiteral("^(\\d+),(\\d+):.*#([0-9A-Fa-f]{6})"));
        for (const QByteArray &l : text.split('\n')) {
            const auto m = line.match(QString::fromLatin1(l));
            if (m.hasMatch())
                out.insert(QPoint(r.x() + m.captured(1).toInt(), r.y() + m.captured(2).toInt()),
                    m.captured(3).toUInt(nullptr, 16));
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(c.start(QStringLiteral("tint2"), {QStringLiteral("yad")})); }

    // A run whose line beside it goes through another icon (mate-panel packs
    // its icons edge to edge) carries the panel on, not that icon's edge: the
    // cover shows no streak of it, only the panel's colour give or take the
    // faintest step.
    void fillStopsAtAnIconBeside()
    {
        QVERIFY(XConnection::instance());
        XWindowServer server(XConnection::instance());
        std::optional<platform::Rect> icon;
        QVERIFY(VirtualSession::waitFor(
            [&] { return (icon = c.waitFrame(c.pid(QStringLiteral("yad")), 1000)).has_value(); }, 20000));
        const QRect iconRect(int(icon->x), int(icon->y), int(icon->width), int(icon->height));
        // Wide enough to lie along the bar, as a run of several icons does.
        const QRect area(iconRect.left() - 3 * iconRect.height(), iconRect.top(),
            3 * iconRect.height() + iconRect.width(), iconRect.height());
        // The first column in which yad's icon shows clearly: its soft edge
        // there (pixels a little off the panel's colour) is what must not be
        // carried across a run that ends beside it.
        int edge = -1;
        QVERIFY2(VirtualSession::waitFor(
                     [&] {
                         const auto shown = pixels(c.session, area);
                         if (shown.size() != area.width() * area.height()
                             || shown.value(QPoint(area.left(), iconRect.center().y())) != 0x303030u)
                             return false;
                         for (int x = iconRect.left(); x <= iconRect.right() && edge < 0; ++x) {
                             for (int y = area.top(); y <= area.bottom(); ++y) {
                                 if (difference(shown.value(QPoint(x, y)), 0x303030u) > 48)
                                     edge = x;
                             }
                         }
                         return edge >= 0;
                     },
                     10000),
            "yad's icon does not show beside the panel's background");
        const QRect run(area.left() + 1, area.top(), edge - area.left() - 1, area.height());

        auto cover = server.createCoverWindow(
            traytest::coverSettingsOver(platform::Rect(run.x(), run.y(), run.width(), run.height())));
        QVERIFY(cover);
        QVERIFY(traytest::layCover(cover));
        QString off;
        const bool plain = VirtualSession::waitFor(
            [&] {
                const auto after = pixels(c.session, run);
                off.clear();
                for (int y = run.top(); y <= run.bottom(); ++y) {
                    for (int x = run.left(); x <= run.right(); ++x) {
                        const quint32 p = after.value(QPoint(x, y), 0xffffffu);
                        if (difference(p, 0x303030u) > 6)
                            off += QStringLiteral(" %1,%2=%3").arg(x).arg(y).arg(p, 6, 16, QLatin1Char('0'));
                    }
                }
                return off.isEmpty();
            },
            10000);
        QVERIFY2(plain, qPrintable(QStringLiteral("the cover shows more than the panel's colour at") + off.left(600)));
    }

    void fillCarriesThePanelOn_data()
    {
        QTest::addColumn<bool>("gradient");
        QTest::newRow("solid colour") << false;
        QTest::newRow("vertical gradient") << true;
    }

    void fillCarriesThePanelOn()
    {
        QFETCH(bool, gradient);
        if (gradient) {
            QFile rc(c.session.dir() + QStringLiteral("/tint2rc"));
            QVERIFY(rc.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QVERIFY(rc.write(gradientRc) == gradientRc.size());
            rc.close();
            // tint2 reads its configuration again on SIGUSR1.
            QVERIFY(c.pid(QStringLiteral("tint2-panel")) > 0);
            QCOMPARE(::kill(c.pid(QStringLiteral("tint2-panel")), SIGUSR1), 0);
            QVERIFY2(VirtualSession::waitFor(
                         [&] {
                             const auto column = pixels(c.session, QRect(3, 1, 1, 26));
                             return column.size() == 26
                                 && difference(column.value(QPoint(3, 1)), column.value(QPoint(3, 26))) > 100;
                         },
                         20000),
                "tint2 shows no gradient");
        }
        QVERIFY(XConnection::instance());
        XWindowServer server(XConnection::instance());

        // yad's icon, once tint2 has embedded it (again) and drawn it.
        std::optional<platform::Rect> icon;
        QVERIFY(VirtualSession::waitFor(
            [&] { return (icon = c.waitFrame(c.pid(QStringLiteral("yad")), 1000)).has_value(); }, 20000));
        const QRect run(int(icon->x), int(icon->y), int(icon->width), int(icon->height));
        const QRect around = run.adjusted(-1, 0, 1, 0);
        QHash<QPoint, quint32> before;
        // The icon shows: its pixels are not the background beside it, so the
        // comparison below can tell a cover that carries the panel on.
        auto matchesSides = [&](const QHash<QPoint, quint32> &screen, int tolerance) {
            for (int y = run.top(); y <= run.bottom(); ++y) {
                const quint32 side = before.value(QPoint(around.left(), y));
                for (int x = run.left(); x <= run.right(); ++x) {
                    if (!screen.contains(QPoint(x, y)) || difference(screen.value(QPoint(x, y)), side) > tolerance)
                        return false;
                }
            }
            return true;
        };
        QVERIFY(VirtualSession::waitFor(
            [&] {
                before = pixels(c.session, around);
                return before.size() == around.width() * around.height() && !matchesSides(before, 8);
            },
            10000));
        if (gradient)
            QVERIFY(difference(before.value(QPoint(around.left(), run.top())),
                        before.value(QPoint(around.left(), run.bottom())))
                > 20);
        else
            QCOMPARE(before.value(QPoint(around.left(), run.top())), 0x303030u);

        auto cover = server.createCoverWindow(
            traytest::coverSettingsOver(platform::Rect(run.x(), run.y(), run.width(), run.height())));
        QVERIFY(cover);
        QVERIFY(traytest::layCover(cover));

        // Every row of the cover has the panel's colour of that row beside it:
        // the gradient goes on, a solid panel stays exactly solid.
        QHash<QPoint, quint32> after;
        const bool carried = VirtualSession::waitFor(
            [&] {
                after = pixels(c.session, run);
                return matchesSides(after, gradient ? 6 : 0);
            },
            10000);
        if (!carried)
            c.session.screenshot(QStringLiteral("/tmp/coverfill-failed.png"));
        QVERIFY2(carried, "the cover does not carry the panel's background on");
    }
};

QTEST_MAIN(TestCoverFill)
#include "tst_coverfill.moc"
