#pragma once

// Checks shared by the desktop tests of the panels that each run as their own
// kind of desktop (MATE, Budgie, Cinnamon, IceWM, fluxbox, i3bar, awesome,
// xmobar with trayer): which items are listed, their frames, a cover over an
// icon as the screen shows it, and one press per protocol reaching its app.

#include "TrayChecks.h"

#include "platform/freedesktop/x11/XCoverWindow.h"
#include "platform/freedesktop/x11/XWindowServer.h"

#include <QSet>

#include <cmath>

namespace traytest {

class PanelChecks : public TrayChecks {
public:
    // Exactly the session's tray applications own items: no panel applet
    // (MATE's clock and window list are XEmbed plugs too) and no part of the panel.
    void onlyTrayApps(const QStringList &apps)
    {
        QSet<qint32> expected;
        for (const QString &app : apps)
            expected.insert(pid(app));
        QSet<qint32> owners;
        VirtualSession::waitFor(
            [&] {
                owners = ax->trayOwners();
                return owners == expected;
            },
            10000);
        QStringList names;
        for (qint32 p : std::as_const(owners))
            names << QString::number(p);
        QVERIFY2(owners == expected, qPrintable(QStringLiteral("owners: %1").arg(names.join(QLatin1Char(' ')))));
        for (const QString &app : apps) {
            const auto items = itemsOf(*ax, pid(app));
            QVERIFY2(items.size() == 1, qPrintable(app + QStringLiteral(": ") + describeItems(items)));
        }
    }

    // yad's icon: one XEmbed item whose frame is the geometry X gives its window.
    void xembedFrame()
    {
        const auto items = waitItems(pid(QStringLiteral("yad")),
            [](const QList<Found> &l) { return l.size() == 1 && l.first().position && l.first().size; });
        QCOMPARE(items.size(), 1);
        const auto *e = trayElement(items.first().element);
        QCOMPARE(e->kind, TrayElement::Kind::XEmbedItem);
        const auto expected = xwininfoFrame(session, e->window);
        QVERIFY(expected);
        QCOMPARE(platform::Rect(*items.first().position, *items.first().size), *expected);
        QVERIFY(expected->width >= 8 && expected->height >= 8);
    }

    void itemKind(const QString &app, TrayElement::Kind kind)
    {
        const auto items = waitAny(pid(app));
        QCOMPARE(items.size(), 1);
        QCOMPARE(trayElement(items.first().element)->kind, kind);
    }

    // An SNI item's frame, found by its icon's pixels where the panel gives no
    // accessibility tree: the screen shows the icon there, its drawn pixels
    // within 2 px of each edge of the frame. A picture taller than wide is drawn
    // fitted into the button's square: `tall`, its pixels lie within the frame,
    // as far from its left edge as from its right (within 2 px).
    void sniPixelFrame(const QString &app, bool tall = false) { sniPixelFrameOf(pid(app), app, tall); }
    void sniPixelFrameOf(qint32 owner, const QString &app, bool tall = false)
    {
        QElapsedTimer timer;
        timer.start();
        auto frame = waitFrame(owner, 30000);
        QVERIFY2(frame, qPrintable(app + QStringLiteral(" has no frame; ") + describeItems(itemsOf(*ax, owner))));
        qInfo("%s found at %g,%g %gx%g after %lld ms", qPrintable(app), frame->x, frame->y, frame->width, frame->height,
            timer.elapsed());
        QCOMPARE(trayElement(waitAny(owner).first().element)->kind, TrayElement::Kind::SniItem);
        // A panel may draw the icon anew a while later (Cinnamon, at its own
        // size): the frame follows, so the two agree within a few seconds.
        QString where;
        const bool agree = VirtualSession::waitFor(
            [&] {
                frame = waitFrame(owner, 1000);
                if (!frame)
                    return false;
                const auto drawn = drawnIcon(*frame);
                where = QStringLiteral("frame %1,%2 %3x%4, drawn %5,%6 %7x%8")
                            .arg(frame->x)
                            .arg(frame->y)
                            .arg(frame->width)
                            .arg(frame->height)
                            .arg(drawn.x())
                            .arg(drawn.y())
                            .arg(drawn.width())
                            .arg(drawn.height());
                if (drawn.isEmpty())
                    return false;
                const double left = drawn.left() - frame->minX(), right = frame->maxX() - (drawn.right() + 1);
                const double top = drawn.top() - frame->minY(), bottom = frame->maxY() - (drawn.bottom() + 1);
                if (tall)
                    return left >= -1 && right >= -1 && top >= -1 && bottom >= -1 && std::abs(left - right) <= 2;
                return std::abs(left) <= 2 && std::abs(top) <= 2 && std::abs(right) <= 2 && std::abs(bottom) <= 2;
            },
            15000);
        QVERIFY2(agree, qPrintable(where));
    }

    // The icon's pixels on the screen: what differs from the panel's colour
    // inside the frame, and what joins them up to 4 px around it (a neighbour
    // beyond a gap of panel colour is no part of it).
    QRect drawnIcon(const platform::Rect &frame)
    {
        const QString file = session.dir() + QStringLiteral("/sni-frame.png");
        if (!session.screenshot(file))
            return {};
        const QImage shot(file);
        if (shot.isNull())
            return {};
        const int margin = 4;
        const QRect inside(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
        const QRect around = inside.adjusted(-margin, -margin, margin, margin).intersected(shot.rect());
        QHash<QRgb, int> counts;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                if (!inside.contains(x, y))
                    ++counts[shot.pixel(x, y)];
            }
        }
        QRgb background = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(background))
                background = it.key();
        }
        auto isIcon = [&](int x, int y) {
            const QRgb p = shot.pixel(x, y);
            return std::abs(qRed(p) - qRed(background)) + std::abs(qGreen(p) - qGreen(background))
                + std::abs(qBlue(p) - qBlue(background))
                > 48;
        };
        QRect drawn;
        QSet<QPoint> seen;
        QList<QPoint> todo;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (around.contains(x, y) && isIcon(x, y))
                    todo.append(QPoint(x, y));
            }
        }
        while (!todo.isEmpty()) {
            const QPoint p = todo.takeLast();
            if (seen.contains(p))
                continue;
            seen.insert(p);
            drawn |= QRect(p, QSize(1, 1));
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint n = p + QPoint(dx, dy);
                    if (around.contains(n) && !seen.contains(n) && isIcon(n.x(), n.y()))
                        todo.append(n);
                }
            }
        }
        return drawn;
    }

    // A second item found by its pixels (one colour, as a peer draws it): its
    // frame, a cover over it, and a press at the frame's centre.
    void colourItem()
    {
        QProcess *peer = peers.start(session,
            {QStringLiteral("--title"), QStringLiteral("Coloured"), QStringLiteral("--colour"),
                QStringLiteral("c000c0")});
        QVERIFY(peer);
        const qint32 owner = qint32(peer->processId());
        sniPixelFrameOf(owner, QStringLiteral("the peer"));
        if (QTest::currentTestFailed())
            return;
        coverOverIconOf(owner, QStringLiteral("the peer"), false);
        if (QTest::currentTestFailed())
            return;
        const auto frame = waitFrame(owner);
        QVERIFY(frame);
        const auto items = waitAny(owner);
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        const QString line = awaitLine(peer, QStringLiteral("activate "));
        QCOMPARE(line,
            QStringLiteral("activate %1 %2 Coloured")
                .arg(int(frame->x + frame->width / 2))
                .arg(int(frame->y + frame->height / 2)));
        endPeer(peer);
    }

    // A press on CopyQ's item reaches it: it shows its window.
    void pressCopyq()
    {
        const qint32 copyq = pid(QStringLiteral("copyq"));
        const auto items = waitAny(copyq);
        QCOMPARE(items.size(), 1);
        XConnection *x = XConnection::instance();
        auto windowShown = [&] {
            for (xcb_window_t w : x->windowListProperty(x->root(), x->atom("_NET_CLIENT_LIST"))) {
                if (x->cardinalProperty(w, x->atom("_NET_WM_PID")) == quint32(copyq))
                    return true;
            }
            return false;
        };
        const bool before = windowShown();
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY2(VirtualSession::waitFor([&] { return windowShown() != before; }, 10000),
            "CopyQ's window did not change after the press");
    }

    // The screen once `area` shows the same pixels on two reads in a row: a
    // panel still drawing (an icon coming in, its neighbours sliding aside) gives
    // no picture to compare with. A null image when it does not settle.
    QImage settledScreen(const QString &file, const QRect &area)
    {
        QImage last, shot;
        const bool settled = VirtualSession::waitFor(
            [&] {
                if (!session.screenshot(file) || !shot.load(file))
                    return false;
                const bool same = !last.isNull() && last.copy(area) == shot.copy(area);
                last = shot;
                return same;
            },
            20000);
        return settled ? shot : QImage();
    }

    // A cover over the icon of `app`: the screen shows the cover's fill where
    // the icon was, and around it exactly what it showed before (no compositor shadow).
    void coverOverIcon(const QString &app = QStringLiteral("yad")) { coverOverIconOf(pid(app), app); }
    // `bare`: the icon leaves some of the panel bare inside its frame, which
    // tells the panel's colour there (a one-colour icon fills its frame).
    void coverOverIconOf(qint32 owner, const QString &app, bool bare = true)
    {
        const auto frame = waitFrame(owner, 30000);
        QVERIFY2(frame, qPrintable(app + QStringLiteral(" has no frame; ") + describeItems(itemsOf(*ax, owner))));
        const platform::Rect icon = *frame;
        const int margin = 6; // the ring around the cover that must not change
        const QRect ringArea(QPoint(int(icon.minX()) - margin, int(icon.minY()) - margin),
            QPoint(int(icon.maxX()) + margin - 1, int(icon.maxY()) + margin - 1));
        const QString beforeFile = session.dir() + QStringLiteral("/before-cover.png");
        const QImage before = settledScreen(beforeFile, ringArea);
        QVERIFY2(!before.isNull(), "the panel around the icon did not stay the same over two reads");

        // What the cover is to show: the panel's own pixels beside the icon,
        // carried across it, read before the cover hides them.
        const auto fill = [&] {
            XConnection *x = XConnection::instance();
            const QSize screen(x->screen()->width_in_pixels, x->screen()->height_in_pixels);
            XCoverWindow::ScreenPatch patch = XCoverWindow::patchAround(icon, screen, {});
            const auto image = x->reply<xcb_get_image_reply_t>(XCoverWindow::askPixels(x, patch), 10000);
            XCoverWindow::takePixels(patch, image.get());
            return XCoverWindow::sampleFill(patch, icon);
        }();
        QVERIFY2(fill, "the panel beside the icon could not be read");
        const int left = int(std::lround(icon.x)), top = int(std::lround(icon.y));
        const int w = std::max(1, int(std::lround(icon.width))), h = std::max(1, int(std::lround(icon.height)));
        QCOMPARE(fill->size(), qsizetype(w) * h);
        // The fill is the panel's own colour: the commonest where the icon
        // leaves it bare (not the desktop beyond the panel's edge, nor a border).
        if (bare) {
            QHash<QRgb, int> counts;
            QRgb panel = 0;
            for (int yy = top; yy < top + h; ++yy) {
                for (int xx = left; xx < left + w; ++xx) {
                    if (before.valid(xx, yy) && ++counts[before.pixel(xx, yy) & 0xffffffu] > counts.value(panel))
                        panel = before.pixel(xx, yy) & 0xffffffu;
                }
            }
            const auto near = [&](quint32 p) {
                return std::abs(qRed(p) - qRed(panel)) <= 8 && std::abs(qGreen(p) - qGreen(panel)) <= 8
                    && std::abs(qBlue(p) - qBlue(panel)) <= 8;
            };
            const auto alikeCount = std::count_if(fill->cbegin(), fill->cend(), near);
            QVERIFY2(alikeCount * 10 >= fill->size() * 9,
                qPrintable(QStringLiteral("%1 of %2 pixels of the fill are the panel's #%3")
                               .arg(alikeCount)
                               .arg(fill->size())
                               .arg(panel, 6, 16, QLatin1Char('0'))));
        }

        XWindowServer server(XConnection::instance());
        auto cover = server.createCoverWindow(traytest::coverSettingsOver(icon));
        QVERIFY(cover);
        QVERIFY(traytest::layCover(cover));

        // The compositor draws the cover in its next frame: wait until the screen shows it.
        const QString afterFile = session.dir() + QStringLiteral("/after-cover.png");
        QImage after;
        auto same = [](QRgb a, QRgb b) { return (a & 0xffffffu) == (b & 0xffffffu); };
        auto shownShare = [&] {
            int matching = 0;
            for (int yy = 0; yy < h; ++yy) {
                for (int xx = 0; xx < w; ++xx) {
                    if (after.valid(left + xx, top + yy)
                        && same(after.pixel(left + xx, top + yy), fill->at(qsizetype(yy) * w + xx)))
                        ++matching;
                }
            }
            return double(matching) / (double(w) * h);
        };
        const bool shown = VirtualSession::waitFor(
            [&] { return session.screenshot(afterFile) && after.load(afterFile) && shownShare() >= 0.99; }, 10000);
        QVERIFY2(shown,
            qPrintable(QStringLiteral("the cover's fill is not on the screen (%1 of its pixels)").arg(shownShare())));
        int changed = 0, ring = 0;
        for (int yy = int(icon.minY()) - margin; yy < int(icon.maxY()) + margin; ++yy) {
            for (int xx = int(icon.minX()) - margin; xx < int(icon.maxX()) + margin; ++xx) {
                const bool inside = xx >= icon.minX() && xx < icon.maxX() && yy >= icon.minY() && yy < icon.maxY();
                if (inside || !before.valid(xx, yy))
                    continue;
                ++ring;
                changed += same(before.pixel(xx, yy), after.pixel(xx, yy)) ? 0 : 1;
            }
        }
        QVERIFY(ring > 0);
        QVERIFY2(changed == 0,
            qPrintable(QStringLiteral("%1 of %2 pixels around the cover changed").arg(changed).arg(ring)));
        traytest::takeDown(cover);
    }

    // One cover over all the tray's icons, as the program makes it: each row
    // shows the colour that row of the tray has most, not its neighbours'
    // (fluxbox's tray has a 1-px dark border, and a dark label beside it).
    void coverOverRun()
    {
        QList<platform::Rect> frames;
        for (const QString &app : {QStringLiteral("yad"), QStringLiteral("copyq")}) {
            const auto f = waitFrame(pid(app), 30000);
            QVERIFY2(f, qPrintable(app + QStringLiteral(" has no frame; ") + describeItems(itemsOf(*ax, pid(app)))));
            frames.append(*f);
        }
        const QRect run
            = QRect(int(frames.at(0).x), int(frames.at(0).y), int(frames.at(0).width), int(frames.at(0).height))
                  .united(QRect(
                      int(frames.at(1).x), int(frames.at(1).y), int(frames.at(1).width), int(frames.at(1).height)));
        const QString beforeFile = session.dir() + QStringLiteral("/before-run.png");
        const QImage before = settledScreen(beforeFile, run);
        QVERIFY2(!before.isNull(), "the tray did not stay the same over two reads");
        QList<QRgb> rowColour;
        for (int y = run.top(); y <= run.bottom(); ++y) {
            QHash<QRgb, int> counts;
            QRgb most = 0;
            for (int x = run.left(); x <= run.right(); ++x) {
                const QRgb p = before.pixel(x, y) & 0xffffffu;
                if (++counts[p] > counts.value(most))
                    most = p;
            }
            rowColour.append(most);
        }
        XWindowServer server(XConnection::instance());
        auto cover = server.createCoverWindow(
            traytest::coverSettingsOver(platform::Rect(run.x(), run.y(), run.width(), run.height())));
        QVERIFY(cover);
        QVERIFY(traytest::layCover(cover));
        const QString afterFile = session.dir() + QStringLiteral("/after-run.png");
        QImage after;
        int wrong = 0;
        const bool shown = VirtualSession::waitFor(
            [&] {
                if (!session.screenshot(afterFile) || !after.load(afterFile))
                    return false;
                wrong = 0;
                for (int y = run.top(); y <= run.bottom(); ++y) {
                    for (int x = run.left(); x <= run.right(); ++x)
                        wrong += (after.pixel(x, y) & 0xffffffu) == rowColour.at(y - run.top()) ? 0 : 1;
                }
                return wrong == 0;
            },
            10000);
        QVERIFY2(shown,
            qPrintable(QStringLiteral("%1 of %2 pixels of the cover are not their row's tray colour")
                           .arg(wrong)
                           .arg(run.width() * run.height())));
        traytest::takeDown(cover);
    }

    // Cinnamon takes no clicks at all for a few seconds after its tray is up
    // (its start-up animation holds the input), and nothing tells when that
    // ends: the press is repeated, as a person would click again, until one
    // reaches yad. Every press that reaches it is one whole resting click.
    void pressXEmbedOnceReady()
    {
        const QString mark = session.dir() + QStringLiteral("/yad-clicked");
        QFile::remove(mark);
        const auto items = waitAny(pid(QStringLiteral("yad")));
        QVERIFY(!items.isEmpty());
        int presses = 0;
        const bool reached = VirtualSession::waitFor(
            [&] {
                if (presses >= 10)
                    return true;
                ++presses;
                if (!ax->performAction(items.first().element, platform::Action::Press))
                    return false;
                return VirtualSession::waitFor([&] { return QFile::exists(mark); }, 3000);
            },
            60000);
        qInfo("presses until one reached yad: %d", presses);
        QVERIFY(reached && QFile::exists(mark));
    }

    // Ends a peer, except under xapp-sn-watcher (Cinnamon's watcher): 2.4
    // crashes, a call through a freed object, when an item leaves while the
    // panel writes its icon's size, as it does again at each relayout, and
    // every later item of the session then finds no watcher. There a peer
    // stays until the test ends.
    void endPeer(QProcess *peer)
    {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.interface()->isServiceRegistered(QStringLiteral("org.x.StatusNotifierWatcher")))
            return;
        peer->terminate();
        QVERIFY(peer->waitForFinished(3000));
    }

    // A press on an SNI item reaches the application.
    void pressSni()
    {
        QProcess *peer = peers.start(session, {QStringLiteral("--title"), QStringLiteral("Pressed")});
        QVERIFY(peer);
        const auto items = waitAny(qint32(peer->processId()));
        QCOMPARE(items.size(), 1);
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY(awaitLine(peer, QStringLiteral("activate ")).endsWith(QLatin1String("Pressed")));
        endPeer(peer);
    }
};

} // namespace traytest
