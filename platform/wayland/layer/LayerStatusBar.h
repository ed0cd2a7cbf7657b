#pragma once

#include "LayerPopover.h"

#include "platform/StatusBar.h"

#include <memory>

// The own status item (Qt's tray icon, a StatusNotifierItem the bar shows) and
// popovers on the overlay layer, opened at the item's frame in the bar.
class LayerStatusBar : public platform::StatusBar {
public:
    LayerStatusBar(LayerPopover::ItemFrame itemFrame, LayerPopover::ItemFrame fallback);

    platform::StatusItemRef statusItem(double length) override;
    platform::PopoverRef makePopover() override;

    // Closes the popovers made here that are open.
    void closePopovers();
    // The popover's rectangle while one is on screen, for the window list.
    std::optional<QRect> shownPopover() const;

private:
    LayerPopover::ItemFrame m_itemFrame;
    LayerPopover::ItemFrame m_fallback;
    std::vector<std::weak_ptr<LayerPopover>> m_popovers;
};
