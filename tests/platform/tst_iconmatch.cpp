// Finding tray icons in a panel's pixels: one clear place is taken, anything
// less certain (the icon twice, twins, a faint icon, no icon) is no place.

#include "platform/freedesktop/PixelFrames.h"
#include "platform/freedesktop/x11/IconMatch.h"

#include <QPainter>
#include <QtTest>

namespace {

// Also used as an icon's colour in one row, where icon and background must be the same.
const QColor panelColour(0xf0, 0xf0, 0xf0);

// An icon with shapes and edges, as applications draw them, at 48 px.
QImage scissors()
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before painting. Transparent
    // pixels let the panel's colour show around the shapes.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x40, 0x20), 3));
    p.setBrush(QColor(0x50, 0xc0, 0x80));
    // Circles at the top and blades below make the picture differ from its upside-down copy, which
    // find_data() uses as a second icon of the same colours.
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.drawEllipse(QRectF(27, 3, 18, 18));
    p.setBrush(QColor(0xe0, 0xe0, 0xe0));
    p.drawPolygon(QPolygonF({QPointF(12, 22), QPointF(30, 45), QPointF(22, 45)}));
    p.drawPolygon(QPolygonF({QPointF(36, 22), QPointF(18, 45), QPointF(26, 45)}));
    return image;
}

// A light icon, as qlipper's clipboard is: white paper on a pale board with
// a thin yellow rim, hardly darker than a light panel.
QImage clipboard()
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xf0, 0xc8, 0x30), 2));
    p.setBrush(QColor(0xfa, 0xfa, 0xfa));
    p.drawRoundedRect(QRectF(6, 5, 30, 38), 3, 3);
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 1));
    p.setBrush(QColor(0xff, 0xff, 0xff));
    p.drawPolygon(QPolygonF({QPointF(18, 14), QPointF(40, 16), QPointF(38, 44), QPointF(16, 42)}));
    p.setBrush(QColor(0xb0, 0xb0, 0xb0));
    p.drawRoundedRect(QRectF(15, 2, 12, 5), 2, 2);
    return image;
}

// A flat, opaque icon without inner edges, the hard case for telling a whole icon from a part of
// it.
QImage square(QColor colour)
{
    QImage image(22, 22, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// The item's renderings as the program makes them: every size from 12 to 24.
IconMatch::Renderings renderings(const QImage &icon)
{
    IconMatch::Renderings r;
    const QIcon qicon(QPixmap::fromImage(icon));
    for (int s = IconMatch::minSize; s <= 24; ++s)
        r.append(IconMatch::rendering(qicon, s));
    return r;
}

// A picture taller than wide, as lxqt-panel makes for an XEmbed icon it shows
// as an item of its own (92×128, the icon's window and the space below it).
QImage tallPicture()
{
    QImage image = scissors().scaled(36, 36);
    QImage tall(36, 50, QImage::Format_ARGB32_Premultiplied);
    tall.fill(Qt::transparent);
    QPainter p(&tall);
    p.drawImage(0, 0, image);
    p.fillRect(QRect(4, 38, 28, 10), QColor(0x30, 0x30, 0xa0));
    return tall;
}

// A 300×24 panel with `icons` drawn at their rectangles, scaled as a panel does
// (and, for an icon that is not square, fitted and centred as a Qt button does).
QImage panel(const QList<std::pair<QImage, QRect>> &icons)
{
    QImage image(300, 24, QImage::Format_RGB32);
    image.fill(panelColour);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const auto &[icon, at] : icons) {
        if (icon.width() == icon.height())
            p.drawImage(at, icon);
        else
            QIcon(QPixmap::fromImage(icon)).paint(&p, at);
    }
    return image;
}

} // namespace

class TestIconMatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void find_data()
    {
        QTest::addColumn<QImage>("screen");
        QTest::addColumn<QList<QImage>>("icons"); // each item's icon
        QTest::addColumn<QList<QRect>>("expected"); // an empty rect: no place

        const QImage a = scissors();
        const QImage b = a.mirrored(false, true); // the same colours, upside down
        const QImage magenta = square(QColor(0xc0, 0x00, 0xc0));
        QTest::newRow("one icon, scaled by the panel")
            << panel({{a, QRect(120, 2, 20, 20)}}) << QList<QImage>{a} << QList<QRect>{QRect(120, 2, 20, 20)};
        QTest::newRow("two items side by side")
            << panel({{a, QRect(120, 2, 20, 20)}, {b, QRect(144, 2, 20, 20)}}) << QList<QImage>{a, b}
            << QList<QRect>{QRect(120, 2, 20, 20), QRect(144, 2, 20, 20)};
        QTest::newRow("drawn at the panel's full thickness")
            << panel({{a, QRect(10, 0, 24, 24)}}) << QList<QImage>{a} << QList<QRect>{QRect(10, 0, 24, 24)};
        QTest::newRow("a plain square: its whole size, not a part of it") << panel(
            {{magenta, QRect(200, 1, 22, 22)}}) << QList<QImage>{magenta} << QList<QRect>{QRect(200, 1, 22, 22)};
        QTest::newRow("shown twice (a window list too): no place")
            << panel({{a, QRect(20, 2, 20, 20)}, {a, QRect(200, 2, 20, 20)}}) << QList<QImage>{a}
            << QList<QRect>{QRect()};
        QTest::newRow("twins: neither") << panel({{a, QRect(120, 2, 20, 20)}}) << QList<QImage>{a, a}
                                        << QList<QRect>{QRect(), QRect()};
        QTest::newRow("not drawn") << panel({{b, QRect(120, 2, 20, 20)}}) << QList<QImage>{magenta}
                                   << QList<QRect>{QRect()};
        // Drawn from the item's own 22-px pixmap, unscaled, as mate-panel does.
        const QImage light = clipboard().scaled(22, 22, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QTest::newRow("a light icon on a light panel")
            << panel({{light, QRect(120, 1, 22, 22)}}) << QList<QImage>{clipboard()}
            << QList<QRect>{QRect(120, 1, 22, 22)};
        QTest::newRow("a picture taller than wide, centred in its square")
            << panel({{tallPicture(), QRect(120, 2, 20, 20)}}) << QList<QImage>{tallPicture()}
            << QList<QRect>{QRect(120, 2, 20, 20)};
        QTest::newRow("an icon in the panel's own colour")
            << panel({}) << QList<QImage>{square(panelColour)} << QList<QRect>{QRect()};
        QTest::newRow("no icon at all") << panel({{a, QRect(120, 2, 20, 20)}}) << QList<QImage>{QImage()}
                                        << QList<QRect>{QRect()};
    }

    void find()
    {
        QFETCH(QImage, screen);
        QFETCH(QList<QImage>, icons);
        QFETCH(QList<QRect>, expected);
        QList<IconMatch::Renderings> items;
        // An item without an icon still gets an empty list, because results are matched to items
        // by index; leaving it out would shift the ones after it.
        for (const QImage &icon : icons)
            items.append(icon.isNull() ? IconMatch::Renderings{} : renderings(icon));
        // The panel lies at 1000,776 on the screen: frames are in screen pixels.
        const QPoint origin(1000, 776);
        const auto found = IconMatch::find({{screen, origin}}, items);
        // This also guards the loop, which uses the same index in both lists.
        QCOMPARE(found.size(), expected.size());
        for (qsizetype i = 0; i < found.size(); ++i) {
            if (expected.at(i).isNull()) {
                QVERIFY2(!found.at(i),
                    qPrintable(QStringLiteral("item %1 placed at %2,%3")
                                   .arg(i)
                                   .arg(found.at(i)->frame.x())
                                   .arg(found.at(i)->frame.y())));
                continue;
            }
            QVERIFY2(found.at(i), qPrintable(QStringLiteral("item %1 not found").arg(i)));
            // A rectangle at 120,2 on the panel becomes 1120,778 on the screen.
            const QRect want = expected.at(i).translated(origin), got = found.at(i)->frame;
            // Each edge may be off by one pixel, since scaling blurs the borders. For a wanted
            // left of 1120 and right of 1139, the width found may lie between 18 and 22.
            QVERIFY2(std::abs(got.left() - want.left()) <= 1 && std::abs(got.top() - want.top()) <= 1
                    && std::abs(got.right() - want.right()) <= 1 && std::abs(got.bottom() - want.bottom()) <= 1,
                qPrintable(QStringLiteral("item %1 at %2,%3 %4x%5")
                               .arg(i)
                               .arg(got.x())
                               .arg(got.y())
                               .arg(got.width())
                               .arg(got.height())));
            // Only one region was passed in, so a match can only name index 0.
            QCOMPARE(found.at(i)->region, 0);
        }
    }

    // A panel that changed in part: the places the change does not reach score
    // as before, and a search within the changed area finds the rest, so the
    // two together are what a whole search of the new pixels finds.
    void changedInPart_data()
    {
        QTest::addColumn<QImage>("before");
        QTest::addColumn<QImage>("after");
        QTest::addColumn<QRect>("changed");

        const QImage a = scissors(), b = a.mirrored(false, true);
        const QImage one = panel({{a, QRect(120, 2, 20, 20)}});
        QImage corner = one;
        corner.setPixel(299, 23, qRgb(0, 0, 0));
        // Right of and below the top left corner of the place the icon is found at, and at that corner.
        QImage inside = one, first = one;
        inside.setPixel(136, 18, qRgb(0, 0, 0));
        first.setPixel(121, 3, qRgb(0, 0, 0));
        QTest::newRow("nothing") << one << one << QRect();
        QTest::newRow("an item comes beside")
            << one << panel({{a, QRect(120, 2, 20, 20)}, {b, QRect(150, 2, 20, 20)}}) << QRect(150, 2, 20, 20);
        QTest::newRow("the icon moves") << one << panel({{a, QRect(126, 2, 20, 20)}}) << QRect(120, 2, 26, 20);
        QTest::newRow("one pixel in the far corner") << one << corner << QRect(299, 23, 1, 1);
        QTest::newRow("one pixel of the icon") << one << inside << QRect(136, 18, 1, 1);
        QTest::newRow("the icon's first pixel") << one << first << QRect(121, 3, 1, 1);
    }

    void changedInPart()
    {
        QFETCH(QImage, before);
        QFETCH(QImage, after);
        QFETCH(QRect, changed);
        const QRect area = IconMatch::changedArea(before, after);
        // A panel scales with a smooth filter: its pixels may change a little beyond the icon's square.
        QVERIFY2(changed.isEmpty() ? area.isEmpty()
                                   : area.contains(changed) && changed.adjusted(-2, -2, 2, 2).contains(area),
            qPrintable(QStringLiteral("changed %1,%2 %3x%4")
                           .arg(area.x())
                           .arg(area.y())
                           .arg(area.width())
                           .arg(area.height())));
        const QPoint origin(1000, 776);
        const auto was = IconMatch::prepare({{before, origin}}), is = IconMatch::prepare({{after, origin}});
        QCOMPARE(was.backgrounds, is.backgrounds);
        const auto key = [](const IconMatch::Candidate &c) {
            return std::tuple(c.frame.y(), c.frame.x(), c.frame.width(), c.score);
        };
        for (const QImage &rendering : renderings(scissors())) {
            std::vector<IconMatch::Candidate> whole, old, part;
            IconMatch::collect(is, 0, rendering, whole);
            IconMatch::collect(was, 0, rendering, old);
            for (const IconMatch::Candidate &c : old) {
                if (!c.frame.intersects(area.translated(origin)))
                    part.push_back(c);
            }
            if (!area.isEmpty())
                IconMatch::collect(is, 0, rendering, part, area);
            std::vector<std::tuple<int, int, int, double>> want, got;
            std::transform(whole.begin(), whole.end(), std::back_inserter(want), key);
            std::transform(part.begin(), part.end(), std::back_inserter(got), key);
            std::sort(got.begin(), got.end());
            QVERIFY(std::is_sorted(want.begin(), want.end()));
            QCOMPARE(got, want);
        }
    }

    // A thick panel (xfce4-panel at scale 2, 56 px) may draw an item's icon far
    // smaller than itself: at the sizes looked for on such a panel, a 24-px
    // icon is found.
    void smallIconOnAThickPanel()
    {
        QImage bar(300, 56, QImage::Format_RGB32);
        bar.fill(panelColour);
        QPainter p(&bar);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(200, 16, 24, 24), scissors());
        p.end();
        IconMatch::Renderings r;
        const QIcon icon(QPixmap::fromImage(scissors()));
        for (int s : PixelFrames::iconSizes(bar.height()))
            r.append(IconMatch::rendering(icon, s));
        const auto found = IconMatch::find({{bar, QPoint(0, 0)}}, {r});
        QVERIFY(found.first());
        const QRect got = found.first()->frame;
        QVERIFY2((got.topLeft() - QPoint(200, 16)).manhattanLength() <= 2 && std::abs(got.width() - 24) <= 1,
            qPrintable(QStringLiteral("at %1,%2 %3x%4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // What a cover shows (the panel carried across) reads as plain; an icon does not.
    void isPlain()
    {
        QImage gradient(40, 24, QImage::Format_RGB32);
        for (int y = 0; y < 24; ++y) {
            // Neighbouring rows differ by 4 in each channel and neighbouring columns by 1 in blue,
            // so a soft gradient must still pass as plain although no two rows are alike.
            for (int x = 0; x < 40; ++x)
                gradient.setPixel(x, y, qRgb(100 + y * 4, 100 + y * 4, 120 + x));
        }
        QVERIFY(IconMatch::isPlain(gradient, QRect(8, 0, 24, 24)));
        const QImage withIcon = panel({{scissors(), QRect(120, 2, 20, 20)}});
        QVERIFY(!IconMatch::isPlain(withIcon, QRect(120, 2, 20, 20)));
        // The same panel image away from the icon: plainness is judged within the rectangle only.
        QVERIFY(IconMatch::isPlain(withIcon, QRect(40, 2, 20, 20)));
        // The rectangle runs from x 290 to 309, but the panel ends at 299. Pixels that cannot be
        // seen must not count as plain.
        QVERIFY(!IconMatch::isPlain(withIcon, QRect(290, 2, 20, 20))); // past the edge: unknown
    }
};

QTEST_MAIN(TestIconMatch)
#include "tst_iconmatch.moc"
