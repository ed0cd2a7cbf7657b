#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// This process: its identity, its arguments, its standard output and its end.
class Process {
public:
    virtual ~Process() = default;
    virtual qint32 processIdentifier() = 0;
    // Including the program path as the first element.
    virtual QStringList arguments() = 0;
    // The bundle identifier the running process reports; absent unless it runs as the installed copy.
    virtual std::optional<QString> bundleIdentifier() = 0;
    virtual void writeStandardOutput(const QString &text) = 0;
    // Ends the process with that status. Callers return right after it, so a
    // substitute that does not end the process leaves nothing half done.
    virtual void exit(int status) = 0;
    // Memory was freed in bulk (rows or items that went): hand it back to the
    // system where the allocator keeps it. Soon, not now; nothing by default.
    virtual void releaseFreedMemory() {}
};

} // namespace platform
