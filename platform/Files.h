#pragma once

#include <QString>

namespace platform {

class Files {
public:
    virtual ~Files() = default;
    // Replaces the file with exactly `text` in UTF-8, atomically; false when it could not.
    // A link planted at the path is replaced, never followed.
    virtual bool writeAtomically(const QString &path, const QString &text) = 0;
};

} // namespace platform
