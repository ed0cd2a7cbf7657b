#pragma once

#include "qwayland-wlr-layer-shell-unstable-v1.h"

#include <QWaylandClientExtensionTemplate>

// The compositor's layer-shell (wlr-layer-shell), bound on Qt's own Wayland
// connection. Qt 6.4 has no binding of its own for it, and Debian's
// layer-shell-qt is built for Qt 5.
class LayerShell : public QWaylandClientExtensionTemplate<LayerShell>, public QtWayland::zwlr_layer_shell_v1 {
    Q_OBJECT

public:
    // on_demand keyboard focus came with version 4.
    static constexpr int wantedVersion = 4;

    // The one binding of this process; null when Qt does not run on Wayland
    // or the compositor offers no layer-shell.
    static LayerShell *instance();

    ~LayerShell() override;

private:
    LayerShell();
};
