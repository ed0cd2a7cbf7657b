#include "XTestClick.h"

#include "XConnection.h"

#include <QTimer>

#include <xcb/xtest.h>

XTestClick::XTestClick(XConnection *x, QObject *parent)
    : QObject(parent)
    , m_x(x)
{
    m_dwell = new QTimer(this);
    m_dwell->setSingleShot(true);
    m_dwell->setInterval(dwellMs);
    connect(m_dwell, &QTimer::timeout, this, &XTestClick::finish);
}

XTestClick::~XTestClick() { endNow(); }

std::optional<platform::Point> XTestClick::pointer()
{
    if (!m_x)
        return std::nullopt;
    auto r = m_x->reply<xcb_query_pointer_reply_t>(xcb_query_pointer(m_x->xcb(), m_x->root()).sequence);
    if (!r)
        return std::nullopt;
    return platform::Point{double(r->root_x), double(r->root_y)};
}

void XTestClick::pressAndRelease(quint8 button)
{
    xcb_test_fake_input(m_x->xcb(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
    xcb_test_fake_input(m_x->xcb(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
}

bool XTestClick::click(const platform::Rect &frame, quint8 button)
{
    if (!m_x || frame.width <= 0 || frame.height <= 0)
        return false;
    const qint16 x = qint16(frame.x + frame.width / 2);
    const qint16 y = qint16(frame.y + frame.height / 2);
    // A click still resting elsewhere ends here; the pointer goes back where it
    // was before the first of them.
    std::optional<platform::Point> returnTo = m_click ? m_click->returnTo : pointer();
    if (m_click) {
        m_dwell->stop();
        if (!m_click->pressed)
            pressAndRelease(m_click->button);
        m_click.reset(); // its covers return
    }
    // The icon is likely under one of our own covers, which would swallow the click.
    std::shared_ptr<void> lift = m_liftCovers ? m_liftCovers(platform::Point{double(x), double(y)}) : nullptr;
    // The pointer comes to rest on the icon before the button goes down, as a
    // person's does: Cinnamon's tray acts on a click only over an icon it has
    // seen the pointer enter.
    xcb_connection_t *c = m_x->xcb();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), x, y, 0);
    // A round trip: the server has taken the motion when this answers.
    const bool delivered = bool(m_x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence));
    m_click = Pending{returnTo, std::move(lift), button, false};
    m_dwell->start(restMs);
    return delivered;
}

void XTestClick::finish()
{
    if (!m_click)
        return;
    m_dwell->stop();
    if (!m_click->pressed && m_x) {
        // Rested: the press and release, then the dwell before the pointer goes back.
        pressAndRelease(m_click->button);
        m_x->flush();
        m_click->pressed = true;
        m_dwell->start(dwellMs);
        return;
    }
    const Pending click = std::move(*m_click);
    m_click.reset();
    if (click.returnTo && m_x) {
        xcb_test_fake_input(m_x->xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), qint16(click.returnTo->x),
            qint16(click.returnTo->y), 0);
        m_x->flush();
    }
    // The covers return as `click` goes, after the pointer has left the icon.
}

void XTestClick::endNow()
{
    // A click not yet pressed is pressed now, then the pointer goes back.
    finish();
    finish();
}
