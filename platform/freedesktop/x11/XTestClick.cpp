#include "XTestClick.h"

#include "XConnection.h"

#include <QPointer>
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
    // Known before the first click, unless the server is slow to say.
    if (m_x) {
        askExtension();
        pointerLater(this, [](std::optional<platform::Point>) {});
    }
}

XTestClick::~XTestClick() { endNow(); }

void XTestClick::askExtension()
{
    if (m_askingExtension)
        return;
    m_askingExtension = true;
    m_x->extensionLater(&xcb_test_id, this, [this](XConnection::ExtensionData ext) {
        m_askingExtension = false;
        const auto deferred = std::exchange(m_deferred, std::nullopt);
        if (deferred && ext && *ext)
            click(deferred->first, deferred->second);
    });
}

void XTestClick::pointerLater(QObject *context, std::function<void(std::optional<platform::Point>)> done)
{
    if (!m_x) {
        QTimer::singleShot(0, context, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    m_x->replyLater<xcb_query_pointer_reply_t>(xcb_query_pointer(m_x->xcb(), m_x->root()).sequence, context,
        [self = QPointer<XTestClick>(this), done = std::move(done)](XReply<xcb_query_pointer_reply_t> r) {
            const auto at = r ? std::optional(platform::Point{double(r->root_x), double(r->root_y)}) : std::nullopt;
            if (self && at)
                self->m_lastPointer = at;
            done(at);
        });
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
    if (!m_x->extension(&xcb_test_id)) {
        // Sending an XTest request now would have xcb wait for the opcode.
        m_deferred = std::pair(frame, button);
        askExtension();
        return true;
    }
    const qint16 x = qint16(frame.x + frame.width / 2);
    const qint16 y = qint16(frame.y + frame.height / 2);
    // A click still resting elsewhere ends here; the pointer goes back where it
    // was before the first of them.
    std::shared_ptr<std::optional<platform::Point>> returnTo;
    if (m_click) {
        returnTo = m_click->returnTo;
        m_dwell->stop();
        if (!m_click->pressed)
            pressAndRelease(m_click->button);
        m_click.reset(); // its covers return
    } else {
        returnTo = std::make_shared<std::optional<platform::Point>>();
        // Answered before the motion below is taken.
        pointerLater(this, [returnTo](std::optional<platform::Point> at) {
            if (!*returnTo)
                *returnTo = at;
        });
    }
    // The icon is likely under one of our own covers, which would swallow the click.
    std::shared_ptr<void> lift = m_liftCovers ? m_liftCovers(platform::Point{double(x), double(y)}) : nullptr;
    // The pointer comes to rest on the icon before the button goes down, as a
    // person's does: Cinnamon's tray acts on a click only over an icon it has
    // seen the pointer enter.
    xcb_connection_t *c = m_x->xcb();
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), x, y, 0);
    const quint64 serial = ++m_serial;
    m_click = Pending{returnTo, std::move(lift), button, false, false, serial};
    // A round trip: the server has taken the motion when this answers, and the rest begins.
    m_x->replyLater<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus(c).sequence, this, [this, serial](XReply<xcb_get_input_focus_reply_t> r) {
            if (!m_click || m_click->serial != serial || m_click->pressed || m_click->resting)
                return;
            if (!r) {
                // Not taken in time: no press, the pointer goes back, the covers return.
                m_click->pressed = true;
                finish();
                return;
            }
            m_click->resting = true;
            m_dwell->start(restMs);
        });
    return true;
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
    if (click.returnTo && *click.returnTo && m_x) {
        const platform::Point &at = **click.returnTo;
        xcb_test_fake_input(
            m_x->xcb(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_x->root(), qint16(at.x), qint16(at.y), 0);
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
