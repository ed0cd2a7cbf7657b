#pragma once

#include "Image.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The program's own item in the desktop's panel.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setAutosaveName(const QString &name) = 0;
    // Whether the item has a button to click; a platform may give none.
    virtual bool hasButton() = 0;
    virtual void setImage(const std::optional<Image> &image) = 0; // absent: no image
    virtual void setAction(std::function<void()> action) = 0;     // runs at each click
    virtual void setAccessibilityLabel(const QString &label) = 0;
};
using StatusItemRef = std::shared_ptr<StatusItem>;

enum class PopoverBehavior { ApplicationDefined = 0, Transient = 1, Semitransient = 2 };
enum class RectEdge { MinX = 0, MinY = 1, MaxX = 2, MaxY = 3 };

// The window the status item opens.
class Popover {
public:
    virtual ~Popover() = default;
    virtual void setBehavior(PopoverBehavior behavior) = 0; // transient: closes on a click elsewhere
    virtual void setAnimates(bool animates) = 0;
    // The root view, built once and kept for the life of the popover (a QQuickItem on this desktop).
    virtual void setContentView(QObject *rootView) = 0;
    virtual bool hasContentView() = 0;
    virtual bool isShown() = 0;
    virtual void performClose() = 0;
    // Attached at `edge` of the item's button (min-y: below it in a top panel,
    // above it in a bottom panel), kept on screen.
    virtual void show(const StatusItemRef &relativeTo, RectEdge edge) = 0;
    // The popover's window takes the keyboard focus.
    virtual void makeKeyWindow() = 0;
};
using PopoverRef = std::shared_ptr<Popover>;

class StatusBar {
public:
    virtual ~StatusBar() = default;
    static constexpr double variableLength = -1.0;
    virtual StatusItemRef statusItem(double length) = 0;
    virtual PopoverRef makePopover() = 0;
};

} // namespace platform
