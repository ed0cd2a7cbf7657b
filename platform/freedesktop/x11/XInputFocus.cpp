#include "XInputFocus.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <optional>

#include <xcb/xcb.h>

namespace {

// The focus moves from a window of ours (the popover) to the one given in two
// events, a FocusOut on the first and a FocusIn on the second. Qt takes the
// FocusOut for the application losing the focus unless the FocusIn is handled
// within 100 ms, and then closes every popup, the menu that was given the focus
// among them. On a loaded machine the FocusIn can come later than that: the
// FocusOut this very move sends (it carries the request's sequence number) is
// passed over, and the FocusIn alone moves Qt's focus between our windows.
class MoveEchoFilter : public QAbstractNativeEventFilter {
public:
    void expect(quint16 sequence, xcb_window_t to)
    {
        m_sequence = sequence;
        m_to = to;
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (!m_sequence || type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const quint8 kind = event->response_type & 0x7f;
        if (kind != XCB_FOCUS_OUT && kind != XCB_FOCUS_IN)
            return false;
        const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
        if (focus->sequence != *m_sequence)
            return false;
        if (kind == XCB_FOCUS_IN) {
            // The move is over with the window's own FocusIn.
            if (focus->event == m_to)
                m_sequence.reset();
            return false;
        }
        return focus->event != m_to;
    }

private:
    std::optional<quint16> m_sequence;
    xcb_window_t m_to = XCB_WINDOW_NONE;
};

MoveEchoFilter &moveEchoFilter()
{
    static MoveEchoFilter filter;
    static QPointer<QCoreApplication> installedIn;
    if (installedIn != QCoreApplication::instance()) {
        installedIn = QCoreApplication::instance();
        installedIn->installNativeEventFilter(&filter);
    }
    return filter;
}

} // namespace

void XInputFocus::give(QWindow *window)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!window || !x11 || !x11->connection() || !window->handle())
        return;
    const auto to = xcb_window_t(window->winId());
    const xcb_void_cookie_t cookie
        = xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, to, XCB_CURRENT_TIME);
    moveEchoFilter().expect(quint16(cookie.sequence), to);
    xcb_flush(x11->connection());
}
