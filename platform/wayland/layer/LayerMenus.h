#pragma once

#include <functional>

class QMenu;
class QPoint;

// Tray menus of our own on Wayland: a QMenu with no window of ours as its
// parent would become a toplevel of its own, tiled by the compositor. Each
// menu goes on the overlay layer at its point instead, taking the keyboard,
// with a catcher beneath that closes it at a click elsewhere; submenus are
// drawn inline.
namespace LayerMenus {

// Makes the tray menus open so. `beforeShow` runs as a menu opens (the
// popover that asked for it closes, as it does when a menu takes the focus on X11).
void install(std::function<void()> beforeShow);

// Puts `menu` on screen at `at` (the layout's logical pixels) as a layer
// surface; false when there is no layer-shell.
bool show(QMenu *menu, const QPoint &at);

} // namespace LayerMenus
