/*
 * Shows QtPopover's window through a LayerWindow made at the first geometry, with a LayerCatcher
 * for transient popovers made at the first show. anchorFor() gives the rectangle to open at,
 * setWindowGeometry() places the surface, and showWindow() and hideWindow() switch both surfaces.
 * A press outside and a surface closed by the compositor both end in performClose().
 */
#include "LayerPopover.h"

#include "LayerCatcher.h"
#include "LayerWindow.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

LayerPopover::LayerPopover(ItemFrame itemFrame, ItemFrame fallback)
    : m_itemFrame(std::move(itemFrame))
    , m_fallback(std::move(fallback))
{ }

LayerPopover::~LayerPopover()
{
    // Neither is given a parent, so both are deleted here.
    delete m_catcher;
    delete m_layer;
}

std::optional<QRect> LayerPopover::shownRect() const
{
    if (!m_layer || !m_layer->isMapped())
        return std::nullopt;
    return m_layer->geometry();
}

QRect LayerPopover::anchorFor(const platform::StatusItemRef &)
{
    // Qt knows nothing of where the bar drew the icon here: its geometry()
    // is empty and the pointer position it keeps is stale.
    if (m_itemFrame) {
        if (const auto frame = m_itemFrame(); frame && frame->isValid())
            return *frame;
    }
    if (m_fallback) {
        if (const auto frame = m_fallback(); frame && frame->isValid())
            return *frame;
    }
    // Last resort: one pixel at the primary screen's top-right corner, 1919,0 on a 1920 wide
    // screen at the origin.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1, 1);
    return QRect(s.right(), s.top(), 1, 1);
}

void LayerPopover::setWindowGeometry(const QRect &geometry)
{
    if (!m_layer) {
        m_layer = new LayerWindow(
            window(), LayerWindow::Layer::Overlay, LayerWindow::Keyboard::Exclusive, QStringLiteral("lumarch-popover"));
        connect(m_layer, &LayerWindow::closed, this, [this] { performClose(); });
    }
    m_layer->setGeometry(geometry);
    // The hole in the catcher's input must follow the popover, or clicks at its new place could
    // close it.
    if (m_catcher && m_catcher->isCovering())
        m_catcher->cover(geometry);
}

void LayerPopover::showWindow()
{
    if (!m_layer)
        setWindowGeometry(QRect(QPoint(), window()->size()));
    // The popover's surface first: sway draws the older of two on one layer above.
    m_layer->show();
    if (behavior() == platform::PopoverBehavior::Transient) {
        if (!m_catcher) {
            m_catcher = new LayerCatcher(QStringLiteral("lumarch-popover-outside"));
            connect(m_catcher, &LayerCatcher::pressed, this, [this] { performClose(); });
        }
        m_catcher->cover(m_layer->geometry());
    }
}

void LayerPopover::hideWindow()
{
    if (m_layer)
        m_layer->hide();
    if (m_catcher)
        m_catcher->release();
}

// True from the request on, before the compositor's configure; shownRect() waits for that.
bool LayerPopover::windowShown() const { return m_layer && m_layer->isShown(); }
