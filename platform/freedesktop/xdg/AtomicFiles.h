#pragma once

#include "platform/Files.h"

// Replaces a file whole: a new file created exclusively beside the target,
// written, synced, then renamed over it. Meant for shared directories such as
// /tmp, where a link or a file of someone else may wait at the target's path.
class AtomicFiles : public platform::Files {
public:
    bool writeAtomically(const QString &path, const QString &text) override;
};
