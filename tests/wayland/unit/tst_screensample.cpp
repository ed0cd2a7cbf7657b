// What a cover reads from grim's picture of the bar around it: the commonest
// colour on the picture's border, and no colour from what is no picture.

#include "ScreenSample.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

namespace {
// A w×h picture in `fill`, with the pixels listed painted over it, as grim writes it (PPM).
QByteArray picture(int w, int h, QRgb fill, const QList<QPair<QPoint, QRgb>> &painted = {})
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    for (const auto &[at, colour] : painted)
        image.setPixel(at, colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PPM");
    return bytes;
}
} // namespace

class ScreenSampleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void borderColour_data();
    void borderColour();
};

void ScreenSampleTest::borderColour_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("read");
    QTest::addColumn<uint>("colour");
    const QRgb bar = 0xff2e3440;
    QTest::newRow("a bare bar") << picture(22, 36, bar) << true << 0x2e3440u;
    // The icon inside does not count, nor does a neighbour's edge on one side.
    QList<QPair<QPoint, QRgb>> icon;
    for (int y = 8; y < 28; ++y) {
        for (int x = 3; x < 19; ++x)
            icon.append({QPoint(x, y), 0xffe0e0e0});
    }
    for (int y = 0; y < 36; ++y)
        icon.append({QPoint(0, y), 0xff88c0d0});
    QTest::newRow("an icon and a neighbour's edge") << picture(22, 36, bar, icon) << true << 0x2e3440u;
    // Of two as common, the lower: the same answer every time.
    QList<QPair<QPoint, QRgb>> half;
    for (int x = 0; x < 2; ++x)
        half.append({QPoint(x, 1), 0xff000010});
    QTest::newRow("a tie") << picture(2, 2, 0xff000020, half) << true << 0x000010u;
    QTest::newRow("one pixel") << picture(1, 1, 0xff123456) << true << 0x123456u;
    QTest::newRow("nothing") << QByteArray() << false << 0u;
    QTest::newRow("not a picture") << QByteArrayLiteral("grim: no output\n") << false << 0u;
    QTest::newRow("cut short") << picture(22, 36, bar).left(12) << false << 0u;
}

void ScreenSampleTest::borderColour()
{
    QFETCH(QByteArray, image);
    QFETCH(bool, read);
    QFETCH(uint, colour);
    const auto found = ScreenSample::borderColour(image);
    QCOMPARE(found.has_value(), read);
    if (read)
        QCOMPARE(*found, colour);
}

QTEST_GUILESS_MAIN(ScreenSampleTest)
#include "tst_screensample.moc"
