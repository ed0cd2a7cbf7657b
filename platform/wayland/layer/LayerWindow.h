#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <memory>

class QWidget;
class QWindow;

// Puts a window of ours on a layer of the output (wlr-layer-shell) at a
// rectangle of the layout, anchored to the output's top-left corner with the
// rectangle as margins, so it sits exactly there, above or below the bar as
// the layer says, and is never tiled by the compositor.
//
// The window must carry Qt::BypassWindowManagerHint, and the process must run
// with QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT=1: Qt then gives its surface no
// shell role, which leaves the role to this class. A layer surface may get no
// buffer before the compositor's first configure, so show() only asks for the
// role and the window is shown when that configure comes. hide() gives up the
// role and the window's platform resources: Qt 6.4 keeps no surface across a
// hide that a layer surface could be made again from.
class LayerWindow : public QObject {
    Q_OBJECT

public:
    enum class Layer : quint32 { Background = 0, Bottom = 1, Top = 2, Overlay = 3 };
    enum class Keyboard : quint32 { None = 0, Exclusive = 1, OnDemand = 2 };

    // `scope`: the layer surface's namespace, which the compositor may show.
    LayerWindow(QWindow *window, Layer layer, Keyboard keyboard, const QString &scope, QObject *parent = nullptr);
    // For a widget's own window (a menu): shown and hidden as the widget.
    LayerWindow(QWidget *widget, Layer layer, Keyboard keyboard, const QString &scope, QObject *parent = nullptr);
    ~LayerWindow() override;

    // Whether layer surfaces can be made: Qt runs on Wayland and the compositor offers layer-shell.
    static bool available();
    // Sets the flag that keeps Qt from giving the window a shell role of its own.
    static void prepare(QWindow *window);

    // Where the window goes, in the layout's logical pixels; kept while it is shown.
    void setGeometry(const QRect &rect);
    QRect geometry() const { return m_rect; }

    // Asks for the role; the window shows at the compositor's configure. False
    // when there is no layer-shell to ask.
    bool show();
    void hide();
    // Between show() and hide(), whether or not the compositor has configured it yet.
    bool isShown() const { return m_surface != nullptr; }
    // The window is on screen: configured and shown.
    bool isMapped() const { return m_mapped; }

Q_SIGNALS:
    // The first configure came and the window was shown.
    void mapped();
    // The compositor took the surface away (its output went); the window is hidden.
    void closed();

private:
    class Surface;
    friend class Surface;
    void onConfigure(quint32 width, quint32 height);
    void onClosed();
    void applyGeometry();
    QWindow *window() const;

    QPointer<QWindow> m_window;
    QPointer<QWidget> m_widget;
    Layer m_layer;
    Keyboard m_keyboard;
    QString m_scope;
    QRect m_rect;
    QPoint m_outputOrigin; // of the output the surface is on, in the layout
    std::unique_ptr<Surface> m_surface;
    bool m_mapped = false;
};
