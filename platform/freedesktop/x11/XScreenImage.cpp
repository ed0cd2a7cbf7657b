/*
 * Copies a rectangle of the root window into a QImage. The rectangle is first clipped to the
 * screen and the server's pixel layout checked, so that the reply callback can copy rows without
 * converting them.
 */
#include "XScreenImage.h"

#include "XConnection.h"

#include <cmath>
#include <cstring>

QRect XScreenImage::clipped(const platform::Rect &rect, int width, int height)
{
    // std::max and std::min below would turn a NaN into 0 or the screen's full size, making a
    // broken rectangle look like a large valid one.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) || !std::isfinite(rect.height))
        return {};
    // Edges round outward to keep partly covered pixels: x 10.4 and width 5.2 give left 10 and
    // right 16, six pixels.
    const double left = std::max(0.0, std::floor(rect.x)), top = std::max(0.0, std::floor(rect.y));
    const double right = std::min(double(width), std::ceil(rect.x + rect.width));
    const double bottom = std::min(double(height), std::ceil(rect.y + rect.height));
    if (right <= left || bottom <= top)
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

void XScreenImage::read(
    XConnection *x, const platform::Rect &rect, QObject *context, std::function<void(QImage)> done, int timeoutMs)
{
    const xcb_screen_t *screen = x ? x->screen() : nullptr;
    const QRect r = screen ? clipped(rect, screen->width_in_pixels, screen->height_in_pixels) : QRect();
    // The area is multiplied in 64 bits. 3840 × 500 is 1920000 and passes; 3840 × 600 is 2304000
    // and exceeds the 2097152 allowed.
    if (r.isEmpty() || qint64(r.width()) * r.height() > maxPixels) {
        done(QImage());
        return;
    }
    const xcb_setup_t *setup = xcb_get_setup(x->xcb());
    // Only the common layout is read: 32 bits per pixel for the root's depth, least significant byte first.
    bool thirtyTwo = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth)
            thirtyTwo = it.data->bits_per_pixel == 32;
    }
    if (!thirtyTwo || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || screen->root_depth < 24) {
        done(QImage());
        return;
    }
    const auto sequence = xcb_get_image(x->xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->root(), qint16(r.x()), qint16(r.y()),
        quint16(r.width()), quint16(r.height()), ~0u)
                              .sequence;
    const int w = r.width(), h = r.height();
    x->replyLater(
        sequence, context,
        [w, h, done = std::move(done)](XReply<void> reply) {
            auto *image = static_cast<xcb_get_image_reply_t *>(reply.get());
            // Rows of 32-bit pixels carry no padding, so 200 × 40 needs 32000 bytes; a shorter
            // reply would be read past its end.
            if (!image || xcb_get_image_data_length(image) < qint64(w) * h * 4) {
                done(QImage());
                return;
            }
            QImage out(w, h, QImage::Format_RGB32);
            const auto *data = xcb_get_image_data(image);
            for (int y = 0; y < h; ++y)
                std::memcpy(out.scanLine(y), data + qsizetype(y) * w * 4, size_t(w) * 4);
            done(out);
        },
        timeoutMs);
}
