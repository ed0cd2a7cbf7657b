// The cost, on the main thread, of one look for tray icons in a panel's pixels:
// MATE's 49×25 tray applet (what the program searches there), a whole 1280×25
// panel, and Cinnamon's 1280×40 edge strip, with three items each rendered at
// the sizes the program renders for that thickness.

#include "platform/freedesktop/PixelFrames.h"
#include "platform/freedesktop/x11/IconMatch.h"

#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

QImage icon(int seed)
{
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 3));
    p.setBrush(QColor::fromHsv((seed * 97) % 360, 200, 200));
    p.drawEllipse(QRectF(4 + seed, 4, 36 - seed, 36));
    p.drawRect(QRectF(10, 20 + seed, 20, 20 - seed));
    return image;
}

void look(benchmark::State &state, int width, int height)
{
    QImage screen(width, height, QImage::Format_RGB32);
    screen.fill(QColor(0x40, 0x40, 0x40));
    QList<IconMatch::Renderings> items;
    {
        QPainter p(&screen);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int s = std::min(height - 2, 24);
        for (int i = 0; i < 3; ++i) {
            p.drawImage(QRect(width - (i + 1) * (s + 2), (height - s) / 2, s, s), icon(i));
            IconMatch::Renderings r;
            for (int size : PixelFrames::iconSizes(height))
                r.append(icon(i).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            items.append(r);
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(IconMatch::find({{screen, QPoint()}}, items));
}

} // namespace

BENCHMARK_CAPTURE(look, mate_tray_applet_49x25, 80, 25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(look, panel_1280x25, 1280, 25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(look, cinnamon_strip_1280x40, 1280, 40)->Unit(benchmark::kMillisecond);
