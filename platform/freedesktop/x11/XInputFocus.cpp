/*
 * Sends one focus request and flushes it, so it does not linger in the buffer.
 */
#include "XInputFocus.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

void XInputFocus::give(QWindow *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // handle() is tested first because winId() would create a missing native window.
    if (!window || !x11 || !x11->connection() || !window->handle())
        return;
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
}
