#pragma once

#include "platform/WindowServer.h"

#include <QPointer>
#include <QRasterWindow>
#include <QRect>

#include <optional>

class ScreenSample;

// A cover laid over bar icons on Wayland: a surface of ours on the overlay
// layer, above the bar, that never takes the keyboard, filled with the bar's
// colour where it lies and taking the clicks meant for what it covers.
class LayerCover : public platform::CoverWindow {
public:
    // waybar's own background, for a bar whose pixels cannot be read.
    static constexpr quint32 fallbackColour = 0x2b303b;

    // `rect`: the layout's logical pixels, y down.
    LayerCover(const QRect &rect, int level);
    ~LayerCover() override;

    void orderFrontRegardless() override;
    void orderOut() override;

    QRect rect() const { return m_rect; }
    int level() const { return m_level; }
    bool isMapped() const;
    quint32 colour() const;

    // The covers on screen now, in the order they were made.
    static QList<const LayerCover *> shown();

    class Surface;

private:
    void present(std::optional<quint32> colour = std::nullopt);
    void retire();
    // Drops the surfaces of gone covers: those under `mapped`, a cover now on
    // screen, or without it those no cover on its way replaces.
    static void releaseRetired(const std::optional<QRect> &mapped);

    QRect m_rect;
    int m_level;
    Surface *m_surface = nullptr;
    QPointer<ScreenSample> m_sample;
    bool m_wanted = false;
};
