#pragma once

// Checks shared by the desktop tests of the panels that each run as their own
// kind of desktop (MATE, Budgie, Cinnamon, IceWM, fluxbox, i3bar, awesome,
// xmobar with trayer): which items are listed, their frames, a cover over an
// icon as the screen shows it, and one press per protocol reaching its app.

#include "TrayChecks.h"

#include "platform/freedesktop/x11/XCoverWindow.h"
#include "platform/freedesktop/x11/XWindowServer.h"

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
        for (const QString &app : apps)
            QCOMPARE(itemsOf(*ax, pid(app)).size(), 1);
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

    // A cover over yad's icon: the screen shows the cover's fill where the icon
    // was, and around it exactly what it showed before (no compositor shadow).
    void coverOverIcon()
    {
        const auto items = waitItems(pid(QStringLiteral("yad")),
            [](const QList<Found> &l) { return l.size() == 1 && l.first().position && l.first().size; });
        QCOMPARE(items.size(), 1);
        const platform::Rect icon(*items.first().position, *items.first().size);
        const QString beforeFile = session.dir() + QStringLiteral("/before-cover.png");
        QVERIFY(session.screenshot(beforeFile));
        const QImage before(beforeFile);
        QVERIFY(!before.isNull());

        XWindowServer server(XConnection::instance());
        const double screenHeight = XConnection::instance()->screen()->height_in_pixels;
        platform::CoverWindowSettings s;
        s.contentRect = platform::Rect(icon.x, screenHeight - (icon.y + icon.height), icon.width, icon.height);
        s.effectFrame = platform::Rect(0, 0, icon.width, icon.height);
        auto cover = server.createCoverWindow(s);
        QVERIFY(cover);
        cover->orderFrontRegardless();
        const auto *x = static_cast<const XCoverWindow *>(cover.get());
        const QRgb fill = QRgb(x->colour()) & 0xffffffu;

        // The compositor draws the cover in its next frame: wait until the screen shows it.
        const QString afterFile = session.dir() + QStringLiteral("/after-cover.png");
        QImage after;
        auto same = [](QRgb a, QRgb b) { return (a & 0xffffffu) == (b & 0xffffffu); };
        const bool shown = VirtualSession::waitFor(
            [&] {
                if (!session.screenshot(afterFile) || !after.load(afterFile))
                    return false;
                return colourShare(after, icon, [&](QRgb c) { return same(c, fill); }) >= 0.99;
            },
            10000);
        QVERIFY2(shown, qPrintable(QStringLiteral("the cover's fill #%1 is not on the screen").arg(fill, 6, 16)));
        int changed = 0, ring = 0;
        const int margin = 6;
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
        cover->orderOut();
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

    // A press on an SNI item reaches the application.
    void pressSni()
    {
        QProcess *peer = peers.start(session, {QStringLiteral("--title"), QStringLiteral("Pressed")});
        QVERIFY(peer);
        const auto items = waitAny(qint32(peer->processId()));
        QCOMPARE(items.size(), 1);
        QVERIFY(ax->performAction(items.first().element, platform::Action::Press));
        QVERIFY(awaitLine(peer, QStringLiteral("activate ")).endsWith(QLatin1String("Pressed")));
        peer->terminate();
        QVERIFY(peer->waitForFinished(3000));
    }
};

} // namespace traytest
