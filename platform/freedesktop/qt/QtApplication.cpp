#include "QtApplication.h"

#include <QCoreApplication>

QtApplication::QtApplication()
{
    if (auto *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, [this] {
            if (m_terminationHandler)
                m_terminationHandler();
        });
    }
}

void QtApplication::activateIgnoringOtherApps()
{
    // X11 gives a program no way to bring itself to the front that a window
    // manager will honour; the popover's window asks for the focus itself
    // when it is shown.
}

void QtApplication::terminate() { QCoreApplication::quit(); }

void QtApplication::setTerminationHandler(std::function<void()> handler) { m_terminationHandler = std::move(handler); }
