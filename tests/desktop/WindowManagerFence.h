#pragma once

// A point in time after which nothing the window manager was asked before can
// still arrive: the window manager answers requests in order, so once it has
// answered a _NET_REQUEST_FRAME_EXTENTS sent now, whatever it did for the earlier
// ones (focus moves, state changes, client list updates) is on the server, and a
// round trip on our connection brings those events in before the answer.
// Tests wait for this, not for a time, before they check that no second,
// wrong notification followed the first.

#include "VirtualSession.h"
#include "platform/freedesktop/x11/XConnection.h"

#include <QCoreApplication>
#include <xcb/xcb.h>

namespace traytest {

inline bool windowManagerFence(XConnection *x, int timeoutMs = 20000)
{
    xcb_connection_t *c = x->xcb();
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, x->root(), -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        x->screen()->root_visual, 0, nullptr);
    const xcb_atom_t extents = x->atom("_NET_FRAME_EXTENTS");
    xcb_client_message_event_t request {};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe;
    request.type = x->atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, x->root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&request));
    x->flush();
    const bool answered = VirtualSession::waitFor([&] { return x->property(probe, extents).has_value(); }, timeoutMs);
    xcb_destroy_window(c, probe);
    x->flush();
    // The events read in with the answer are delivered from the event loop.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return answered;
}

} // namespace traytest
