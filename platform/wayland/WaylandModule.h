#pragma once

#include "platform/Platform.h"

#include <QString>
#include <QStringList>

// The Wayland backend is a module of its own (lumarch-wayland.so), which the
// program loads only in a Wayland session: an X11 run maps neither Qt's
// Wayland client library nor this backend's code. What the program and the
// module share is this: one entry point that hands out these calls.
namespace WaylandModule {

// Whether this session is one for the backend: a Wayland display and no X display.
inline bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("DISPLAY");
}

struct Backend; // the module's platform, opaque to the program

struct Entry {
    // The module and the program come from the same build; another one's module is refused.
    int version;
    // Why the Wayland display named by WAYLAND_DISPLAY cannot be reached; empty when it can.
    QString (*displayProblem)();
    // `arguments`: the process's arguments, the program path first.
    Backend *(*create)(const QStringList &arguments);
    platform::Platform &(*platform)(Backend *backend);
    void (*destroy)(Backend *backend);
};

constexpr int version = 1;
// The module's one exported function: `const Entry *lumarch_wayland_entry()`.
constexpr char entryPoint[] = "lumarch_wayland_entry";
constexpr char fileName[] = "lumarch-wayland.so";
using EntryFunction = const Entry *(*)();

} // namespace WaylandModule
