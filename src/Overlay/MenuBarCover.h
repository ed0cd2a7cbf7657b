#pragma once

#include "MenuBarItems/MenuBarItem.h"

#include "platform/Geometry.h"
#include "platform/WindowServer.h"

#include <QList>
#include <optional>

// The windows that cover other applications' tray items in the panel.
class MenuBarCover {
public:
    static constexpr double mergeGap = 6.0;

    static MenuBarCover &shared();
    static void resetSharedForTesting();

    // While enabled, one window over each run of items to hide: the windows of
    // runs that stay as they were are kept, new ones are laid, then those of
    // runs that went are taken down. Disabled, every cover is taken down.
    void update(bool enabled, const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid);
    void removeAllWindows();

    static bool shouldHide(const MenuBarItem &item);
    // Frames grouped into horizontal runs, ascending by minX.
    static QList<platform::Rect> runs(const QList<platform::Rect> &frames, double gap);
    // The runs with the part that lies horizontally within `avoid` cut out.
    static QList<platform::Rect> subtracting(const platform::Rect &avoid, const QList<platform::Rect> &runs);
    // The rectangles to cover, bar by bar: the frames of the items to hide that share a bar form runs
    // along it (horizontal runs in a horizontal bar, vertical ones in a bar taller than wide), `avoid`
    // cuts only the runs of the bar that holds it, and no run reaches past its bar's frame. Items whose
    // bar is unknown form runs of their own, as one horizontal bar. Bars in the items' order.
    static QList<platform::Rect> coverRuns(
        const QList<MenuBarItem> &items, const std::optional<platform::Rect> &avoid, double gap);
    // Accessibility space (y down from the primary screen's top) to window space (y up from its bottom).
    static platform::Rect windowFrame(const platform::Rect &rect, double screenHeight);

private:
    MenuBarCover() = default;
    struct Laid {
        platform::CoverWindowSettings settings;
        platform::CoverWindowRef window;
    };
    QList<Laid> m_windows; // in the order of the runs
};
