#pragma once

#include "platform/WindowServer.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>

#include <optional>
#include <xcb/xcb.h>

class XConnection;
class XWindowServer;

// A cover laid over panel icons: an override-redirect X window of our own,
// so it works whichever Qt platform plugin runs, filled with the colour of the
// panel beneath it and taking the clicks meant for what it covers. Nothing here
// waits for the server: the panel is read, the cover mapped and its map
// answered from the event loop.
class XCoverWindow : public platform::CoverWindow {
public:
    static constexpr quint32 fallbackColour = 0x2f2f2f;

    // `rootRect` is in X root coordinates.
    XCoverWindow(XWindowServer *server, XConnection *x, const platform::Rect &rootRect, int level);
    ~XCoverWindow() override;

    // Reads the panel where the cover goes, then maps it: on screen once
    // isLaid(). Ordered front again, it is raised.
    void orderFrontRegardless() override;
    // Unmaps it; while a cover that meets it waits for its read of the panel,
    // it stays on screen until that one is mapped, so no icon shows between them.
    void orderOut() override;

    xcb_window_t window() const { return m_window; }
    // The cover's map is sent (it is on screen, or on its way, or going but held).
    bool isMapped() const { return m_mapped; }
    // Ordered front and the server has answered since its map: on screen.
    bool isLaid() const { return m_laid; }
    // Ordered front and its read of the panel, or the answer to its map, still awaited.
    bool isComing() const { return m_wanted && (m_reading || m_fences > 0); }
    // Ordered front and reading the panel: its map is not sent yet.
    bool isReading() const { return m_wanted && m_reading; }
    // Ordered out, but kept on screen until a cover that meets it is mapped.
    bool isLeaving() const { return m_leaving; }
    const platform::Rect &rootRect() const { return m_rect; }
    quint32 colour() const { return m_colour; }

    // The screen around a run as read at one moment, and the covers of ours
    // that lay on it then: their pixels are not the panel's and are never taken.
    struct ScreenPatch {
        QRect area; // root coordinates
        QSize screen;
        QList<QRect> covers;
        QList<quint32> pixels; // area's, row by row (0xRRGGBB); empty when unread
        // Absent outside the area or the screen, under a cover, or unread.
        std::optional<quint32> at(int x, int y) const;
    };
    // What must be read around `rect` on a screen of `screen`'s size with
    // `covers` on it: the run, one pixel round it, and each way along and
    // across the bar the nearest line beside the run that no cover meets.
    static ScreenPatch patchAround(const platform::Rect &rect, const QSize &screen, const QList<QRect> &covers);
    // Asks for the patch's pixels; takePixels() reads the reply into it (null: unread).
    static unsigned int askPixels(XConnection *x, const ScreenPatch &patch);
    static void takePixels(ScreenPatch &patch, const xcb_get_image_reply_t *image);

    // The most common pixel on the border of `rect` (panel background between
    // and around icons); absent when the screen cannot be read there.
    static std::optional<quint32> sampleColour(const ScreenPatch &patch, const platform::Rect &rect);

    // Whether a compositing manager runs on the screen (owns _NET_WM_CM_Sn).
    static bool compositorRuns(XConnection *x);
    // A 32-bit true-colour visual with alpha; absent when the server has none.
    static std::optional<xcb_visualid_t> argbVisual(XConnection *x);

    // What the cover shows, row by row (rect's size, 0xRRGGBB): the line of
    // the panel just beside the run on each side, along the bar, carried
    // across it (blended from one side to the other where both sides are
    // alike); absent when neither side can be read. A line beside the run
    // that a cover meets is taken from beyond that cover.
    static std::optional<QList<quint32>> sampleFill(const ScreenPatch &patch, const platform::Rect &rect);

    // Unmaps a cover held on screen by orderOut().
    void letGo();

private:
    void createWindow();
    void setProperties(int level);
    void setBackgroundPixels(const QList<quint32> &pixels);
    void lay(const ScreenPatch &patch);
    void raise();
    // Asks the server for an answer after what was sent: the cover is laid when it comes.
    void fence();

    XWindowServer *m_server;
    XConnection *m_x;
    platform::Rect m_rect;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    bool m_wanted = false;
    bool m_reading = false;
    int m_fences = 0;
    bool m_mapped = false;
    bool m_laid = false;
    bool m_leaving = false;
    quint32 m_colour = fallbackColour;
    quint32 m_alpha = 0; // 0xff000000 on a 32-bit visual: fully opaque
    xcb_pixmap_t m_background = XCB_PIXMAP_NONE;
    // The answers awaited for this cover go with it.
    QObject m_context;
};
