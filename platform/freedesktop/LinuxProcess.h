#pragma once

#include "platform/Process.h"

// This process on Linux. The arguments are those main() received, taken before
// the Qt application exists, so the mode can be chosen from them.
class LinuxProcess : public platform::Process {
public:
    // The path the package installs the program at, compiled in.
    static QString installedExecutable();

    explicit LinuxProcess(QStringList arguments, QString installedPath = installedExecutable());

    qint32 processIdentifier() override;
    QStringList arguments() override;
    // "org.lumarch.Lumarch" only when the running executable is the installed copy.
    std::optional<QString> bundleIdentifier() override;
    void writeStandardOutput(const QString &text) override;
    void exit(int status) override;

    static QStringList argumentsFrom(int argc, char **argv);

private:
    QStringList m_arguments;
    QString m_installedPath;
};
