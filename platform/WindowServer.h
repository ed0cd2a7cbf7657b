#pragma once

#include "Geometry.h"

#include <QList>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// How a cover window is made; the values are those the cover code sets. The X
// side reads only contentRect and level: every cover it makes is borderless,
// unmanaged, without shadow or animation, on every desktop and taking clicks,
// which is what the remaining values describe, and it paints the panel's
// colour itself, so the material fields have nothing to choose there.
struct CoverWindowSettings {
    Rect contentRect; // window space
    int styleMask = 0; // borderless
    int backing = 2; // buffered
    bool defer = false;
    int level = 26; // one above the tray icons (25)
    bool opaque = false;
    bool clearBackground = true;
    bool hasShadow = false;
    bool ignoresMouseEvents = false; // the window takes clicks
    quint32 collectionBehavior = 0x151; // every desktop, stationary, out of the window cycle
    int animationBehavior = 2; // none

    // The content: the panel's material, filling the window.
    Rect effectFrame; // (0, 0, width, height)
    int material = 5; // menu
    int blendingMode = 0; // behind window
    int state = 1; // always active
    int autoresizingMask = 18; // width and height sizable

    friend bool operator==(const CoverWindowSettings &, const CoverWindowSettings &) = default;
};

class CoverWindow {
public:
    virtual ~CoverWindow() = default; // releasing the last reference destroys the window
    // Front of its level even when this program is not active, without taking the focus.
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
};
using CoverWindowRef = std::shared_ptr<CoverWindow>;

// Keys of the window list's dictionaries.
namespace WindowKey {
inline const QString Layer = QStringLiteral("kCGWindowLayer"); // integer
inline const QString OwnerName = QStringLiteral("kCGWindowOwnerName"); // text
inline const QString Bounds = QStringLiteral("kCGWindowBounds"); // dictionary of the four below
inline const QString X = QStringLiteral("X");
inline const QString Y = QStringLiteral("Y");
inline const QString Width = QStringLiteral("Width");
inline const QString Height = QStringLiteral("Height");
} // namespace WindowKey

class WindowServer {
public:
    virtual ~WindowServer() = default;
    // Screen frames in window space; the first is the primary screen (the one at the root origin).
    virtual QList<Rect> screenFrames() = 0;
    virtual CoverWindowRef createCoverWindow(const CoverWindowSettings &settings) = 0;
    // Calls `done` from the event loop once no cover ordered front is still on
    // its way to the screen: each is on screen, or the display gave up on it.
    virtual void whenCoversLaid(std::function<void()> done) = 0;
    // Every window, on screen or not, in stacking order: a list of dictionaries
    // keyed as above. Absent when the window list cannot be had.
    virtual std::optional<QVariant> copyWindowList() = 0;
};

} // namespace platform
