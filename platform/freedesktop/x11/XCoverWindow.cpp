#include "XCoverWindow.h"

#include "XConnection.h"
#include "XWindowServer.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <algorithm>
#include <cmath>

XCoverWindow::XCoverWindow(XWindowServer *server, XConnection *x, const platform::Rect &rootRect, int level)
    : m_server(server)
    , m_x(x)
    , m_rect(rootRect)
{
    createWindow();
    setProperties(level);
    m_x->flush();
    m_server->addCover(this);
}

void XCoverWindow::createWindow()
{
    xcb_connection_t *c = m_x->xcb();
    m_window = xcb_generate_id(c);
    const auto w = quint16(std::max(1.0, std::round(m_rect.width)));
    const auto h = quint16(std::max(1.0, std::round(m_rect.height)));
    // A compositing manager draws a shadow around an opaque override-redirect
    // window: muffin (Cinnamon) draws 5 px of it, whatever the window type
    // (dock, DND or none). It leaves windows with an alpha channel alone, so
    // under a compositor the cover takes a 32-bit visual, filled fully opaque.
    // _NET_WM_BYPASS_COMPOSITOR does not help: muffin then shows no cover at all.
    const std::optional<xcb_visualid_t> argb = m_server->compositorRuns() ? argbVisual(m_x) : std::nullopt;
    if (argb) {
        m_alpha = 0xff000000u;
        const xcb_colormap_t colormap = xcb_generate_id(c);
        xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, m_x->root(), *argb);
        // A visual other than the parent's needs a border pixel and a colormap of its own.
        const quint32 mask
            = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
        const quint32 values[]
            = {fallbackColour | m_alpha, 0, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, colormap};
        xcb_create_window(c, 32, m_window, m_x->root(), qint16(std::lround(m_rect.x)), qint16(std::lround(m_rect.y)), w,
            h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, *argb, mask, values);
        xcb_free_colormap(c, colormap);
        m_x->selectedAtCreation(m_window, values[3]);
    } else {
        const quint32 mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
        // Selecting the button events makes the cover the window a click lands on,
        // so the icon under it never sees it.
        const quint32 values[] = {fallbackColour, 0, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), qint16(std::lround(m_rect.x)),
            qint16(std::lround(m_rect.y)), w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, mask, values);
        m_x->selectedAtCreation(m_window, values[3]);
    }
}

void XCoverWindow::setProperties(int level)
{
    xcb_connection_t *c = m_x->xcb();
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
    setAtoms("_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DOCK"});
    setAtoms("_NET_WM_STATE",
        {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    static const char wmClass[] = "lumarch\0Lumarch";
    xcb_change_property(
        c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof(wmClass), wmClass);
    const QByteArray name = QByteArrayLiteral("Lumarch cover");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, quint32(name.size()),
        name.constData());
    // WM_HINTS with input false: never take the keyboard focus.
    const quint32 hints[9] = {1u, 0u, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
}

void XCoverWindow::setBackgroundPixels(const QList<quint32> &pixels)
{
    xcb_connection_t *c = m_x->xcb();
    const xcb_screen_t *screen = m_x->screen();
    const auto w = quint16(std::max(1.0, std::round(m_rect.width)));
    const auto h = quint16(std::max(1.0, std::round(m_rect.height)));
    if (pixels.size() != qsizetype(w) * h)
        return;
    // The pixmap has the window's depth: 32 on the opaque ARGB visual used
    // under a compositor (its alpha bytes set), else the screen's.
    const quint8 depth = m_alpha ? 32 : screen->root_depth;
    QList<quint32> opaque = pixels;
    if (m_alpha) {
        for (quint32 &p : opaque)
            p |= m_alpha;
    }
    if (m_background == XCB_PIXMAP_NONE) {
        m_background = xcb_generate_id(c);
        xcb_create_pixmap(c, depth, m_background, m_window, w, h);
    }
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, m_background, 0, nullptr);
    // Row by row keeps each request well under the server's size limit.
    for (quint16 y = 0; y < h; ++y) {
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_background, gc, w, 1, 0, qint16(y), 0, depth, quint32(w) * 4,
            reinterpret_cast<const uint8_t *>(opaque.constData() + qsizetype(y) * w));
    }
    xcb_free_gc(c, gc);
    xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXMAP, &m_background);
}

XCoverWindow::~XCoverWindow()
{
    m_server->removeCover(this);
    if (m_background != XCB_PIXMAP_NONE)
        xcb_free_pixmap(m_x->xcb(), m_background);
    xcb_destroy_window(m_x->xcb(), m_window);
    m_x->flush();
}

bool XCoverWindow::compositorRuns(XConnection *x)
{
    return x->selectionOwner("_NET_WM_CM_S" + QByteArray::number(x->screenNumber())).has_value();
}

std::optional<xcb_visualid_t> XCoverWindow::argbVisual(XConnection *x)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(x->screen()); depths.rem; xcb_depth_next(&depths)) {
        if (depths.data->depth != 32)
            continue;
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000
                && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff)
                return v.data->visual_id;
        }
    }
    return std::nullopt;
}

namespace {

// The screen's pixels in a root rectangle, row by row (0xRRGGBB); absent
// when the screen cannot be read there.
std::optional<QList<quint32>> rootPixels(XConnection *x, int left, int top, int w, int h)
{
    auto image = x->reply<xcb_get_image_reply_t>(xcb_get_image(
        x->xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->root(), qint16(left), qint16(top), quint16(w), quint16(h), ~0u)
                                                     .sequence);
    if (!image || image->depth < 24 || xcb_get_image_data_length(image.get()) < w * h * 4)
        return std::nullopt; // only 32 bits per pixel is read
    const auto *data = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
    QList<quint32> pixels(qsizetype(w) * h);
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = data[i] & 0xffffffu;
    return pixels;
}

// The most common pixel on the border of a w × h image; of two as common, the lower.
quint32 commonestOnBorder(const QList<quint32> &pixels, int w, int h)
{
    QHash<quint32, int> counts;
    for (int yy = 0; yy < h; ++yy) {
        for (int xx = 0; xx < w; ++xx) {
            if (yy != 0 && yy != h - 1 && xx != 0 && xx != w - 1)
                continue;
            ++counts[pixels[qsizetype(yy) * w + xx]];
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

} // namespace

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
    const auto pixels = rootPixels(x, left, top, w, h);
    if (!pixels)
        return std::nullopt;
    return commonestOnBorder(*pixels, w, h);
}

namespace {
int channel(quint32 pixel, int shift) { return int((pixel >> shift) & 0xffu); }

quint32 mix(quint32 a, quint32 b, double t)
{
    quint32 out = 0;
    for (int shift : {0, 8, 16}) {
        const double v = channel(a, shift) + (channel(b, shift) - channel(a, shift)) * t;
        out |= quint32(std::clamp(int(std::lround(v)), 0, 255)) << shift;
    }
    return out;
}

// Close enough to be one background carried on, not a neighbour icon's edge.
bool alike(quint32 a, quint32 b)
{
    for (int shift : {0, 8, 16}) {
        if (std::abs(channel(a, shift) - channel(b, shift)) > 48)
            return false;
    }
    return true;
}
} // namespace

namespace {

// The run's own background in each line across the bar: the colour that shows
// most along the line where the icons leave the tray bare, or, for lines
// through the icons' middles, in the whole run; absent where none shows enough.
std::vector<std::optional<quint32>> bareBackground(const QList<quint32> &run, int w, int h, bool horizontal)
{
    const int length = horizontal ? w : h;
    const int across = horizontal ? h : w;
    QHash<quint32, int> all;
    quint32 overall = 0;
    for (quint32 p : run) {
        if (++all[p] > all.value(overall))
            overall = p;
    }
    const std::optional<quint32> whole
        = qint64(all.value(overall)) * 4 >= qint64(w) * h ? std::optional<quint32>(overall) : std::nullopt;
    std::vector<std::optional<quint32>> bare(across);
    for (int a = 0; a < across; ++a) {
        QHash<quint32, int> counts;
        quint32 most = 0;
        for (int l = 0; l < length; ++l) {
            const int px = horizontal ? l : a, py = horizontal ? a : l;
            const quint32 p = run.at(qsizetype(py) * w + px);
            if (++counts[p] > counts.value(most))
                most = p;
        }
        bare[a] = counts.value(most) * 4 >= length ? std::optional<quint32>(most) : whole;
    }
    return bare;
}

// Whether a line beside the run shows `colour` somewhere.
bool besideShows(
    const std::optional<QList<quint32>> &before, const std::optional<QList<quint32>> &after, quint32 colour)
{
    for (const auto *side : {&before, &after}) {
        if (*side && std::any_of((*side)->cbegin(), (*side)->cend(), [&](quint32 v) { return alike(v, colour); }))
            return true;
    }
    return false;
}

// The ends `b` and `e` of one line across the run, each left as it is where it
// shows the run's background `bare`; a side unlike it takes the other side, or
// the background where neither shows it.
void keepToBackground(quint32 &b, quint32 &e, quint32 bare)
{
    const bool likeBefore = alike(bare, b), likeAfter = alike(bare, e);
    if (!likeBefore && !likeAfter)
        b = e = bare;
    else if (!likeBefore)
        b = e;
    else if (!likeAfter)
        e = b;
}

// The lines beside a run carried across it, row by row (w × h): both sides
// alike, the run lies inside one background, so a gradient along the bar goes
// on from one side to the other; else the line before it stands. A side unlike
// the run's own background (`bare`) is a neighbour or a border and is not
// carried on: fluxbox's tray has a 1-px dark border and a dark label beside it.
QList<quint32> carryAcross(const std::optional<QList<quint32>> &before, const std::optional<QList<quint32>> &after,
    const std::vector<std::optional<quint32>> &bare, int w, int h, bool horizontal)
{
    const int length = horizontal ? w : h; // along the bar
    const int across = horizontal ? h : w;
    QList<quint32> fill(qsizetype(w) * h);
    for (int a = 0; a < across; ++a) {
        quint32 b = before ? before->at(a) : after->at(a);
        quint32 e = after ? after->at(a) : b;
        // The run's background counts only where the lines beside it show it
        // too somewhere (fluxbox's tray colour shows above and below the label
        // beside it); an icon that fills its run with one colour is no background.
        if (const auto m = a < int(bare.size()) ? bare[a] : std::nullopt; m && besideShows(before, after, *m))
            keepToBackground(b, e, *m);
        const bool blend = alike(b, e);
        for (int l = 0; l < length; ++l) {
            const quint32 p = blend ? mix(b, e, (l + 1.0) / (length + 1.0)) : b;
            const int px = horizontal ? l : a, py = horizontal ? a : l;
            fill[py * w + px] = p;
        }
    }
    return fill;
}

// A run of the panel, in whole pixels, on a screen of screenW × screenH.
struct Run {
    XConnection *x;
    int left, top, w, h;
    int screenW, screenH;

    // The screen's pixels of pw × ph at (px, py); absent where they leave the screen.
    std::optional<QList<quint32>> pixels(int px, int py, int pw, int ph) const
    {
        if (px < 0 || py < 0 || px + pw > screenW || py + ph > screenH)
            return std::nullopt;
        return rootPixels(x, px, py, pw, ph);
    }
    // The pixels of the line at `at`, along the bar, beside the run.
    std::optional<QList<quint32>> line(bool horizontal, int at) const
    {
        return horizontal ? pixels(at, top, 1, h) : pixels(left, at, w, 1);
    }
    // The lines just before and just after the run.
    int before(bool horizontal) const { return horizontal ? left - 1 : top - 1; }
    int after(bool horizontal) const { return horizontal ? left + w : top + h; }

    // How many pixels of the lines beside the run, either way, are alike the
    // run's own background in their line (`image`: the run's pixels).
    double agreement(const QList<quint32> &image, bool along) const
    {
        const auto bare = bareBackground(image, w, h, along);
        int n = 0;
        for (int at : {before(along), after(along)}) {
            const auto l = line(along, at);
            for (qsizetype a = 0; l && a < l->size() && a < qsizetype(bare.size()); ++a)
                n += bare[a] && alike(l->at(a), *bare[a]) ? 1 : 0;
        }
        return double(n) / (along ? h : w);
    }

    // Across the bar the background varies (a gradient, a texture's rows);
    // along it, it goes on beside the run. A run is longer along its bar,
    // but one icon is about square (24×25 on mate-panel's top bar): there the
    // bar runs the way whose lines beside it show the run's own background,
    // not the desktop beyond the panel's edge.
    bool horizontal(const std::optional<QList<quint32>> &image) const
    {
        if (std::max(w, h) >= 2 * std::min(w, h) || !image)
            return w >= h;
        const double asRows = agreement(*image, true), asColumns = agreement(*image, false);
        return asRows != asColumns ? asRows > asColumns : w >= h;
    }
};

} // namespace

std::optional<QList<quint32>> XCoverWindow::sampleFill(XConnection *x, const platform::Rect &rect)
{
    const xcb_screen_t *screen = x->screen();
    const Run run{x, int(std::lround(rect.x)), int(std::lround(rect.y)), std::max(1, int(std::lround(rect.width))),
        std::max(1, int(std::lround(rect.height))), screen->width_in_pixels, screen->height_in_pixels};
    // The run itself, under the icons, as the screen shows it before the cover.
    const auto image = run.pixels(run.left, run.top, run.w, run.h);
    const bool horizontal = run.horizontal(image);
    const auto before = run.line(horizontal, run.before(horizontal));
    const auto after = run.line(horizontal, run.after(horizontal));
    if (!before && !after)
        return std::nullopt;
    std::vector<std::optional<quint32>> bare;
    if (image)
        bare = bareBackground(*image, run.w, run.h, horizontal);
    return carryAcross(before, after, bare, run.w, run.h, horizontal);
}

void XCoverWindow::orderFrontRegardless()
{
    xcb_connection_t *c = m_x->xcb();
    if (!m_mapped) {
        if (m_rect.width < 1 || m_rect.height < 1)
            return; // nothing to cover; X has no empty windows
        // Read the panel before the cover hides it: the colour for the
        // record, and the pixels beside the run carried across it, so a
        // gradient or an image goes on under the cover and a solid panel stays solid.
        m_colour = sampleColour(m_x, m_rect).value_or(fallbackColour);
        const quint32 pixel = m_colour | m_alpha;
        xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXEL, &pixel);
        if (const auto fill = sampleFill(m_x, m_rect))
            setBackgroundPixels(*fill);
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
