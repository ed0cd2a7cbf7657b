// The real binary on the panel layouts people have (bottom, vertical, scale 2,
// two panels of two programs): the positions --dump-items gives against where
// the screen shows each icon, and the covers --diag-cover lays against the
// panels and the icons.

#include "E2e.h"
#include "ScreenPixels.h"

#include <QImage>
#include <QtTest>

using namespace e2e;

namespace {

constexpr int modeTimeoutMs = 30000;
constexpr int slack = 2; // pixels


bool inside(const QRect &inner, const QRect &outer, int by = 0)
{
    return outer.adjusted(-by, -by, by, by).contains(inner);
}

bool near(const QPoint &a, const QPoint &b)
{
    return std::abs(a.x() - b.x()) <= slack && std::abs(a.y() - b.y()) <= slack;
}

QString show(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

class LayoutsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(lumarchPath()).isExecutable(), qPrintable(lumarchPath()));
        QVERIFY2(QFileInfo(sniPeerPath()).isExecutable(), "no StatusNotifierItem peer (LUMARCH_SNI_PEER)");
    }

    void init()
    {
        removeDump(itemDumpFile);
        removeDump(windowDumpFile);
    }

    void dumpsMatchTheScreen_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QStringList>("xembedApps"); // placed by their X windows
        QTest::addColumn<QStringList>("colours"); // StatusNotifierItem peers, placed by their pixels

        QTest::newRow("xfce4-panel at the bottom")
            << QStringLiteral("xfce4") << QStringLiteral("bottom") << QStringList{"yad"} << QStringList{};
        QTest::newRow("tint2 down the left edge")
            << QStringLiteral("tint2") << QStringLiteral("left") << QStringList{"yad"} << QStringList{};
        QTest::newRow("lxqt-panel at scale 2")
            << QStringLiteral("lxqt") << QStringLiteral("scale2") << QStringList{} << QStringList{"e61414", "1428e6"};
        QTest::newRow("lxqt-panel on top, tint2 at the foot")
            << QStringLiteral("tint2+lxqt") << QStringLiteral("split") << QStringList{"yad"} << QStringList{"e61414"};
        // No accessibility tree: the items are found by their icons' pixels, after the dump's first read.
        QTest::newRow("mate-panel, items found by their pixels")
            << QStringLiteral("mate") << QString() << QStringList{"yad"} << QStringList{"e61414", "1428e6"};
    }

    void dumpsMatchTheScreen()
    {
        QFETCH(QString, panel);
        QFETCH(QString, layout);
        QFETCH(QStringList, xembedApps);
        QFETCH(QStringList, colours);

        Scene scene;
        QVERIFY2(scene.start(panel, xembedApps, true, layout), qPrintable(scene.errorString()));

        struct Icon {
            QString name;
            qint64 pid = 0;
            QRect frame; // on screen
            bool xembed = false;
        };
        QList<Icon> icons;
        for (const QString &app : xembedApps) {
            const qint64 pid = scene.session.pidOf(app);
            const auto frame = scene.waitIconFrame(pid);
            QVERIFY2(frame, qPrintable(app + QStringLiteral(" shows no XEmbed icon")));
            icons.append({app, pid, *frame, true});
        }
        for (const QString &colour : colours) {
            Program *peer = scene.launch(sniPeerPath(),
                {QStringLiteral("--id"), QStringLiteral("lumarch-") + colour, QStringLiteral("--title"), colour,
                    QStringLiteral("--colour"), colour});
            QVERIFY(peer);
            icons.append({colour, peer->pid(), {}, false});
        }
        // The StatusNotifierItems once the panel draws their colours where they stay.
        const QString shot = scene.session.dir() + QStringLiteral("/layouts.png");
        auto placeByPixels = [&] {
            if (!scene.session.screenshot(shot))
                return false;
            const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
            bool all = true;
            for (Icon &icon : icons) {
                if (icon.xembed)
                    continue;
                const auto box = colourBox(screen, QRgb(icon.name.toUInt(nullptr, 16)));
                all = all && box && *box == icon.frame;
                if (box)
                    icon.frame = *box;
            }
            return all;
        };
        QVERIFY2(colours.isEmpty() || VirtualSession::waitFor(placeByPixels, settleTimeoutMs),
            "a StatusNotifierItem's colour is not steadily on the screen");

        const QList<XWindow> docks = [&] {
            QList<XWindow> found;
            for (const XWindow &w : scene.display->windows()) {
                if (w.topLevel && w.viewable && !w.overrideRedirect
                    && std::any_of(
                        icons.cbegin(), icons.cend(), [&](const Icon &i) { return inside(i.frame, w.frame); }))
                    found.append(w);
            }
            return found;
        }();

        // --dump-items: every icon listed with its position on the screen.
        Program *dump = scene.lumarch({QStringLiteral("--dump-items")});
        QVERIFY(dump && dump->waitForEnd(modeTimeoutMs) && dump->exitedNormally());
        const auto text = readText(itemDumpFile);
        QVERIFY2(text, "no item dump");
        const ItemDump items = parseItemDump(*text);
        QVERIFY2(items.problem.isEmpty(), qPrintable(items.problem + QLatin1Char('\n') + *text));
        for (const Icon &icon : std::as_const(icons)) {
            const auto item = std::find_if(
                items.items.cbegin(), items.items.cend(), [&](const DumpedItem &i) { return i.pid == icon.pid; });
            QVERIFY2(item != items.items.cend(), qPrintable(icon.name + QStringLiteral(" is not listed:\n") + *text));
            QVERIFY2(item->pos, qPrintable(icon.name + QStringLiteral(" has no position:\n") + *text));
            qInfo("%s: pos %d,%d, on screen %s", qPrintable(icon.name), item->pos->x(), item->pos->y(),
                qPrintable(show(icon.frame)));
            // An XEmbed icon's window is its frame; a panel's button holds the drawn icon with some padding.
            if (icon.xembed)
                QVERIFY2(near(*item->pos, icon.frame.topLeft()), qPrintable(icon.name));
            else
                QVERIFY2(item->pos->x() <= icon.frame.x() + slack && item->pos->y() <= icon.frame.y() + slack,
                    qPrintable(icon.name + QStringLiteral(": position past the icon")));
        }

        // --diag-cover. Lumarch's own icon joins the panel and the others move over for it, so the icons are
        // read again once the covers are up: XEmbed icons from their windows, StatusNotifierItems by their
        // colours being gone from the screen.
        Program *cover = scene.lumarch({QStringLiteral("--diag-cover")});
        QVERIFY(cover);
        QVERIFY2(
            VirtualSession::waitFor([&] { return !scene.display->covers(cover->pid()).isEmpty(); }, settleTimeoutMs),
            "no cover window on screen");
        // The covers on screen follow the icons once the panel has made room for Lumarch's own.
        // Read while the run lasts: it ends at its dump, and its covers go with it.
        QString seen;
        bool over = false;
        VirtualSession::waitFor(
            [&] {
                if (!cover->isRunning())
                    return true;
                const QList<XWindow> shown = scene.display->covers(cover->pid());
                seen = QStringLiteral("covers");
                for (const XWindow &c : shown)
                    seen += QLatin1Char(' ') + show(c.frame);
                bool all = true;
                for (Icon &icon : icons) {
                    if (!icon.xembed)
                        continue;
                    const auto frame = scene.iconFrame(icon.pid);
                    seen += QStringLiteral("; %1 at %2").arg(icon.name, frame ? show(*frame) : QStringLiteral("?"));
                    if (!frame) {
                        all = false;
                        continue;
                    }
                    icon.frame = *frame;
                    all = all && std::any_of(shown.cbegin(), shown.cend(), [&](const XWindow &c) {
                        return inside(*frame, c.frame);
                    });
                }
                over = all;
                return all;
            },
            settleTimeoutMs);
        QVERIFY2(over,
            qPrintable(QStringLiteral("the covers on screen never lay over the XEmbed icons while --diag-cover ran "
                                      "(last seen: %1)")
                           .arg(seen)));
        const bool sniHidden = VirtualSession::waitFor(
            [&] {
                if (!scene.session.screenshot(shot))
                    return false;
                const QImage screen = QImage(shot).convertToFormat(QImage::Format_RGB32);
                return std::none_of(icons.cbegin(), icons.cend(),
                    [&](const Icon &i) { return !i.xembed && colourBox(screen, QRgb(i.name.toUInt(nullptr, 16))); });
            },
            settleTimeoutMs);
        QVERIFY2(sniHidden, "a StatusNotifierItem's colour still shows with the covers up");
        // The dump is written as the run ends; the XEmbed icons are read until then, and the last reading
        // with Lumarch's own icon still in the panel is the layout its covers were laid on.
        const bool ended = VirtualSession::waitFor(
            [&] {
                if (!cover->isRunning())
                    return true;
                QHash<qint64, QRect> now;
                for (const Icon &icon : std::as_const(icons)) {
                    if (const auto frame = icon.xembed ? scene.iconFrame(icon.pid) : std::nullopt)
                        now.insert(icon.pid, *frame);
                }
                if (!trayIconOwners(scene.session, *scene.display).contains(cover->pid()))
                    return false;
                for (Icon &icon : icons) {
                    if (now.contains(icon.pid))
                        icon.frame = now.value(icon.pid);
                }
                return false;
            },
            modeTimeoutMs);
        QVERIFY2(ended && cover->exitedNormally(), "--diag-cover did not end by itself");

        const auto dumped = readText(windowDumpFile).value_or(QStringLiteral("unreadable"));
        const auto windows = parseWindowDump(dumped);
        QVERIFY2(windows, "the window dump has lines of another shape");
        QList<QRect> bars, covers;
        for (const DumpedWindow &w : *windows) {
            if (w.layer == 24)
                bars.append(w.frame);
            else if (w.layer == 26)
                covers.append(w.frame);
        }
        QVERIFY2(!covers.isEmpty(), "no cover window");
        for (const QRect &c : std::as_const(covers)) {
            qInfo("cover %s", qPrintable(show(c)));
            QVERIFY2(std::any_of(bars.cbegin(), bars.cend(), [&](const QRect &b) { return inside(c, b); }),
                qPrintable(QStringLiteral("cover %1 reaches past every panel:\n").arg(show(c)) + dumped));
            QVERIFY2(std::any_of(docks.cbegin(), docks.cend(), [&](const XWindow &d) { return inside(c, d.frame); }),
                qPrintable(QStringLiteral("cover %1 lies outside the panels on screen").arg(show(c))));
            // Over an XEmbed icon, or in the row of the panel whose StatusNotifierItems it hid.
            const bool overIcon = std::any_of(icons.cbegin(), icons.cend(), [&](const Icon &i) {
                if (i.xembed)
                    return c.intersects(i.frame);
                return std::any_of(docks.cbegin(), docks.cend(), [&](const XWindow &d) {
                    return inside(c, d.frame) && inside(i.frame, d.frame) && c.top() <= i.frame.bottom()
                        && i.frame.top() <= c.bottom();
                });
            });
            QVERIFY2(overIcon, qPrintable(QStringLiteral("cover %1 lies over no tray icon").arg(show(c))));
        }
        for (const Icon &icon : std::as_const(icons)) {
            if (!icon.xembed)
                continue;
            // Alone in its panel, its cover is its window, to the pixel within the slack;
            // beside other icons, one cover takes the whole run.
            const bool alone = std::none_of(icons.cbegin(), icons.cend(), [&](const Icon &other) {
                return other.name != icon.name && std::any_of(docks.cbegin(), docks.cend(), [&](const XWindow &d) {
                    return inside(icon.frame, d.frame) && inside(other.frame, d.frame);
                });
            });
            const bool covered = std::any_of(covers.cbegin(), covers.cend(), [&](const QRect &c) {
                return inside(icon.frame, c, slack) && (!alone || inside(c, icon.frame, slack));
            });
            QVERIFY2(covered,
                qPrintable(icon.name + QStringLiteral(" at ") + show(icon.frame)
                    + (alone ? QStringLiteral(" is not under a cover of its size:\n")
                             : QStringLiteral(" is under no cover:\n"))
                    + dumped));
        }
    }
};

QTEST_MAIN(LayoutsTest)
#include "tst_layouts.moc"
