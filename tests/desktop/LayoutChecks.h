#pragma once

// Frames and covers on one panel layout (bottom, left, scale 2, several
// panels), checked against the screen: XEmbed icons against their X windows,
// StatusNotifierItems against the pixels of a one-colour icon, each item's bar
// against the dock window that holds it, and the covers against the icons.

#include "ScreenPixels.h"
#include "TrayChecks.h"

#include "MenuBarItems/MenuBarItem.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"

namespace traytest {

inline bool within(const platform::Rect &inner, const platform::Rect &outer, double slack = 0)
{
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack
        && inner.minY() >= outer.minY() - slack && inner.maxY() <= outer.maxY() + slack;
}

// The bounding box of the pixels of exactly `rgb` on the screen, as a tray frame.
inline std::optional<platform::Rect> colourFrame(const QImage &screen, QRgb rgb)
{
    const auto box = colourBox(screen, rgb);
    if (!box)
        return std::nullopt;
    return platform::Rect(box->x(), box->y(), box->width(), box->height());
}

class LayoutChecks : public TrayChecks {
public:
    // What one item should be: a peer's coloured icon, or an XEmbed window of an application.
    struct Expect {
        qint32 pid = 0;
        QRgb colour = 0; // SNI peers
        QString name; // for messages
    };
    QList<Expect> expected;

    bool startLayout(const QString &panels, const QString &layout, const QStringList &apps)
    {
        if (!session.start(panels, apps, true, layout)) {
            qWarning("%s", qPrintable(session.errorString()));
            return false;
        }
        session.exportEnvironment();
        ax = std::make_unique<TrayAccessibility>(XConnection::instance(), QDBusConnection::sessionBus());
        return XConnection::instance() != nullptr;
    }

    // A peer with a one-colour icon, expected on screen.
    bool addPeer(const QString &name, QRgb colour, const QStringList &more = {})
    {
        QStringList args{QStringLiteral("--id"), QStringLiteral("lumarch-%1").arg(name), QStringLiteral("--title"),
            name, QStringLiteral("--colour"),
            QString::number(colour & 0xffffff, 16).rightJustified(6, QLatin1Char('0'))};
        QProcess *p = peers.start(session, args + more);
        if (!p)
            return false;
        expected.append({qint32(p->processId()), colour, name});
        return true;
    }

    // Every dock window's frame, from xwininfo.
    QList<platform::Rect> docks()
    {
        QList<platform::Rect> frames;
        XConnection *x = XConnection::instance();
        const xcb_atom_t dock = x->atom("_NET_WM_WINDOW_TYPE_DOCK");
        for (xcb_window_t w : x->windowListProperty(x->root(), x->atom("_NET_CLIENT_LIST"))) {
            auto type = x->property(w, x->atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 16);
            if (!type || type->format != 32 || type->count() == 0)
                continue;
            const auto *atoms = type->values32();
            if (std::find(atoms, atoms + type->count(), dock) == atoms + type->count())
                continue;
            if (auto f = xwininfoFrame(session, w))
                frames.append(*f);
        }
        return frames;
    }

    QString lastState; // what the last look at an item found, for the failure message
    struct Seen {
        platform::Rect frame;
        std::optional<platform::Rect> bar;
        bool inRow = false;
    };
    // The item of `pid` once it has a frame and a bar, read through the seam as the enumeration reads it.
    std::optional<Seen> waitSeen(qint32 pid, int timeoutMs = 20000)
    {
        std::optional<Seen> seen;
        // Checked a few times a second, as the program reads: each read walks
        // the panel's accessibility tree, and a check on every event (every
        // reply of the last walk) kept the panel's tray busy answering.
        const auto check = [&] {
            const auto items = itemsOf(*ax, pid);
            if (items.size() != 1 || !items.first().position || !items.first().size) {
                lastState = items.size() == 1 ? QStringLiteral("listed without a frame")
                                              : QStringLiteral("%1 items listed").arg(items.size());
                return false;
            }
            lastState = QStringLiteral("frame, no bar");
            Seen s;
            s.frame = platform::Rect(*items.first().position, *items.first().size);
            const auto window = ax->copyAttributeValue(items.first().element, platform::Attribute::Window);
            if (!window || !std::holds_alternative<platform::ElementRef>(*window))
                return false;
            const auto &w = std::get<platform::ElementRef>(*window);
            const auto p = ax->copyAttributeValue(w, platform::Attribute::Position);
            const auto z = ax->copyAttributeValue(w, platform::Attribute::Size);
            if (p && z && std::holds_alternative<platform::Point>(*p) && std::holds_alternative<platform::Size>(*z))
                s.bar = platform::Rect(std::get<platform::Point>(*p), std::get<platform::Size>(*z));
            if (!s.bar)
                return false;
            s.inRow = MenuBarItemManager::inBarRow(*items.first().position, *s.bar);
            seen = s;
            return true;
        };
        QDeadlineTimer deadline(timeoutMs);
        while (!check() && !deadline.hasExpired())
            QTest::qWait(100); // the loop runs meanwhile; the condition is what ends the wait
        return seen;
    }

    // Each expected item: its frame where the screen shows its icon (within 2 px), in its bar's row,
    // its bar the dock that holds the icon; then the covers: over every icon, inside one bar each.
    void framesAndCovers()
    {
        const QList<platform::Rect> panelFrames = docks();
        QVERIFY(!panelFrames.isEmpty());
        QList<MenuBarItem> items;
        QList<platform::Rect> icons;
        // Every item placed first: a button added for a later item moves the
        // icons laid out before it, so frames are compared once all are there.
        for (const Expect &e : std::as_const(expected))
            QVERIFY2(waitSeen(e.pid), qPrintable(e.name + QStringLiteral(": no frame and bar; ") + lastState));
        for (const Expect &e : std::as_const(expected)) {
            auto seen = waitSeen(e.pid);
            QVERIFY2(seen, qPrintable(e.name + QStringLiteral(": no frame and bar; ") + lastState));
            QVERIFY2(seen->inRow, qPrintable(e.name + QStringLiteral(": not in its bar's row")));
            platform::Rect icon;
            if (e.colour) {
                const QString shot = session.dir() + QStringLiteral("/layout.png");
                QVERIFY(session.screenshot(shot));
                const auto box = colourFrame(QImage(shot).convertToFormat(QImage::Format_RGB32), e.colour);
                QVERIFY2(box, qPrintable(e.name + QStringLiteral(": its colour is nowhere on the screen")));
                icon = *box;
                const double dx = std::abs((seen->frame.minX() + seen->frame.maxX()) - (box->minX() + box->maxX())) / 2;
                const double dy = std::abs((seen->frame.minY() + seen->frame.maxY()) - (box->minY() + box->maxY())) / 2;
                qInfo("%s: frame %g,%g %gx%g, icon on screen %g,%g %gx%g, centres %g, %g apart", qPrintable(e.name),
                    seen->frame.x, seen->frame.y, seen->frame.width, seen->frame.height, box->x, box->y, box->width,
                    box->height, dx, dy);
                QVERIFY2(within(*box, seen->frame, 2), qPrintable(e.name + QStringLiteral(": icon outside the frame")));
                QVERIFY2(dx <= 2 && dy <= 2, qPrintable(e.name + QStringLiteral(": frame off the icon")));
            } else {
                const auto *te = trayElement(itemsOf(*ax, e.pid).value(0).element);
                QVERIFY(te && te->kind == TrayElement::Kind::XEmbedItem);
                auto x = xwininfoFrame(session, te->window);
                QVERIFY(x);
                // The panel may still be moving its icons: read both again until they agree, or the wait ends.
                auto agree = [&] {
                    return std::abs(x->x - seen->frame.x) <= 2 && std::abs(x->y - seen->frame.y) <= 2
                        && std::abs(x->width - seen->frame.width) <= 2 && std::abs(x->height - seen->frame.height) <= 2;
                };
                QDeadlineTimer settle(10000);
                while (!agree() && !settle.hasExpired()) {
                    QTest::qWait(100);
                    if (const auto again = waitSeen(e.pid, 2000))
                        seen = again;
                    if (const auto xAgain = xwininfoFrame(session, te->window))
                        x = xAgain;
                }
                qInfo("%s: frame %g,%g %gx%g, X window %g,%g %gx%g", qPrintable(e.name), seen->frame.x, seen->frame.y,
                    seen->frame.width, seen->frame.height, x->x, x->y, x->width, x->height);
                QVERIFY2(agree(), qPrintable(e.name));
                icon = *x;
            }
            // The bar is the dock that holds the icon.
            const auto holder = std::find_if(
                panelFrames.cbegin(), panelFrames.cend(), [&](const platform::Rect &p) { return within(icon, p, 0); });
            QVERIFY2(holder != panelFrames.cend(), qPrintable(e.name + QStringLiteral(": no dock holds the icon")));
            QCOMPARE(*seen->bar, *holder);
            MenuBarItem item;
            item.id = QString::number(e.pid) + QStringLiteral("-0");
            item.pid = e.pid;
            item.title = e.name;
            item.frame = seen->frame;
            item.bar = seen->bar;
            items.append(item);
            icons.append(icon);
        }
        const QList<platform::Rect> runs = MenuBarCover::coverRuns(items, std::nullopt, MenuBarCover::mergeGap);
        for (const platform::Rect &run : runs) {
            const bool inOneBar = std::any_of(
                panelFrames.cbegin(), panelFrames.cend(), [&](const platform::Rect &p) { return within(run, p, 0); });
            QVERIFY2(inOneBar, "a cover reaches past its bar");
        }
        for (int i = 0; i < icons.size(); ++i) {
            const bool covered = std::any_of(
                runs.cbegin(), runs.cend(), [&](const platform::Rect &r) { return within(icons[i], r, 0); });
            QVERIFY2(covered, qPrintable(expected[i].name + QStringLiteral(": not under a cover")));
        }
    }
};

} // namespace traytest
