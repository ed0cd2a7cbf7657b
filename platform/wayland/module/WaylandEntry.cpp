// The entry point of the Wayland module: the program finds it by name.

#include "WaylandModule.h"
#include "WaylandPlatform.h"

namespace {

// Valid only for a pointer the creating function below made from a WaylandPlatform:
// reinterpret_cast checks nothing.
WaylandPlatform *backend(WaylandModule::Backend *b) { return reinterpret_cast<WaylandPlatform *>(b); }

} // namespace

extern "C" Q_DECL_EXPORT const WaylandModule::Entry *lumarch_wayland_entry()
{
    // Static, so the returned pointer outlives the call; the values are positional and must follow
    // the order of Entry's fields.
    static const WaylandModule::Entry entry{
        WaylandModule::version,
        [] { return WaylandPlatform::displayProblem().value_or(QString()); },
        [](const QStringList &arguments) {
            // The caller owns the result and gives it back to the last function here, which
            // deletes it as a WaylandPlatform.
            return reinterpret_cast<WaylandModule::Backend *>(new WaylandPlatform(arguments));
        },
        [](WaylandModule::Backend *b) -> platform::Platform & { return backend(b)->platform(); },
        [](WaylandModule::Backend *b) { delete backend(b); },
    };
    return &entry;
}
