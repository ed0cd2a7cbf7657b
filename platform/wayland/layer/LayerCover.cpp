#include "LayerCover.h"

#include "LayerWindow.h"
#include "ScreenSample.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
QList<const LayerCover *> &allCovers()
{
    static QList<const LayerCover *> covers;
    return covers;
}
} // namespace

class LayerCover::Surface : public QRasterWindow {
public:
    quint32 colour = LayerCover::fallbackColour;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor::fromRgb(colour));
    }
    // Taken and dropped: the icon beneath must not see the user's click.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
};

LayerCover::LayerCover(const QRect &rect, int level)
    : m_rect(rect)
    , m_level(level)
    , m_surface(new Surface)
    , m_layer(new LayerWindow(m_surface, LayerWindow::Layer::Overlay, LayerWindow::Keyboard::None,
          QStringLiteral("lumarch-cover"), m_surface))
{
    m_surface->setTitle(QStringLiteral("Lumarch cover"));
    m_layer->setGeometry(rect);
    allCovers().append(this);
}

LayerCover::~LayerCover()
{
    allCovers().removeAll(this);
    delete m_sample;
    m_layer->hide();
    delete m_surface;
}

bool LayerCover::isMapped() const { return m_layer->isMapped(); }

quint32 LayerCover::colour() const { return m_surface->colour; }

QList<const LayerCover *> LayerCover::shown()
{
    QList<const LayerCover *> list;
    for (const LayerCover *c : allCovers()) {
        if (c->isMapped())
            list.append(c);
    }
    return list;
}

void LayerCover::orderFrontRegardless()
{
    if (m_rect.width() < 1 || m_rect.height() < 1)
        return; // nothing to cover
    m_wanted = true;
    if (m_layer->isShown() || m_sample)
        return;
    if (m_sampled) {
        present();
        return;
    }
    // The bar is read before the cover hides it: one pixel around the run
    // shows the bar's own background beside the icons.
    const QRect around = m_rect.adjusted(-1, -1, 1, 1).intersected(QRect(0, 0, 1 << 15, 1 << 15));
    m_sample = new ScreenSample(around, [this](std::optional<quint32> colour) {
        m_sampled = true;
        m_surface->colour = colour.value_or(fallbackColour);
        m_sample->deleteLater();
        m_sample = nullptr;
        if (m_wanted)
            present();
    });
}

void LayerCover::present()
{
    m_layer->show();
    m_surface->requestUpdate();
}

void LayerCover::orderOut()
{
    m_wanted = false;
    m_layer->hide();
}
