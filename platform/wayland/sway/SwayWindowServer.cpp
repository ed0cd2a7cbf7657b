#include "SwayWindowServer.h"

#include "ProcessInfo.h"
#include "SwayMirror.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVariantMap>

SwayWindowServer::SwayWindowServer(SwayMirror *sway, QObject *parent)
    : QObject(parent)
    , m_sway(sway)
{ }

SwayWindowServer::~SwayWindowServer() = default;

platform::Rect SwayWindowServer::toLayout(const platform::Rect &r, double primaryHeight)
{
    return platform::Rect(r.x, primaryHeight - (r.y + r.height), r.width, r.height);
}

platform::Rect SwayWindowServer::toWindowSpace(const platform::Rect &r, double primaryHeight)
{
    // The same flip: y up from the primary's bottom and y down from its top mirror each other.
    return toLayout(r, primaryHeight);
}

namespace {

// The primary screen is the output at the layout's origin, else the first active one.
const SwayTree::Output *primaryOutput(const QList<SwayTree::Output> &outputs)
{
    const SwayTree::Output *first = nullptr;
    for (const SwayTree::Output &o : outputs) {
        if (!o.active)
            continue;
        if (o.rect.x == 0 && o.rect.y == 0)
            return &o;
        if (!first)
            first = &o;
    }
    return first;
}

QVariantMap entry(int layer, const QString &owner, const platform::Rect &r)
{
    QVariantMap bounds;
    bounds.insert(platform::WindowKey::X, r.x);
    bounds.insert(platform::WindowKey::Y, r.y);
    bounds.insert(platform::WindowKey::Width, r.width);
    bounds.insert(platform::WindowKey::Height, r.height);
    QVariantMap e;
    e.insert(platform::WindowKey::Layer, layer);
    if (!owner.isEmpty())
        e.insert(platform::WindowKey::OwnerName, owner);
    e.insert(platform::WindowKey::Bounds, bounds);
    return e;
}

// The windows front to back, as far as sway tells: pointers into `windows`.
QList<const SwayTree::Window *> stackedWindows(const QList<SwayTree::Window> &windows)
{
    // Sway's tree lists no stacking order across workspaces: the focused
    // window first, then floating ones (they stand above the tiled), then the rest.
    QList<const SwayTree::Window *> ordered;
    for (const SwayTree::Window &w : windows) {
        if (w.focused)
            ordered.append(&w);
    }
    for (bool floating : {true, false}) {
        for (const SwayTree::Window &w : windows) {
            if (!w.focused && w.floating == floating)
                ordered.append(&w);
        }
    }
    return ordered;
}

} // namespace

double SwayWindowServer::primaryHeight()
{
    const SwayTree::Output *primary = m_sway ? primaryOutput(m_sway->outputs()) : nullptr;
    if (primary)
        return primary->rect.height;
    const QList<platform::Rect> screens = toolkitScreens();
    return screens.isEmpty() ? 0 : screens.constFirst().height;
}

QList<platform::Rect> SwayWindowServer::toolkitScreens()
{
    // Another compositor: the screens as the toolkit has them from wl_output,
    // the primary first. No application's window is known there.
    QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    screens.removeAll(primary);
    screens.prepend(primary);
    const double height = primary->geometry().height();
    QList<platform::Rect> frames;
    for (const QScreen *s : std::as_const(screens)) {
        const QRect g = s->geometry();
        frames.append(toWindowSpace(platform::Rect(g.x(), g.y(), g.width(), g.height()), height));
    }
    return frames;
}

QList<platform::Rect> SwayWindowServer::screenFrames()
{
    const QList<SwayTree::Output> &outputs = m_sway ? m_sway->outputs() : QList<SwayTree::Output>();
    const SwayTree::Output *primary = primaryOutput(outputs);
    if (!primary)
        return toolkitScreens();
    QList<platform::Rect> frames{toWindowSpace(primary->rect, primary->rect.height)};
    for (const SwayTree::Output &o : outputs) {
        if (o.active && &o != primary)
            frames.append(toWindowSpace(o.rect, primary->rect.height));
    }
    return frames;
}

platform::CoverWindowRef SwayWindowServer::createCoverWindow(const platform::CoverWindowSettings &settings)
{
    const double height = primaryHeight();
    if (!m_makeCover || height <= 0)
        return nullptr;
    return m_makeCover(toLayout(settings.contentRect, height), settings.level);
}

void SwayWindowServer::whenCoversLaid(std::function<void()> done) { QTimer::singleShot(0, this, std::move(done)); }

std::optional<QVariant> SwayWindowServer::copyWindowList()
{
    if (!m_sway || !m_sway->isAvailable())
        return std::nullopt;
    // Front to back: our popover and covers stand on the overlay layer, the
    // bar on the top layer, the applications' windows below both.
    QVariantList list;
    if (m_ownSurfaces) {
        for (const Surface &s : m_ownSurfaces())
            list.append(entry(s.level, s.owner, s.rect));
    }
    if (const auto strip = m_sway->barStrip())
        list.append(entry(barLevel, m_barOwner ? m_barOwner() : QString(), *strip));
    for (const SwayTree::Window *w : stackedWindows(m_sway->windows())) {
        QString owner = w->pid > 0 ? ProcessInfo::programName(w->pid).value_or(QString()) : QString();
        if (owner.isEmpty())
            owner = w->appId;
        list.append(entry(0, owner, w->rect));
    }
    return QVariant(list);
}
