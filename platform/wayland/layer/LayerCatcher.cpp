/*
 * Lays a transparent window over one output as an overlay layer surface and turns a press on it
 * into pressed(). cover() sizes it and cuts the hole out of its input; release() hides it.
 */
#include "LayerCatcher.h"

#include "LayerWindow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

LayerCatcher::LayerCatcher(const QString &scope)
    : m_layer(new LayerWindow(this, LayerWindow::Layer::Overlay, LayerWindow::Keyboard::None, scope, this))
{
    QSurfaceFormat format = this->format();
    format.setAlphaBufferSize(8);
    setFormat(format);
}

// Hidden while the window still exists: the LayerWindow is a child, destroyed only after the
// QWindow part is gone.
LayerCatcher::~LayerCatcher() { m_layer->hide(); }

bool LayerCatcher::cover(const QRect &hole)
{
    QScreen *screen = QGuiApplication::screenAt(hole.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    // With the output at 1920,0, a hole at 2000,30 becomes 80,30 on the surface.
    const QRect output = screen->geometry();
    m_layer->setGeometry(output);
    // The mask is the surface's input region on Wayland.
    setMask(QRegion(QRect(QPoint(), output.size())).subtracted(QRegion(hole.translated(-output.topLeft()))));
    return m_layer->show();
}

void LayerCatcher::release() { m_layer->hide(); }

bool LayerCatcher::isCovering() const { return m_layer->isShown(); }

void LayerCatcher::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source replaces the pixels; blending a transparent colour over them would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
}

void LayerCatcher::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    Q_EMIT pressed();
}
