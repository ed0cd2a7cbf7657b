/*
 * Keeps one process-wide pointer to the desktop services; install() must run before current(),
 * which otherwise aborts.
 */
#include "Platform.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
Platform *installed = nullptr;
}

void install(Platform *platform)
{
    // Not owned: the caller keeps it alive.
    installed = platform;
}

Platform &current()
{
    if (!installed) {
        std::fputs("lumarch: internal error: no platform installed\n", stderr);
        std::abort();
    }
    return *installed;
}

} // namespace platform
