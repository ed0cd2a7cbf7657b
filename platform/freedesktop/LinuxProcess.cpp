#include "LinuxProcess.h"

#include "DesktopEntries.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>


std::optional<QString> LinuxProcess::installedExecutable(const QString &executable)
{
    const QFileInfo exe(QFileInfo(executable).canonicalFilePath());
    if (exe.filePath().isEmpty() || exe.fileName() != QLatin1String("lumarch"))
        return std::nullopt;
    QDir bin = exe.absoluteDir();
    if (bin.dirName() != QLatin1String("bin") || !bin.cdUp())
        return std::nullopt;
    const QString entry = bin.filePath(QStringLiteral("share/applications/org.lumarch.Lumarch.desktop"));
    const auto exec = DesktopEntries::readKey(entry, QStringLiteral("Exec"));
    const auto words = exec ? DesktopEntries::splitExec(*exec) : std::nullopt;
    if (!words || words->isEmpty())
        return std::nullopt;
    const QString program = words->first();
    // Exec=lumarch leaves the lookup to PATH; an absolute Exec must lead to this very file.
    if (program.contains(QLatin1Char('/'))) {
        if (QFileInfo(program).canonicalFilePath() != exe.filePath())
            return std::nullopt;
    } else if (program != QLatin1String("lumarch")) {
        return std::nullopt;
    }
    return exe.filePath();
}

QString LinuxProcess::installedEntry(const QString &installedExecutable)
{
    QDir bin = QFileInfo(installedExecutable).absoluteDir();
    if (!bin.cdUp())
        return {};
    return bin.filePath(QStringLiteral("share/applications/org.lumarch.Lumarch.desktop"));
}

QString LinuxProcess::runningExecutable()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

LinuxProcess::LinuxProcess(QStringList arguments)
    : m_arguments(std::move(arguments))
{
}

qint32 LinuxProcess::processIdentifier()
{
    return qint32(::getpid());
}

QStringList LinuxProcess::arguments()
{
    return m_arguments;
}

std::optional<QString> LinuxProcess::bundleIdentifier()
{
    // The kernel's own record of the executable, so neither argv[0] nor a
    // link on the way can make a build-tree copy pass for the installed one.
    if (!installedExecutable())
        return std::nullopt;
    return QStringLiteral("org.lumarch.Lumarch");
}

void LinuxProcess::writeStandardOutput(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void LinuxProcess::exit(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit, not exit(): the dumps end the process from inside the event loop,
    // with the application and the shared models still alive; running static
    // destructors under them would risk a crash after the work is done and
    // turn a clean status into a signal. Everything worth keeping is written
    // and flushed by then; the X server and the bus drop our windows and names.
    ::_exit(status);
}

QStringList LinuxProcess::argumentsFrom(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}
