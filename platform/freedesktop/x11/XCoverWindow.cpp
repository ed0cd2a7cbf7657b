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
    m_x->flushSoon();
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
    // Held on screen for a cover on its way, the window outlives this one until that one is mapped.
    if (m_leaving)
        m_server->holdWindow(m_window, m_background, m_rect);
    m_server->removeCover(this);
    if (!m_leaving) {
        if (m_background != XCB_PIXMAP_NONE)
            xcb_free_pixmap(m_x->xcb(), m_background);
        xcb_destroy_window(m_x->xcb(), m_window);
    }
    m_x->flushSoon();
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

// The largest difference of two pixels in one channel.
int distance(quint32 a, quint32 b)
{
    int most = 0;
    for (int shift : {0, 8, 16})
        most = std::max(most, std::abs(channel(a, shift) - channel(b, shift)));
    return most;
}

// Close enough to be one background carried on, not a neighbour icon's edge.
bool alike(quint32 a, quint32 b) { return distance(a, b) <= 48; }
} // namespace

namespace {

// A pixel of a run's image that was not read (under a cover of ours).
constexpr quint32 unread = 0xff000000u;

// The run's own background in each line across the bar: the colour that shows
// most along the line where the icons leave the tray bare, or, for lines
// through the icons' middles, in the whole run; absent where none shows enough.
// Pixels not read count for nothing.
std::vector<std::optional<quint32>> bareBackground(const QList<quint32> &run, int w, int h, bool horizontal)
{
    const int length = horizontal ? w : h;
    const int across = horizontal ? h : w;
    QHash<quint32, int> all;
    quint32 overall = 0;
    for (quint32 p : run) {
        if (p != unread && ++all[p] > all.value(overall))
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
            if (p != unread && ++counts[p] > counts.value(most))
                most = p;
        }
        bare[a] = counts.value(most) * 4 >= length ? std::optional<quint32>(most) : whole;
    }
    return bare;
}

// The step a plain background may take from one pixel to the next (dithering,
// a gradient): more is an edge.
constexpr int faintStep = 6;

// Whether a line beside the run shows `colour` somewhere, give or take a faint
// step. Only the panel's own colour does: a flat part of an icon (a white sheet,
// a pale band) may fill a good share of a line through the run, and near the
// panel's colour as it may be, it shows nowhere beside it.
bool besideShows(
    const std::optional<QList<quint32>> &before, const std::optional<QList<quint32>> &after, quint32 colour)
{
    for (const auto *side : {&before, &after}) {
        if (*side && std::any_of((*side)->cbegin(), (*side)->cend(), [&](quint32 v) {
                return distance(v, colour) <= faintStep;
            }))
            return true;
    }
    return false;
}

// The ends `b` and `e` of one line across the run, each left as it is where it
// shows the run's background `bare`; a side unlike it takes the other side, or
// the background where neither shows it. A line with a background of its own
// is one plain colour along the bar, so a side more than a faint step off it
// is the soft edge of an icon beside the run (mate-panel packs its icons edge
// to edge), which carried across would draw a streak over the cover.
void keepToBackground(quint32 &b, quint32 &e, quint32 bare)
{
    const bool likeBefore = distance(bare, b) <= faintStep, likeAfter = distance(bare, e) <= faintStep;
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

// A run of the panel, in whole pixels, as a patch of the screen shows it.
struct Run {
    const XCoverWindow::ScreenPatch &patch;
    QRect rect;

    // The patch's pixels of `r`; absent where one of them is not had.
    std::optional<QList<quint32>> pixels(const QRect &r) const
    {
        QList<quint32> out;
        out.reserve(qsizetype(r.width()) * r.height());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const auto p = patch.at(x, y);
                if (!p)
                    return std::nullopt;
                out.append(*p);
            }
        }
        return out;
    }
    // The run itself, under the icons, as the screen shows it before the cover;
    // what a cover of ours holds is left unread. Absent where it leaves the screen.
    std::optional<QList<quint32>> image() const
    {
        if (!QRect(QPoint(0, 0), patch.screen).contains(rect) || patch.pixels.isEmpty())
            return std::nullopt;
        QList<quint32> out;
        out.reserve(qsizetype(rect.width()) * rect.height());
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x)
                out.append(patch.at(x, y).value_or(unread));
        }
        return out;
    }
    // The line beside the run at `at`, along the bar.
    QRect lineAt(bool horizontal, int at) const
    {
        return horizontal ? QRect(at, rect.top(), 1, rect.height()) : QRect(rect.left(), at, rect.width(), 1);
    }
    std::optional<QList<quint32>> line(bool horizontal, std::optional<int> at) const
    {
        return at ? pixels(lineAt(horizontal, *at)) : std::nullopt;
    }
    // The nearest line beside the run from `from` on, a step at a time, that no
    // cover meets; absent once it leaves the screen.
    std::optional<int> bareLine(bool horizontal, int from, int step) const
    {
        const QRect screen(QPoint(0, 0), patch.screen);
        for (int at = from;; at += step) {
            const QRect l = lineAt(horizontal, at);
            if (!screen.contains(l))
                return std::nullopt;
            if (std::none_of(
                    patch.covers.cbegin(), patch.covers.cend(), [&](const QRect &c) { return c.intersects(l); }))
                return at;
        }
    }
    // The lines before and after the run.
    std::optional<int> before(bool horizontal) const
    {
        return bareLine(horizontal, horizontal ? rect.left() - 1 : rect.top() - 1, -1);
    }
    std::optional<int> after(bool horizontal) const
    {
        return bareLine(horizontal, horizontal ? rect.right() + 1 : rect.bottom() + 1, 1);
    }

    // How many pixels of the lines beside the run, either way, are alike the
    // run's own background in their line (`image`: the run's pixels).
    double agreement(const QList<quint32> &image, bool along) const
    {
        const auto bare = bareBackground(image, rect.width(), rect.height(), along);
        int n = 0;
        for (const auto at : {before(along), after(along)}) {
            const auto l = line(along, at);
            for (qsizetype a = 0; l && a < l->size() && a < qsizetype(bare.size()); ++a)
                n += bare[a] && alike(l->at(a), *bare[a]) ? 1 : 0;
        }
        return double(n) / (along ? rect.height() : rect.width());
    }

    // Across the bar the background varies (a gradient, a texture's rows);
    // along it, it goes on beside the run. A run is longer along its bar,
    // but one icon is about square (24×25 on mate-panel's top bar): there the
    // bar runs the way whose lines beside it show the run's own background,
    // not the desktop beyond the panel's edge.
    bool horizontal(const std::optional<QList<quint32>> &image) const
    {
        const int w = rect.width(), h = rect.height();
        if (std::max(w, h) >= 2 * std::min(w, h) || !image)
            return w >= h;
        const double asRows = agreement(*image, true), asColumns = agreement(*image, false);
        return asRows != asColumns ? asRows > asColumns : w >= h;
    }
};

// A rectangle in whole pixels, as the cover's window takes it.
QRect whole(const platform::Rect &r)
{
    return QRect(int(std::lround(r.x)), int(std::lround(r.y)), std::max(1, int(std::lround(r.width))),
        std::max(1, int(std::lround(r.height))));
}

// The ring of one pixel round `rect`, on the screen: what sampleColour() reads.
QRect ringAround(const platform::Rect &rect, const QSize &screen)
{
    const int left = std::max(0, int(std::floor(rect.x)) - 1);
    const int top = std::max(0, int(std::floor(rect.y)) - 1);
    const int right = std::min(screen.width(), int(std::ceil(rect.x + rect.width)) + 1);
    const int bottom = std::min(screen.height(), int(std::ceil(rect.y + rect.height)) + 1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

} // namespace

std::optional<quint32> XCoverWindow::ScreenPatch::at(int x, int y) const
{
    if (!area.contains(x, y) || pixels.size() != qsizetype(area.width()) * area.height())
        return std::nullopt;
    if (std::any_of(covers.cbegin(), covers.cend(), [&](const QRect &c) { return c.contains(x, y); }))
        return std::nullopt;
    return pixels.at(qsizetype(y - area.top()) * area.width() + (x - area.left()));
}

XCoverWindow::ScreenPatch XCoverWindow::patchAround(
    const platform::Rect &rect, const QSize &screen, const QList<QRect> &covers)
{
    ScreenPatch patch;
    patch.screen = screen;
    patch.covers = covers;
    const Run run{patch, whole(rect)};
    QRect area = run.rect.adjusted(-1, -1, 1, 1) | ringAround(rect, screen);
    for (bool horizontal : {true, false}) {
        for (const auto at : {run.before(horizontal), run.after(horizontal)}) {
            if (at)
                area |= run.lineAt(horizontal, *at);
        }
    }
    patch.area = area & QRect(QPoint(0, 0), screen);
    return patch;
}

unsigned int XCoverWindow::askPixels(XConnection *x, const ScreenPatch &patch)
{
    const QRect &a = patch.area;
    return xcb_get_image(x->xcb(), XCB_IMAGE_FORMAT_Z_PIXMAP, x->root(), qint16(a.x()), qint16(a.y()),
        quint16(a.width()), quint16(a.height()), ~0u)
        .sequence;
}

void XCoverWindow::takePixels(ScreenPatch &patch, const xcb_get_image_reply_t *image)
{
    patch.pixels.clear();
    const qsizetype n = qsizetype(patch.area.width()) * patch.area.height();
    // Only 32 bits per pixel is read.
    if (!image || image->depth < 24 || xcb_get_image_data_length(image) < n * 4)
        return;
    const auto *data = reinterpret_cast<const quint32 *>(xcb_get_image_data(image));
    patch.pixels.resize(n);
    for (qsizetype i = 0; i < n; ++i)
        patch.pixels[i] = data[i] & 0xffffffu;
}

std::optional<quint32> XCoverWindow::sampleColour(const ScreenPatch &patch, const platform::Rect &rect)
{
    // The most common pixel on the ring; of two as common, the lower.
    const QRect ring = ringAround(rect, patch.screen);
    if (ring.isEmpty())
        return std::nullopt;
    QHash<quint32, int> counts;
    for (int y = ring.top(); y <= ring.bottom(); ++y) {
        for (int x = ring.left(); x <= ring.right(); ++x) {
            if (y != ring.top() && y != ring.bottom() && x != ring.left() && x != ring.right())
                continue;
            if (const auto p = patch.at(x, y))
                ++counts[*p];
        }
    }
    if (counts.isEmpty())
        return std::nullopt;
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

std::optional<QList<quint32>> XCoverWindow::sampleFill(const ScreenPatch &patch, const platform::Rect &rect)
{
    const Run run{patch, whole(rect)};
    const auto image = run.image();
    const bool horizontal = run.horizontal(image);
    const auto before = run.line(horizontal, run.before(horizontal));
    const auto after = run.line(horizontal, run.after(horizontal));
    if (!before && !after)
        return std::nullopt;
    std::vector<std::optional<quint32>> bare;
    if (image)
        bare = bareBackground(*image, run.rect.width(), run.rect.height(), horizontal);
    return carryAcross(before, after, bare, run.rect.width(), run.rect.height(), horizontal);
}

void XCoverWindow::orderFrontRegardless()
{
    if (m_rect.width < 1 || m_rect.height < 1)
        return; // nothing to cover; X has no empty windows
    m_wanted = true;
    if (m_leaving) {
        m_leaving = false; // still on screen
        m_laid = true;
    }
    if (m_mapped) {
        raise();
        fence();
        return;
    }
    if (m_reading)
        return;
    // Read the panel before the cover hides it: the colour for the record, and
    // the pixels beside the run carried across it, so a gradient or an image
    // goes on under the cover and a solid panel stays solid. The covers of ours
    // on screen are no part of the panel and are read past.
    const xcb_screen_t *s = m_x->screen();
    ScreenPatch patch = patchAround(m_rect, QSize(s->width_in_pixels, s->height_in_pixels), m_server->coversShown());
    if (patch.area.isEmpty()) {
        lay(patch);
        return;
    }
    m_reading = true;
    const unsigned int sequence = askPixels(m_x, patch);
    m_x->replyLater<xcb_get_image_reply_t>(
        sequence, &m_context, [this, patch = std::move(patch)](XReply<xcb_get_image_reply_t> image) mutable {
            m_reading = false;
            if (!m_wanted) {
                m_server->coversSettled();
                return;
            }
            takePixels(patch, image.get());
            lay(patch);
        });
}

void XCoverWindow::lay(const ScreenPatch &patch)
{
    xcb_connection_t *c = m_x->xcb();
    m_colour = sampleColour(patch, m_rect).value_or(fallbackColour);
    const quint32 pixel = m_colour | m_alpha;
    xcb_change_window_attributes(c, m_window, XCB_CW_BACK_PIXEL, &pixel);
    if (const auto fill = sampleFill(patch, m_rect))
        setBackgroundPixels(*fill);
    xcb_map_window(c, m_window);
    m_mapped = true;
    raise();
    xcb_clear_area(c, 0, m_window, 0, 0, 0, 0);
    // The covers this one replaces go after its map, so nothing shows between them.
    m_server->coverMapped(this);
    fence();
}

void XCoverWindow::raise()
{
    const quint32 above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_x->xcb(), m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    m_x->flushSoon();
}

void XCoverWindow::fence()
{
    ++m_fences;
    m_x->replyLater<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus(m_x->xcb()).sequence, &m_context, [this](XReply<xcb_get_input_focus_reply_t> answer) {
            if (--m_fences == 0)
                m_laid = answer && m_wanted && m_mapped && !m_leaving;
            m_server->coversSettled();
        });
}

void XCoverWindow::orderOut()
{
    m_wanted = false;
    m_laid = false;
    if (m_mapped && !m_leaving) {
        if (m_server->coverComingOver(m_rect))
            m_leaving = true;
        else
            letGo();
    }
    m_server->coversSettled();
}

void XCoverWindow::letGo()
{
    m_leaving = false;
    if (!m_mapped)
        return;
    xcb_unmap_window(m_x->xcb(), m_window);
    m_mapped = false;
    m_x->flushSoon();
}
