#pragma once

#include "platform/Geometry.h"

#include <QImage>
#include <QObject>
#include <functional>

class XConnection;

// What the screen shows in a rectangle of the root window, read without
// waiting: a compositing desktop (Cinnamon) draws its panel only there, not in
// a window of its own, and covers and other windows above a panel are in it too.
class XScreenImage {
public:
    // The largest area read at once: a panel strip of a 4K screen is far smaller.
    static constexpr qint64 maxPixels = qint64{4096} * 512;

    // Calls `done` from the event loop with the pixels (Format_RGB32) of `rect`
    // clipped to the screen, or a null image when the server refused, took
    // longer than timeoutMs, or uses a pixel format other than 32 bits per pixel.
    static void read(XConnection *x, const platform::Rect &rect, QObject *context, std::function<void(QImage)> done,
        int timeoutMs = 1000);
    // The part of `rect` on a screen of `width` × `height` pixels, in whole pixels; empty when none.
    static QRect clipped(const platform::Rect &rect, int width, int height);
};
