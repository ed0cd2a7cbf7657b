#pragma once

#include "platform/WindowServer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRect>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include <xcb/xcb.h>

class XConnection;
class XCoverWindow;

// Screens, cover windows and the window list of the X display.
class XWindowServer : public QObject, public platform::WindowServer {
    Q_OBJECT

public:
    // The property that carries a window's level, so the window list can report it.
    static inline const QByteArray levelProperty = QByteArrayLiteral("_LUMARCH_WINDOW_LEVEL");

    explicit XWindowServer(XConnection *x, QObject *parent = nullptr); // x may be null
    ~XWindowServer() override;

    QList<platform::Rect> screenFrames() override;
    platform::CoverWindowRef createCoverWindow(const platform::CoverWindowSettings &settings) override;
    void whenCoversLaid(std::function<void()> done) override;
    std::optional<QVariant> copyWindowList() override;

    // What the window list knows of a window, to choose its layer.
    struct WindowFacts {
        std::optional<int> ownLevel; // from levelProperty
        bool xembed = false; // carries _XEMBED_INFO: a tray icon
        QList<QByteArray> types; // _NET_WM_WINDOW_TYPE atom names, most wanted first
        QList<QByteArray> states; // _NET_WM_STATE atom names
        bool overrideRedirect = false;
        bool mapped = false;
    };
    static int layerFor(const WindowFacts &facts);

    // Whether covers take an ARGB visual (see XCoverWindow): as last read, without waiting.
    bool compositorRuns();
    // Kept above the panel by restacking after anything else comes above them.
    void addCover(XCoverWindow *cover);
    void removeCover(XCoverWindow *cover);
    void raiseCovers();
    // The covers on screen, or on their way there once their map is sent, in
    // whole root pixels; those held on screen for a cover on its way among them.
    QList<QRect> coversShown() const;
    // Whether a cover that is reading the panel to be laid meets `rect`.
    bool coverComingOver(const platform::Rect &rect) const;
    // `cover`'s map is sent: the covers held on screen that it meets go after it.
    void coverMapped(const XCoverWindow *cover);
    // A cover's read or map was answered, or it was ordered out or destroyed:
    // the covers held for none on its way go, and those waiting for the covers
    // to be laid are told once none is on its way.
    void coversSettled();
    // The window of a cover destroyed while held on screen: destroyed in turn
    // once a cover that meets it is mapped, or none is on its way.
    void holdWindow(xcb_window_t window, xcb_pixmap_t background, const platform::Rect &rect);
    // Takes the covers over `rootPoint` off the screen until the returned
    // token is released: a click this program makes on a covered icon (a press
    // from the popover) must reach the icon, while the user's clicks stay
    // swallowed. A cover destroyed or put away meanwhile stays so.
    std::shared_ptr<void> liftCoversAt(const platform::Point &rootPoint);

private:
    void onEvent(const xcb_generic_event_t *event);
    bool isCover(xcb_window_t window) const;
    // The window stands above the lowest of the covers among the root's children.
    void askStacking();
    // One of `windows` stands above the lowest cover in the root's stacking.
    bool anyAboveCovers(const xcb_query_tree_reply_t *tree, const QSet<xcb_window_t> &windows) const;

    void tellLaid();
    void destroyHeld(qsizetype index);

    XConnection *m_x;
    QList<XCoverWindow *> m_covers;
    struct Held {
        xcb_window_t window;
        xcb_pixmap_t background;
        platform::Rect rect;
    };
    QList<Held> m_held;
    QList<std::function<void()>> m_whenLaid;
    bool m_tellScheduled = false;
    bool m_listening = false;
    bool m_stackingAsked = false;
    bool m_compositor = false; // a compositing manager owns _NET_WM_CM_Sn, as last read
    QSet<xcb_window_t> m_noticed; // raised or mapped since the stacking was last asked for
};
