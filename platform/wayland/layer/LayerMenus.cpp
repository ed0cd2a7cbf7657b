/*
 * Presents tray menus as layer surfaces, falling back to QMenu::popup() when that fails. install()
 * hands TrayMenu the presenter; show() fits the menu's rectangle to the screen, shows it through a
 * LayerWindow and covers the rest of the output with a LayerCatcher. A press on the catcher closes
 * the menu, and the menu's aboutToHide takes both surfaces down.
 */
#include "LayerMenus.h"

#include "LayerCatcher.h"
#include "LayerWindow.h"
#include "TrayMenu.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace {

// Where a menu of `size` opened at `at` goes: there, or moved back onto the screen.
QRect menuRect(const QPoint &at, const QSize &size)
{
    QScreen *screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QRect r(at, size);
    if (!screen)
        return r;
    const QRect s = screen->geometry();
    // Right and bottom go first, so a menu larger than the screen ends with its top-left corner
    // visible. On a 1920 pixel wide screen at 0, a 200 wide menu opened at 1800 moves to 1720.
    if (r.right() > s.right())
        r.moveRight(s.right());
    if (r.bottom() > s.bottom())
        r.moveBottom(s.bottom());
    if (r.left() < s.left())
        r.moveLeft(s.left());
    if (r.top() < s.top())
        r.moveTop(s.top());
    return r;
}

} // namespace

void LayerMenus::install(std::function<void()> beforeShow)
{
    TrayMenu::setPresenter({[beforeShow](QMenu *menu, const QPoint &at) {
                                if (beforeShow)
                                    beforeShow();
                                if (!show(menu, at))
                                    menu->popup(at);
                            },
        true});
}

bool LayerMenus::show(QMenu *menu, const QPoint &at)
{
    if (!LayerWindow::available())
        return false;
    // Both live as long as the menu.
    auto *catcher = new LayerCatcher(QStringLiteral("lumarch-menu-outside"));
    QObject::connect(menu, &QObject::destroyed, catcher, &QObject::deleteLater);
    auto *layer = new LayerWindow(
        menu, LayerWindow::Layer::Overlay, LayerWindow::Keyboard::Exclusive, QStringLiteral("lumarch-menu"), menu);
    // The size hint depends on the style, which polishing applies.
    menu->ensurePolished();
    const QRect rect = menuRect(at, menu->sizeHint());
    layer->setGeometry(rect);
    QObject::connect(catcher, &LayerCatcher::pressed, menu, &QMenu::close);
    QObject::connect(menu, &QMenu::aboutToHide, catcher, &LayerCatcher::release);
    // Queued, so the menu finishes its own hiding before LayerWindow::hide() hides the widget
    // again.
    QObject::connect(menu, &QMenu::aboutToHide, layer, &LayerWindow::hide, Qt::QueuedConnection);
    // The menu's surface first: sway draws the older of two on one layer above.
    if (!layer->show())
        return false;
    catcher->cover(rect);
    return true;
}
