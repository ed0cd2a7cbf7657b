/*
 * Makes the status item and the popovers, and keeps weak references to the popovers so they can be
 * closed or located later without being kept alive.
 */
#include "LayerStatusBar.h"

#include "QtStatusItem.h"

LayerStatusBar::LayerStatusBar(LayerPopover::ItemFrame itemFrame, LayerPopover::ItemFrame fallback)
    : m_itemFrame(std::move(itemFrame))
    , m_fallback(std::move(fallback))
{ }

platform::StatusItemRef LayerStatusBar::statusItem(double) { return std::make_shared<QtStatusItem>(); }

platform::PopoverRef LayerStatusBar::makePopover()
{
    auto popover = std::make_shared<LayerPopover>(m_itemFrame, m_fallback);
    // Expired entries are dropped at each new popover, so the list does not grow with those
    // already gone.
    std::erase_if(m_popovers, [](const std::weak_ptr<LayerPopover> &p) { return p.expired(); });
    m_popovers.push_back(popover);
    return popover;
}

void LayerStatusBar::closePopovers()
{
    for (const auto &weak : m_popovers) {
        // The locked pointer keeps the popover alive until performClose() returns.
        if (const auto popover = weak.lock(); popover && popover->isShown())
            popover->performClose();
    }
}

std::optional<QRect> LayerStatusBar::shownPopover() const
{
    for (const auto &weak : m_popovers) {
        if (const auto popover = weak.lock()) {
            if (const auto rect = popover->shownRect())
                return rect;
        }
    }
    return std::nullopt;
}
