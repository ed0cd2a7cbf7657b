// What a cover shows, worked out from the screen's pixels around it: the
// panel beside the run carried across, never a part of the icon it hides.

#include "platform/freedesktop/x11/XCoverWindow.h"

#include <QPainter>
#include <QtTest>

namespace {

constexpr quint32 panelColour = 0xf6f5f4; // the Adwaita-like panel of xfce4-panel

int difference(quint32 a, quint32 b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(int((a >> shift) & 0xffu) - int((b >> shift) & 0xffu)));
    return most;
}

// A 200×58 horizontal panel with one icon drawn in `icon` (a 44-px square,
// as xfce4-panel draws at scale 2), read whole.
XCoverWindow::ScreenPatch panelWith(const QRect &icon, const std::function<void(QPainter &, const QRect &)> &draw)
{
    QImage image(200, 58, QImage::Format_RGB32);
    image.fill(QColor::fromRgb(panelColour));
    QPainter p(&image);
    draw(p, icon);
    p.end();
    XCoverWindow::ScreenPatch patch;
    patch.screen = image.size();
    patch.area = image.rect();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            patch.pixels.append(image.pixel(x, y) & 0xffffffu);
    }
    return patch;
}

} // namespace

class TestCoverPixels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A square icon's flat parts fill a good share of some of its lines; they
    // are the icon's, not a background of those lines, even when their colour
    // is near the panel's.
    void fillShowsNoPartOfTheIcon_data()
    {
        using Draw = std::function<void(QPainter &, const QRect &)>;
        QTest::addColumn<Draw>("draw");
        QTest::newRow("a white sheet on a clipboard") << Draw([](QPainter &p, const QRect &r) {
            p.fillRect(r.adjusted(2, 2, -8, -2), QColor(0xc0, 0x90, 0x50));
            p.fillRect(QRect(r.left() + 19, r.top() + 14, 20, 28), Qt::white);
            p.fillRect(QRect(r.left() + 21, r.top() + 18, 16, 2), QColor(0xa0, 0xa0, 0xa0));
        });
        QTest::newRow("a pale grey band across a bulb") << Draw([](QPainter &p, const QRect &r) {
            p.setBrush(QColor(0xfc, 0xfc, 0xe8));
            p.setPen(QColor(0x90, 0x90, 0x90));
            p.drawEllipse(QRect(r.left() + 10, r.top() + 2, 24, 26));
            p.fillRect(QRect(r.left() + 14, r.top() + 29, 16, 12), QColor(0xd4, 0xd4, 0xd4));
        });
    }
    void fillShowsNoPartOfTheIcon()
    {
        using Draw = std::function<void(QPainter &, const QRect &)>;
        QFETCH(Draw, draw);
        const QRect icon(60, 6, 44, 44);
        const auto patch = panelWith(icon, draw);
        const auto fill
            = XCoverWindow::sampleFill(patch, platform::Rect(icon.x(), icon.y(), icon.width(), icon.height()));
        QVERIFY(fill);
        QCOMPARE(fill->size(), qsizetype(icon.width()) * icon.height());
        QString off;
        for (qsizetype i = 0; i < fill->size() && off.size() < 400; ++i) {
            if (difference(fill->at(i), panelColour) > 6)
                off += QStringLiteral(" %1,%2=%3")
                           .arg(i % icon.width())
                           .arg(i / icon.width())
                           .arg(fill->at(i), 6, 16, QLatin1Char('0'));
        }
        QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("the cover shows the icon at") + off));
    }
};

QTEST_MAIN(TestCoverPixels)
#include "tst_coverpixels.moc"
