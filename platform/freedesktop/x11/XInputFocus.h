#pragma once

class QWindow;

// The X input focus for a window of our own that the window manager does not
// manage (an override-redirect popup, which it never focuses).
struct XInputFocus {
    // Asked on Qt's own connection, so the request follows the one that maps
    // the window; nothing happens off X or for a window not yet created. The
    // window that loses the focus to it is not told (Qt would take that for
    // the application losing the focus); the focus is Qt's again with the
    // window's FocusIn.
    static void give(QWindow *window);
};
