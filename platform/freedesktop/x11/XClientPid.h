#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

#include <xcb/xcb.h>

class QObject;
class XConnection;

// The process behind a window. The X server knows the pid of each local client
// (the X-Resource extension); a window's own _NET_WM_PID is only its claim and
// is used where the server has no answer (a remote client, a server without
// the extension). Where the two disagree the server's holds, so a window
// cannot pose as another process, such as pid 1.
namespace XClientPid {
// Asks, once per connection and without waiting, whether the server knows its
// clients' pids: sent with start-up's first batch, so the first lookups do not
// wait a round trip more for it.
void prime(XConnection &x);
// `done` gets the answer from the event loop (dropped with `context`); absent
// when the window has no pid, has gone, or the server did not answer.
void later(XConnection &x, xcb_window_t window, QObject *context, std::function<void(std::optional<qint32>)> done);
} // namespace XClientPid
