#pragma once

#include "QtPopover.h"

#include <QRect>
#include <functional>
#include <optional>

class LayerCatcher;
class LayerWindow;

// The popover on a Wayland compositor with layer-shell: the same Qt Quick
// window, on the overlay layer at the status item's frame, taking the
// keyboard while it is open. A transient popover closes at a click anywhere
// outside it, which a transparent surface beneath it catches: the click on
// the status item that closes it goes there too, so it never opens it again.
class LayerPopover : public QtPopover {
    Q_OBJECT

public:
    // Where the status item is (the layout's logical pixels); absent when not known.
    using ItemFrame = std::function<std::optional<QRect>()>;
    // `itemFrame`: the own item's frame in the bar; `fallback`: where to open
    // when that is not known (under the bar's strip at the right).
    LayerPopover(ItemFrame itemFrame, ItemFrame fallback);
    ~LayerPopover() override;

    // The keyboard is the popover's already: it takes it on the overlay layer while it is open.
    void makeKeyWindow() override { }

    LayerWindow *layerWindow() const { return m_layer; }
    // The popover's rectangle while it is on screen.
    std::optional<QRect> shownRect() const;

protected:
    QRect anchorFor(const platform::StatusItemRef &relativeTo) override;
    void setWindowGeometry(const QRect &geometry) override;
    void showWindow() override;
    void hideWindow() override;
    bool windowShown() const override;

private:
    ItemFrame m_itemFrame;
    ItemFrame m_fallback;
    LayerWindow *m_layer = nullptr;
    LayerCatcher *m_catcher = nullptr;
};
