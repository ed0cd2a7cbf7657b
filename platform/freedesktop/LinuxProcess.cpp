#include "LinuxProcess.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

#ifndef LUMARCH_INSTALLED_EXECUTABLE
#define LUMARCH_INSTALLED_EXECUTABLE "/usr/local/bin/lumarch"
#endif

QString LinuxProcess::installedExecutable()
{
    return QStringLiteral(LUMARCH_INSTALLED_EXECUTABLE);
}

LinuxProcess::LinuxProcess(QStringList arguments, QString installedPath)
    : m_arguments(std::move(arguments))
    , m_installedPath(std::move(installedPath))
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
    const QString running = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString installed = QFileInfo(m_installedPath).canonicalFilePath();
    if (running.isEmpty() || installed.isEmpty() || running != installed)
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
