/*
 * Decides whether a binary belongs to an installed tree by checking its resolved path, its folder
 * name and the desktop entry found relative to it; a mismatch in one of them gives an absent
 * result.
 */
#include "InstalledCopy.h"

#include "DesktopEntries.h"
#include "LinuxProcess.h"

#include <QDir>
#include <QFileInfo>

std::optional<QString> InstalledCopy::executable(const QString &executable)
{
    const QFileInfo exe(QFileInfo(executable).canonicalFilePath());
    if (exe.filePath().isEmpty() || exe.fileName() != QLatin1String("lumarch"))
        return std::nullopt;
    QDir bin = exe.absoluteDir();
    if (bin.dirName() != QLatin1String("bin"))
        return std::nullopt;
    const auto exec = DesktopEntries::readKey(entry(exe.filePath()), QStringLiteral("Exec"));
    const auto words = exec ? DesktopEntries::splitExec(*exec) : std::nullopt;
    if (!words || words->isEmpty())
        return std::nullopt;
    const QString &program = words->first();
    if (program.contains(QLatin1Char('/'))) {
        // Both sides are resolved, so an Exec naming a link to this binary still matches; a
        // program that does not exist resolves to an empty path and is refused.
        if (QFileInfo(program).canonicalFilePath() != exe.filePath())
            return std::nullopt;
    } else if (program != QLatin1String("lumarch")) {
        return std::nullopt;
    }
    return exe.filePath();
}

std::optional<QString> InstalledCopy::running() { return executable(LinuxProcess::runningExecutable()); }

QString InstalledCopy::entry(const QString &installedExecutable)
{
    QDir bin = QFileInfo(installedExecutable).absoluteDir();
    // For /opt/x/bin/lumarch this climbs from /opt/x/bin to /opt/x before the share path is
    // appended.
    if (!bin.cdUp())
        return {};
    return bin.filePath(QStringLiteral("share/applications/org.lumarch.Lumarch.desktop"));
}
