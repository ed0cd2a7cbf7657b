#pragma once

#include "platform/Geometry.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class XConnection;

// A synthetic click through XTest, for tray icons, which take no synthetic
// events (XSendEvent did not reach yad). It rests on the icon for a moment, as
// a person's does: Cinnamon's tray and Qt's icons act on a click only while the
// pointer is still over the icon when they read it. The pointer goes back and
// the covers return when the dwell is over.
class XTestClick : public QObject {
    Q_OBJECT

public:
    // How long the pointer rests on the icon before the press, and after the
    // release before it goes back.
    static constexpr int restMs = 100;
    static constexpr int dwellMs = 150;

    // Takes this program's covers over a root point off the screen until the
    // returned token is released; a click on a covered icon goes through the
    // cover otherwise.
    using CoverLifter = std::function<std::shared_ptr<void>(const platform::Point &)>;

    explicit XTestClick(XConnection *x, QObject *parent = nullptr); // x may be null
    ~XTestClick() override;

    void setCoverLifter(CoverLifter lifter) { m_liftCovers = std::move(lifter); }
    // Moves the pointer to the middle of `frame` (root coordinates) and clicks
    // `button` there once it has rested. Nothing is waited for: the rest begins
    // when the server has taken the motion, and a server that does not take it
    // in time has the click given up (the covers return). False when the frame
    // is empty or there is no display.
    bool click(const platform::Rect &frame, quint8 button);
    // The pointer in root coordinates, handed to `done` from the event loop;
    // absent without a display or an answer. Dropped with `context`.
    void pointerLater(QObject *context, std::function<void(std::optional<platform::Point>)> done);
    // Where the pointer was at the last answer (the first is asked for at
    // construction); absent before any.
    std::optional<platform::Point> lastPointer() const { return m_lastPointer; }

private:
    void pressAndRelease(quint8 button);
    void finish(); // the click's next step: press and release, or the pointer's return
    void endNow();
    // The XTest opcode: asked for once, without waiting; a click made before
    // it is known is made when it comes.
    void askExtension();

    XConnection *m_x;
    CoverLifter m_liftCovers;
    struct Pending {
        // Where the pointer was before the first of a run of clicks, once the server has said.
        std::shared_ptr<std::optional<platform::Point>> returnTo;
        std::shared_ptr<void> lift;
        quint8 button = 1;
        bool pressed = false;
        bool resting = false; // the server has taken the motion
        quint64 serial = 0;
    };
    std::optional<Pending> m_click;
    quint64 m_serial = 0;
    std::optional<platform::Point> m_lastPointer;
    bool m_askingExtension = false;
    std::optional<std::pair<platform::Rect, quint8>> m_deferred;
    QTimer *m_dwell = nullptr;
};
