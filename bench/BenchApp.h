#pragma once

#include <QApplication>

// The one application object of the benchmark executable, made on first use and
// shared by every benchmark in it (Qt allows one per process). Offscreen unless
// the caller's environment chose a platform.
inline QApplication &benchApplication()
{
    static QApplication *app = []() -> QApplication * {
        if (auto *existing = qobject_cast<QApplication *>(QCoreApplication::instance()))
            return existing;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
        static int argc = 1;
        static char name[] = "lumarch-bench";
        static char *argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}
