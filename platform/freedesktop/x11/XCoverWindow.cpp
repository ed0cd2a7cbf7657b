#include "XCoverWindow.h"

#include "XConnection.h"
#include "XWindowServer.h"

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <cmath>

XCoverWindow::XCoverWindow(XWindowServer *server, XConnection *x, const platform::Rect &rootRect, int level)
    : m_server(server)
    , m_x(x)
    , m_rect(rootRect)
{
    xcb_connection_t *c = m_x->xcb();
    m_window = xcb_generate_id(c);
    const quint32 mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    // Selecting the button events makes the cover the window a click lands on,
    // so the icon under it never sees it.
    const quint32 values[] = { fallbackColour, 0, 1,
                               XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE };
    const auto w = quint16(std::max(1.0, std::round(m_rect.width)));
    const auto h = quint16(std::max(1.0, std::round(m_rect.height)));
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), qint16(std::lround(m_rect.x)),
                      qint16(std::lround(m_rect.y)), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, mask, values);

    auto setCardinal = [&](const QByteArray &name, quint32 value) {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_x->atom(name), XCB_ATOM_CARDINAL, 32, 1, &value);
    };
    auto setAtoms = [&](const QByteArray &name, const QList<QByteArray> &atoms) {
        QList<xcb_atom_t> list;
        for (const QByteArray &a : atoms)
            list.append(m_x->atom(a));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, m_x->atom(name), XCB_ATOM_ATOM, 32,
                            quint32(list.size()), list.constData());
    };
    setCardinal(XWindowServer::levelProperty, quint32(level));
    setCardinal("_NET_WM_PID", quint32(QCoreApplication::applicationPid()));
    setCardinal("_NET_WM_DESKTOP", 0xffffffffu); // every desktop
    setAtoms("_NET_WM_WINDOW_TYPE", { "_NET_WM_WINDOW_TYPE_DOCK" });
    setAtoms("_NET_WM_STATE", { "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                "_NET_WM_STATE_SKIP_PAGER" });
    static const char wmClass[] = "lumarch\0Lumarch";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass),
                        wmClass);
    const QByteArray name = QByteArrayLiteral("Lumarch cover");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        quint32(name.size()), name.constData());
    // WM_HINTS with input false: never take the keyboard focus.
    const quint32 hints[9] = { 1u, 0u, 0, 0, 0, 0, 0, 0, 0 };
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    m_x->flush();
    m_server->addCover(this);
}

XCoverWindow::~XCoverWindow()
{
    m_server->removeCover(this);
    xcb_destroy_window(m_x->xcb(), m_window);
    m_x->flush();
}

std::optional<quint32> XCoverWindow::sampleColour(XConnection *x, const platform::Rect &rect)
{
    const xcb_screen_t *screen = x->screen();
    const int left = std::max(0, int(std::floor(rect.x)) - 1);
    const int top = std::max(0, int(std::floor(rect.y)) - 1);
    const int right = std::min(int(screen->width_in_pixels), int(std::ceil(rect.x + rect.width)) + 1);
    const int bottom = std::min(int(screen->height_in_pixels), int(std::ceil(rect.y + rect.height)) + 1);
    if (right <= left || bottom <= top)
        return std::nullopt;
    const int w = right - left, h = bottom - top;
    auto image = x->reply<xcb_get_image_reply_t>(xcb_get_image(x->xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->root(),
                                                               qint16(left), qint16(top), quint16(w), quint16(h),
                                                               ~0u)
                                                     .sequence);
    if (!image || image->depth < 24)
        return std::nullopt;
    const int length = xcb_get_image_data_length(image.get());
    if (length < w * h * 4)
        return std::nullopt; // only 32 bits per pixel is read
    const auto *data = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
    QHash<quint32, int> counts;
    for (int yy = 0; yy < h; ++yy) {
        for (int xx = 0; xx < w; ++xx) {
            if (yy != 0 && yy != h - 1 && xx != 0 && xx != w - 1)
                continue;
            ++counts[data[yy * w + xx] & 0xffffffu];
        }
    }
    quint32 best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount || (it.value() == bestCount && it.key() < best)) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

void XCoverWindow::orderFrontRegardless()
{
    xcb_connection_t *c = m_x->xcb();
    if (!m_mapped) {
        if (m_rect.width < 1 || m_rect.height < 1)
            return; // nothing to cover; X has no empty windows
        // Read the panel before the cover hides it.
        m_colour = sampleColour(m_x, m_rect).value_or(fallbackColour);
        xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXEL, &m_colour);
        xcb_map_window(c, m_window);
        m_mapped = true;
    }
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
    // A round trip, so the cover is on screen when this returns.
    m_x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c).sequence);
}

void XCoverWindow::orderOut()
{
    if (!m_mapped)
        return;
    xcb_unmap_window(m_x->xcb(), m_window);
    m_mapped = false;
    m_x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(m_x->xcb()).sequence);
}
