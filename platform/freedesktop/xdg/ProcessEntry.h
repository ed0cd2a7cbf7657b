#pragma once

#include "DesktopEntries.h"

#include <QString>
#include <optional>

// Which application a running process is: the desktop entry that names it,
// from its executable, its arguments and what its windows call it (WM_CLASS's
// instance and class on X11, the app_id on Wayland). This program is told
// apart: the build tree's copy is no installed application, whatever entry
// matches its name; the installed copy is named by the entry beside it.
struct ProcessEntry {
    std::optional<DesktopEntries::Entry> entry;
    bool isLumarch = false;
    bool isInstalledLumarch = false;

    static ProcessEntry of(qint32 pid, const QString &windowInstance, const QString &windowClass);
};
