#include "LayerWindow.h"

#include "LayerShell.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client-protocol.h>

class LayerWindow::Surface : public QtWayland::zwlr_layer_surface_v1 {
public:
    Surface(LayerWindow *owner, struct ::zwlr_layer_surface_v1 *object)
        : QtWayland::zwlr_layer_surface_v1(object)
        , m_owner(owner)
    { }
    ~Surface() override { destroy(); }

protected:
    void zwlr_layer_surface_v1_configure(uint32_t serial, uint32_t width, uint32_t height) override
    {
        ack_configure(serial);
        m_owner->onConfigure(width, height);
    }
    void zwlr_layer_surface_v1_closed() override { m_owner->onClosed(); }

private:
    LayerWindow *m_owner;
};

LayerWindow::LayerWindow(QWindow *window, Layer layer, Keyboard keyboard, const QString &scope, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_layer(layer)
    , m_keyboard(keyboard)
    , m_scope(scope)
{
    prepare(window);
}

LayerWindow::LayerWindow(QWidget *widget, Layer layer, Keyboard keyboard, const QString &scope, QObject *parent)
    : QObject(parent)
    , m_widget(widget)
    , m_layer(layer)
    , m_keyboard(keyboard)
    , m_scope(scope)
{
    widget->setWindowFlag(Qt::BypassWindowManagerHint);
}

LayerWindow::~LayerWindow() { hide(); }

bool LayerWindow::available() { return LayerShell::instance() != nullptr; }

void LayerWindow::prepare(QWindow *window) { window->setFlag(Qt::BypassWindowManagerHint); }

QWindow *LayerWindow::window() const
{
    if (m_widget)
        return m_widget->windowHandle();
    return m_window;
}

void LayerWindow::setGeometry(const QRect &rect)
{
    m_rect = rect;
    // Qt keeps the position of a window without a shell role as it is told:
    // with it, mapToGlobal() and QCursor::pos() give layout points.
    if (m_widget)
        m_widget->setGeometry(rect);
    else if (m_window)
        m_window->setGeometry(rect);
    if (m_surface) {
        applyGeometry();
        // The new size and margins take effect with the next commit; the
        // window commits when it draws at its new size, but a move alone draws nothing.
        if (QWindow *w = window()) {
            auto *native = QGuiApplication::platformNativeInterface();
            if (auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", w)))
                wl_surface_commit(surface);
        }
    }
}

void LayerWindow::applyGeometry()
{
    // Margins count from the corner of the output the surface is on.
    const QRect r = (m_rect.isValid() ? m_rect : QRect(0, 0, 1, 1)).translated(-m_outputOrigin);
    m_surface->set_anchor(QtWayland::zwlr_layer_surface_v1::anchor_top | QtWayland::zwlr_layer_surface_v1::anchor_left);
    m_surface->set_margin(r.y(), 0, 0, r.x());
    m_surface->set_size(quint32(r.width()), quint32(r.height()));
    // Placed where asked, over the bar too, not moved out of its strip.
    m_surface->set_exclusive_zone(-1);
}

bool LayerWindow::show()
{
    if (m_surface)
        return true;
    LayerShell *shell = LayerShell::instance();
    QWindow *w = nullptr;
    if (m_widget) {
        m_widget->winId();
        w = m_widget->windowHandle();
    } else if (m_window) {
        m_window->create();
        w = m_window;
    }
    if (!shell || !w)
        return false;
    auto *native = QGuiApplication::platformNativeInterface();
    auto *surface = static_cast<wl_surface *>(native->nativeResourceForWindow("surface", w));
    if (!surface)
        return false;
    // On the output that shows the rectangle: left to itself the compositor
    // would choose the one the user last used.
    QScreen *screen = QGuiApplication::screenAt(m_rect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    auto *output = screen ? static_cast<wl_output *>(native->nativeResourceForScreen("output", screen)) : nullptr;
    m_outputOrigin = output ? screen->geometry().topLeft() : QPoint();
    Keyboard keyboard = m_keyboard;
    if (keyboard == Keyboard::OnDemand && shell->QtWayland::zwlr_layer_shell_v1::version() < 4)
        keyboard = Keyboard::Exclusive;
    m_surface = std::make_unique<Surface>(this, shell->get_layer_surface(surface, nullptr, quint32(m_layer), m_scope));
    m_surface->set_keyboard_interactivity(quint32(keyboard));
    applyGeometry();
    // No buffer yet: the compositor answers this commit with the first configure.
    wl_surface_commit(surface);
    return true;
}

void LayerWindow::onConfigure(quint32, quint32)
{
    if (m_mapped)
        return;
    m_mapped = true;
    if (m_widget)
        m_widget->show();
    else if (m_window)
        m_window->show();
    Q_EMIT mapped();
}

void LayerWindow::onClosed()
{
    hide();
    Q_EMIT closed();
}

void LayerWindow::hide()
{
    const bool had = m_surface != nullptr;
    m_surface.reset();
    m_mapped = false;
    if (!had)
        return;
    // The surface goes with the platform window; the next show() makes both anew.
    // A widget keeps its window (QWidget owns it): a menu is shown once and deleted.
    if (m_widget) {
        m_widget->hide();
    } else if (m_window) {
        m_window->hide();
        m_window->destroy();
    }
}
