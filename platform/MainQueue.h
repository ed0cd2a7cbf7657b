#pragma once

#include <functional>

namespace platform {

// Work for later on the main thread. Once scheduled, a task cannot be cancelled.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    // Runs after the current task has returned.
    virtual void async(std::function<void()> task) = 0;
    // Runs once, no earlier than `seconds` from now.
    virtual void asyncAfter(double seconds, std::function<void()> task) = 0;
};

} // namespace platform
