#pragma once

// Reading what a screenshot shows, for the tests that check the screen rather
// than what Lumarch believes.

#include <QImage>
#include <QRect>

#include <algorithm>
#include <climits>
#include <optional>

// The bounding box of the pixels of exactly `rgb` on the screen.
inline std::optional<QRect> colourBox(const QImage &screen, QRgb rgb)
{
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((line[x] & 0xffffff) != (rgb & 0xffffff))
                continue;
            l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
        }
    }
    if (r < 0)
        return std::nullopt;
    return QRect(l, t, r - l + 1, b - t + 1);
}
