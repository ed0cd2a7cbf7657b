#include "LayerCover.h"

#include "LayerWindow.h"
#include "ScreenSample.h"

#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

class LayerCover::Surface : public QRasterWindow {
public:
    Surface(const QRect &rect, quint32 colour)
        : m_colour(colour)
        , m_layer(new LayerWindow(
              this, LayerWindow::Layer::Overlay, LayerWindow::Keyboard::None, QStringLiteral("lumarch-cover"), this))
    {
        setTitle(QStringLiteral("Lumarch cover"));
        m_layer->setGeometry(rect);
    }
    ~Surface() override { m_layer->hide(); }

    LayerWindow *layer() const { return m_layer; }
    void setColour(quint32 colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), QColor::fromRgb(m_colour));
    }
    // Taken and dropped: the icon beneath must not see the user's click.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }

private:
    quint32 m_colour;
    LayerWindow *m_layer;
};

namespace {

QList<LayerCover *> &allCovers()
{
    static QList<LayerCover *> covers;
    return covers;
}

// The bar's colour where a cover lay, by its rectangle: the covers are laid
// anew at every refresh, mostly where they were, and need not read the
// screen again there.
QHash<QString, quint32> &colours()
{
    static QHash<QString, quint32> known;
    return known;
}

QString keyOf(const QRect &r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Surfaces of covers that went while on screen. Each stays until a cover
// meant to replace it is on screen, so the icons beneath never show between
// one refresh's covers and the next's: a new layer surface is on screen only
// after the compositor's configure, a moment later.
struct Retired {
    QRect rect;
    LayerCover::Surface *surface;
};
QList<Retired> &retired()
{
    static QList<Retired> list;
    return list;
}

} // namespace

void LayerCover::releaseRetired(const std::optional<QRect> &mapped)
{
    auto &list = retired();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QRect r = list.at(i).rect;
        bool keep;
        if (mapped) {
            keep = !r.intersects(*mapped);
        } else {
            // A replacement on its way keeps it; none means the cover is gone for good.
            keep = std::any_of(allCovers().cbegin(), allCovers().cend(),
                [&](const LayerCover *c) { return c->m_wanted && !c->isMapped() && c->m_rect.intersects(r); });
        }
        if (!keep)
            delete list.takeAt(i).surface;
    }
}

LayerCover::LayerCover(const QRect &rect, int level)
    : m_rect(rect)
    , m_level(level)
{
    allCovers().append(this);
}

LayerCover::~LayerCover()
{
    allCovers().removeAll(this);
    delete m_sample;
    retire();
}

void LayerCover::retire()
{
    if (!m_surface)
        return;
    if (m_surface->layer()->isMapped()) {
        retired().append({m_rect, m_surface});
        QTimer::singleShot(0, [] { releaseRetired(std::nullopt); });
    } else {
        delete m_surface;
    }
    m_surface = nullptr;
}

bool LayerCover::isMapped() const { return m_surface && m_surface->layer()->isMapped(); }

quint32 LayerCover::colour() const { return colours().value(keyOf(m_rect), fallbackColour); }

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
    if ((m_surface && m_surface->layer()->isShown()) || m_sample)
        return;
    if (colours().contains(keyOf(m_rect))) {
        present();
        return;
    }
    // The bar is read before the cover hides it: one pixel around the run
    // shows the bar's own background beside the icons.
    const QRect around = m_rect.adjusted(-1, -1, 1, 1).intersected(QRect(0, 0, 1 << 15, 1 << 15));
    m_sample = new ScreenSample(around, [this](std::optional<quint32> colour) {
        if (colours().size() > 256)
            colours().clear();
        if (colour)
            colours().insert(keyOf(m_rect), *colour);
        m_sample->deleteLater();
        m_sample = nullptr;
        if (m_wanted)
            present(colour.value_or(fallbackColour));
    });
}

void LayerCover::present(std::optional<quint32> colour)
{
    const quint32 fill = colour.value_or(this->colour());
    if (!m_surface) {
        m_surface = new Surface(m_rect, fill);
        const QRect rect = m_rect;
        QObject::connect(m_surface->layer(), &LayerWindow::mapped, m_surface, [rect] { releaseRetired(rect); });
        // A replacement the compositor will not show replaces nothing.
        QObject::connect(m_surface->layer(), &LayerWindow::closed, m_surface, [rect] { releaseRetired(rect); });
    } else {
        m_surface->setColour(fill);
    }
    m_surface->layer()->show();
}

void LayerCover::orderOut()
{
    m_wanted = false;
    retire();
}
