#pragma once

#include "platform/WindowServer.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class SwayMirror;

// Screens, cover windows and the window list on sway. Screens and windows
// come from the mirror of sway's tree; the bar is the strip it keeps; cover
// windows and this program's own surfaces are made and told by the layer-shell
// side, which registers them here.
class SwayWindowServer : public QObject, public platform::WindowServer {
    Q_OBJECT

public:
    explicit SwayWindowServer(SwayMirror *sway, QObject *parent = nullptr);
    ~SwayWindowServer() override;

    QList<platform::Rect> screenFrames() override;
    platform::CoverWindowRef createCoverWindow(const platform::CoverWindowSettings &settings) override;
    // Told from the event loop at once: the layer shell's covers are shown at
    // the compositor's configure, which this side does not follow.
    void whenCoversLaid(std::function<void()> done) override;
    std::optional<QVariant> copyWindowList() override;

    // A cover made on the overlay layer at `rect` (logical pixels, y down from
    // the top-left of the layout) with the settings' level; null when it cannot be.
    using CoverFactory = std::function<platform::CoverWindowRef(const platform::Rect &rect, int level)>;
    void setCoverFactory(CoverFactory make) { m_makeCover = std::move(make); }

    // One of this program's own surfaces in the window list: covers (26), the popover (101).
    struct Surface {
        int level = 0;
        platform::Rect rect; // logical pixels, y down
        QString owner;
    };
    // This program's surfaces on screen now, front first.
    using OwnSurfaces = std::function<QList<Surface>()>;
    void setOwnSurfaces(OwnSurfaces list) { m_ownSurfaces = std::move(list); }
    // The program that draws the bar (the tray's host, waybar); empty when unknown.
    void setBarOwner(std::function<QString()> owner) { m_barOwner = std::move(owner); }

    // Window space (y up from the primary screen's bottom) to layout pixels (y down), and back.
    static platform::Rect toLayout(const platform::Rect &window, double primaryHeight);
    static platform::Rect toWindowSpace(const platform::Rect &layout, double primaryHeight);
    static constexpr int barLevel = 24;

private:
    double primaryHeight();
    static QList<platform::Rect> toolkitScreens();

    SwayMirror *m_sway;
    CoverFactory m_makeCover;
    OwnSurfaces m_ownSurfaces;
    std::function<QString()> m_barOwner;
};
