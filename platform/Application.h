#pragma once

#include <functional>

namespace platform {

// This program as the desktop sees it.
class Application {
public:
    virtual ~Application() = default;
    // Brings the program to the front so that its popover can take the keyboard focus.
    virtual void activateIgnoringOtherApps() = 0;
    // Asks the program to quit normally; the termination handler runs before it ends.
    virtual void terminate() = 0;
    virtual void setTerminationHandler(std::function<void()> handler) = 0;
};

} // namespace platform
