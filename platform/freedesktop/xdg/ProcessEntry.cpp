/*
 * Takes a process id to a desktop entry. The executable path first settles whether the process is
 * this program; for others, path, arguments and window names form one query to the shared entries.
 */
#include "ProcessEntry.h"

#include "InstalledCopy.h"
#include "ProcessInfo.h"

#include <QFileInfo>

ProcessEntry ProcessEntry::of(qint32 pid, const QString &windowInstance, const QString &windowClass)
{
    ProcessEntry found;
    QString exe = ProcessInfo::executable(pid).value_or(QString());
    // Linux adds this suffix, 10 characters long, to the path of a running program whose file was
    // removed or replaced.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    if (QFileInfo(exe).fileName() == QLatin1String("lumarch")) {
        found.isLumarch = true;
        if (const auto installed = InstalledCopy::executable(exe)) {
            // The installed copy is known by its layout, under any prefix, in the
            // XDG data folders or not.
            found.isInstalledLumarch = true;
            found.entry = DesktopEntries::entryAt(InstalledCopy::entry(*installed));
        }
        return found;
    }
    DesktopEntries::Query query
        = DesktopEntries::queryFor(exe, ProcessInfo::arguments(pid), windowInstance, windowClass);
    // Last resort, when neither executable nor script gives a name.
    if (query.executables.isEmpty() && query.script.isEmpty()) {
        if (const auto comm = ProcessInfo::commandName(pid))
            query.executables.append(*comm);
    }
    found.entry = DesktopEntries::shared().match(query);
    return found;
}
