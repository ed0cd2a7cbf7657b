#pragma once

#include <QString>
#include <optional>

// Lumarch as `cmake --install` lays it out under any prefix, also one chosen
// only at install time, so nothing is compiled in: <prefix>/bin/lumarch beside
// <prefix>/share/applications/org.lumarch.Lumarch.desktop, whose Exec starts it.
struct InstalledCopy {
    // The executable's resolved path when it is an installed copy, else absent.
    // The entry's Exec must name lumarch (left to PATH) or lead to this very file.
    static std::optional<QString> executable(const QString &executable);
    // This process's executable (the kernel's record, so neither argv[0] nor a
    // link on the way can make a build-tree copy pass for the installed one).
    static std::optional<QString> running();
    // The desktop entry beside an installed executable.
    static QString entry(const QString &installedExecutable);
};
