#pragma once

#include <QString>

namespace platform {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    // One line, logged literally (never used as a format).
    virtual void log(const QString &line) = 0;
};

} // namespace platform
