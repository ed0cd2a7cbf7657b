#pragma once

#include "platform/WindowServer.h"

#include <QList>

#include <optional>
#include <xcb/xcb.h>

class XConnection;
class XWindowServer;

// A cover laid over panel icons: an override-redirect X window of our own,
// so it works whichever Qt platform plugin runs, filled with the colour of the
// panel beneath it and taking the clicks meant for what it covers.
class XCoverWindow : public platform::CoverWindow {
public:
    static constexpr quint32 fallbackColour = 0x2f2f2f;

    // `rootRect` is in X root coordinates.
    XCoverWindow(XWindowServer *server, XConnection *x, const platform::Rect &rootRect, int level);
    ~XCoverWindow() override;

    void orderFrontRegardless() override;
    void orderOut() override;

    xcb_window_t window() const { return m_window; }
    bool isMapped() const { return m_mapped; }
    const platform::Rect &rootRect() const { return m_rect; }
    quint32 colour() const { return m_colour; }

    // The most common pixel on the border of `rect` (panel background between
    // and around icons); absent when the screen cannot be read there.
    static std::optional<quint32> sampleColour(XConnection *x, const platform::Rect &rect);

    // Whether a compositing manager runs on the screen (owns _NET_WM_CM_Sn).
    static bool compositorRuns(XConnection *x);
    // A 32-bit true-colour visual with alpha; absent when the server has none.
    static std::optional<xcb_visualid_t> argbVisual(XConnection *x);

    // What the cover shows, row by row (rect's size, 0xRRGGBB): the line of
    // the panel just beside the run on each side, along the bar, carried
    // across it (blended from one side to the other where both sides are
    // alike); absent when neither side can be read.
    static std::optional<QList<quint32>> sampleFill(XConnection *x, const platform::Rect &rect);

private:
    void createWindow();
    void setProperties(int level);
    void setBackgroundPixels(const QList<quint32> &pixels);

    XWindowServer *m_server;
    XConnection *m_x;
    platform::Rect m_rect;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    bool m_mapped = false;
    quint32 m_colour = fallbackColour;
    quint32 m_alpha = 0; // 0xff000000 on a 32-bit visual: fully opaque
    xcb_pixmap_t m_background = XCB_PIXMAP_NONE;
};
