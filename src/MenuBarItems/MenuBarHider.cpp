/*
 * Holds the stored on/off choice for covering menu bar items and passes it to the cover. A changed
 * setting is saved and triggers a manager refresh, which comes back through apply() with the
 * current items.
 */
#include "MenuBarHider.h"

#include "MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"

#include "platform/Platform.h"

namespace {
MenuBarHider *s_shared = nullptr;
}

MenuBarHider::MenuBarHider()
{
    // Only a stored boolean counts; anything else under the key leaves the default, on.
    const auto stored = platform::current().defaults.object(defaultsKey);
    // The type test runs first, since std::get would throw on another type: a stored string gives
    // true, a stored false gives false.
    m_enabled = !(stored && std::holds_alternative<bool>(*stored)) || std::get<bool>(*stored);
}

MenuBarHider &MenuBarHider::shared()
{
    if (!s_shared)
        s_shared = new MenuBarHider;
    return *s_shared;
}

void MenuBarHider::resetSharedForTesting() { delete std::exchange(s_shared, nullptr); }

void MenuBarHider::setIsHiding(bool hiding)
{
    m_isHiding = hiding;
    Q_EMIT isHidingChanged();
}

void MenuBarHider::setEnabled(bool enabled)
{
    const bool previous = m_enabled;
    m_enabled = enabled;
    Q_EMIT enabledChanged();
    // Listeners are notified even when the value is the same, but saving and refreshing are
    // skipped.
    if (enabled == previous)
        return;
    platform::current().defaults.setBool(defaultsKey, enabled);
    MenuBarItemManager::shared().refresh();
}

void MenuBarHider::apply(const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid)
{
    setIsHiding(m_enabled);
    MenuBarCover::shared().update(m_enabled, items, avoid);
}
