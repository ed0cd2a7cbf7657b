#include "LinuxProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

namespace {

// The first word of the Exec key of the entry's [Desktop Entry] group, unquoted;
// empty when the file cannot be read or has no Exec.
QString execProgram(const QString &desktopEntry)
{
    QFile file(desktopEntry);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine(64 * 1024)).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || !line.startsWith(QLatin1String("Exec")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        if (value.startsWith(QLatin1Char('"'))) {
            const qsizetype end = value.indexOf(QLatin1Char('"'), 1);
            return end < 0 ? QString() : value.mid(1, end - 1);
        }
        return value.section(QLatin1Char(' '), 0, 0);
    }
    return {};
}

} // namespace


std::optional<QString> LinuxProcess::installedExecutable(const QString &executable)
{
    const QFileInfo exe(QFileInfo(executable).canonicalFilePath());
    if (exe.filePath().isEmpty() || exe.fileName() != QLatin1String("lumarch"))
        return std::nullopt;
    QDir bin = exe.absoluteDir();
    if (bin.dirName() != QLatin1String("bin") || !bin.cdUp())
        return std::nullopt;
    const QString entry = bin.filePath(QStringLiteral("share/applications/org.lumarch.Lumarch.desktop"));
    const QString program = execProgram(entry);
    if (program.isEmpty())
        return std::nullopt;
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
