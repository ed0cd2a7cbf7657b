#pragma once

#include "platform/Process.h"

#include <functional>

// This process on Linux. The arguments are those main() received, taken before
// the Qt application exists, so the mode can be chosen from them.
class LinuxProcess : public platform::Process {
public:
    // The kernel's record of this process's executable, links resolved.
    static QString runningExecutable();

    // Whether the file is a Lumarch executable, whatever its name: it carries
    // Lumarch's ELF note (lumarchNoteName, type lumarchNoteType, the bundle
    // identifier as its text), which main.cpp puts into the program.
    static bool isLumarchExecutable(const QString &path);
    // Every running Lumarch that counts as an instance of this one, this
    // process included: a process of this user, on this desktop (desktopOf), whose
    // executable (/proc/PID/exe, so a renamed, moved or rebuilt copy too) is a
    // Lumarch executable. A program that is merely called lumarch is not one.
    static QList<qint32> lumarchInstances();
    // The desktop an environment shows on, as lumarchInstances() tells one
    // from another: its X display when it has one, else its Wayland socket
    // (WAYLAND_DISPLAY under XDG_RUNTIME_DIR unless absolute); empty when neither.
    using EnvironmentValue = std::function<std::optional<QByteArray>(const char *name)>;
    static QByteArray desktopOf(const EnvironmentValue &value);
    static constexpr char lumarchNoteName[] = "Lumarch";
    static constexpr quint32 lumarchNoteType = 1;

    // isInstalled tells whether this process is the installed copy (the
    // install layout is the desktop entries' business); absent: it is not.
    explicit LinuxProcess(QStringList arguments, std::function<bool()> isInstalled = {});

    qint32 processIdentifier() override;
    QStringList arguments() override;
    // "org.lumarch.Lumarch" only when the running executable is the installed copy.
    std::optional<QString> bundleIdentifier() override;
    void writeStandardOutput(const QString &text) override;
    void exit(int status) override;
    void releaseFreedMemory() override;

    static QStringList argumentsFrom(int argc, char **argv);

private:
    QStringList m_arguments;
    std::function<bool()> m_isInstalled;
};
