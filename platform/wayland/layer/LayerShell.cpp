#include "LayerShell.h"

#include <QGuiApplication>

LayerShell::LayerShell()
    : QWaylandClientExtensionTemplate<LayerShell>(wantedVersion)
{
    // Bound now rather than on the next turn of the loop: the first cover or
    // popover may be asked for before that.
    initialize();
}

LayerShell::~LayerShell()
{
    if (isInitialized() && zwlr_layer_shell_v1::version() >= 3)
        destroy();
}

LayerShell *LayerShell::instance()
{
    static LayerShell *shell = []() -> LayerShell * {
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("wayland"))
            return nullptr;
        auto *s = new LayerShell;
        s->setParent(qGuiApp);
        return s;
    }();
    return shell && shell->isActive() ? shell : nullptr;
}
