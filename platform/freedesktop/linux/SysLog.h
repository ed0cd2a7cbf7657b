#pragma once

#include "platform/SystemLog.h"

// The system log (the journal keeps it) and standard error.
class SysLog : public platform::SystemLog {
public:
    SysLog();
    void log(const QString &line) override;
};
