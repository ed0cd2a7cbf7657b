#pragma once

#include "platform/Application.h"

#include <QObject>

// The running Qt application. The termination handler runs from aboutToQuit,
// that is when the event loop ends after terminate().
class QtApplication : public platform::Application {
public:
    QtApplication();

    void activateIgnoringOtherApps() override;
    void terminate() override;
    void setTerminationHandler(std::function<void()> handler) override;

private:
    QObject m_context;
    std::function<void()> m_terminationHandler;
};
