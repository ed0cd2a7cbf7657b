#pragma once

#include "Element.h"

#include <functional>
#include <optional>

namespace platform {

namespace Attribute {
inline const QString ExtrasMenuBar = QStringLiteral("AXExtrasMenuBar");
inline const QString Children = QStringLiteral("AXChildren");
inline const QString Description = QStringLiteral("AXDescription");
inline const QString Title = QStringLiteral("AXTitle");
inline const QString Position = QStringLiteral("AXPosition");
inline const QString Size = QStringLiteral("AXSize");
// Of an item: the window that holds it (its panel), an element with "AXPosition" and "AXSize".
inline const QString Window = QStringLiteral("AXWindow");
} // namespace Attribute

namespace Action {
inline const QString Press = QStringLiteral("AXPress");
inline const QString ShowMenu = QStringLiteral("AXShowMenu");
} // namespace Action

class Accessibility {
public:
    virtual ~Accessibility() = default;
    // Asked anew at each use.
    virtual bool isProcessTrusted() = 0;
    // Tells the user what is needed for the permission; the result is not read.
    virtual void requestTrust() = 0;
    virtual ElementRef createApplication(qint32 pid) = 0;
    // An element that is no application: it has no extras bar and no children.
    virtual ElementRef createSystemWide() = 0;
    // Absent on a failed read, a missing value or an element that has gone.
    virtual std::optional<AXValue> copyAttributeValue(const ElementRef &element, const QString &attribute) = 0;
    // false is a failure code.
    virtual bool performAction(const ElementRef &element, const QString &action) = 0;
    // Calls `handler` on the main thread after the other applications' items
    // change without an application change the workspace reports: an item
    // appears or goes, or the panel moves its items (it lays them out again
    // whenever one joins). A burst of changes comes as one call.
    virtual void addItemsObserver(std::function<void()> handler) = 0;
    // Calls `done` once what is being read of the items in the background (a
    // frame found on the screen) is in, or after `timeoutMs`: for the one-shot
    // modes, which print what a running program would know. Where everything
    // is read at once, at once.
    virtual void whenSettled(int timeoutMs, std::function<void()> done)
    {
        (void)timeoutMs;
        done();
    }
};

} // namespace platform
