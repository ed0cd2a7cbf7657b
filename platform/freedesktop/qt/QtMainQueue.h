#pragma once

#include "platform/MainQueue.h"

#include <QObject>

// Work for later on the Qt event loop of the main thread.
class QtMainQueue : public platform::MainQueue {
public:
    void async(std::function<void()> task) override;
    void asyncAfter(double seconds, std::function<void()> task) override;

    // Seconds as whole milliseconds, rounded up so a task never runs early;
    // negative or not a number: 0, beyond what a timer holds: the longest it does.
    static int delayMilliseconds(double seconds);

private:
    QObject m_context;
};
