#pragma once

#include "platform/Process.h"

// This process on Linux. The arguments are those main() received, taken before
// the Qt application exists, so the mode can be chosen from them.
class LinuxProcess : public platform::Process {
public:
    // The running executable's resolved path when it is an installed copy, else
    // absent. Installed means: the executable is <prefix>/bin/lumarch and
    // <prefix>/share/applications/org.lumarch.Lumarch.desktop exists with an
    // Exec naming lumarch. It holds for any prefix, also one chosen only at
    // install time (cmake --install --prefix), so nothing is compiled in.
    static std::optional<QString> installedExecutable(const QString &executable = runningExecutable());
    // The desktop entry beside an installed executable.
    static QString installedEntry(const QString &installedExecutable);
    // The kernel's record of this process's executable, links resolved.
    static QString runningExecutable();

    // Whether the file is a Lumarch executable, whatever its name: it carries
    // Lumarch's ELF note (lumarchNoteName, type lumarchNoteType, the bundle
    // identifier as its text), which main.cpp puts into the program.
    static bool isLumarchExecutable(const QString &path);
    // Every running Lumarch that counts as an instance of this one, this
    // process included: a process of this user, on this X display, whose
    // executable (/proc/PID/exe, so a renamed, moved or rebuilt copy too) is a
    // Lumarch executable. A program that is merely called lumarch is not one.
    static QList<qint32> lumarchInstances();
    static constexpr char lumarchNoteName[] = "Lumarch";
    static constexpr quint32 lumarchNoteType = 1;

    explicit LinuxProcess(QStringList arguments);

    qint32 processIdentifier() override;
    QStringList arguments() override;
    // "org.lumarch.Lumarch" only when the running executable is the installed copy.
    std::optional<QString> bundleIdentifier() override;
    void writeStandardOutput(const QString &text) override;
    void exit(int status) override;

    static QStringList argumentsFrom(int argc, char **argv);

private:
    QStringList m_arguments;
};
