#pragma once

#include <QObject>

// Whether a window of this program was just shown and its first frame is not
// out yet: the popover a click opened. Work that runs in slices between the
// event loop's turns (the pixel looks at a large tray) holds off meanwhile,
// so that the turns that bring the window on screen follow one another at once.
class FrameWait : public QObject {
    Q_OBJECT

public:
    static FrameWait &instance();

    // How long sliced work waits at most: a window that never draws (no
    // exposure, closed at once) must not stop it for good.
    static constexpr int boundMs = 100;

    bool pending() const { return m_pending > 0; }
    // A window was shown and will draw.
    void begin();
    // Its first frame is out, or it went before one.
    void end();

Q_SIGNALS:
    // No window awaits its first frame any more.
    void drawn();

private:
    int m_pending = 0;
};
