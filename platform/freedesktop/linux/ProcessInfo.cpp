/*
 * Answers questions about a process by reading its entries under /proc afresh on each call; no
 * process facts are kept between calls. Small text files come through readProcFile, and statFields
 * splits the stat line for the callers that need state, parent or start time. An absent or empty
 * result means the read or the parse failed, and callers pass that on rather than guess. Naming a
 * program builds on these reads: arguments and executable feed scriptOf, whose answer programName
 * prefers. signalProcess combines start time, owner and state to be certain of its target before
 * it sends.
 */
#include "ProcessInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Read with plain system calls: every refresh reads the stat file of each
// application's process, and QFile's engine costs several times the read.
QByteArray readProcFile(qint32 pid, const char *name, qint64 maxSize = 4096)
{
    if (pid <= 0)
        return {};
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), name);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // Files in /proc report no useful size, so the buffer is taken at its limit and cut to what
    // was read. Bytes past size are uninitialised until truncate drops them.
    QByteArray data(qsizetype(maxSize), Qt::Uninitialized);
    qsizetype size = 0;
    // One read may return less than asked, so this goes on until end of file, an error or a full
    // buffer. A longer file is cut at maxSize without notice.
    while (size < data.size()) {
        const ssize_t n = ::read(fd, data.data() + size, size_t(data.size() - size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        size += n;
    }
    ::close(fd);
    data.truncate(size);
    return data;
}

// The fields of /proc/PID/stat after the command name, which may itself hold
// spaces and parentheses; fields[0] is the state (field 3). Only the first 20
// (up to the start time) are split off.
QList<QByteArray> statFields(qint32 pid)
{
    const QByteArray stat = readProcFile(pid, "stat");
    // The last parenthesis ends the name: in "12 (a) b) S 1" the fields start at S, where the
    // first parenthesis would give b) as the state.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    QList<QByteArray> fields;
    fields.reserve(20);
    qsizetype at = close + 1;
    while (fields.size() < 20 && at < stat.size()) {
        while (at < stat.size() && (stat.at(at) == ' ' || stat.at(at) == '\n'))
            ++at;
        qsizetype end = at;
        while (end < stat.size() && stat.at(end) != ' ' && stat.at(end) != '\n')
            ++end;
        // Blanks at the end of the line leave end equal to at; no empty field is added for them.
        if (end > at)
            fields.append(stat.sliced(at, end - at));
        at = end;
    }
    return fields;
}

} // namespace

namespace ProcessInfo {

std::optional<quint64> startTime(qint32 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    // fields[0] is field 3 of the file, so fields[19] is field 22, the start time. A failed read
    // gives an empty list and ends here too.
    if (fields.size() < 20)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields[19].toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<uid_t> ownerUid(qint32 pid)
{
    // Asked of every process a refresh looks at: the one line is found in
    // place rather than the file split into its fifty-odd lines.
    const QByteArray status = readProcFile(pid, "status", 16384);
    // Matched only at the start of a line, so the same text inside another line is not taken for
    // the field.
    qsizetype at = status.startsWith("Uid:") ? 0 : status.indexOf("\nUid:");
    if (at < 0)
        return std::nullopt;
    // Steps over "Uid:", four characters, plus the newline when the match began with one.
    at += status.at(at) == '\n' ? 5 : 4;
    const qsizetype end = status.indexOf('\n', at);
    // The real uid is the first of four, separated by tabs.
    const QByteArray ids = status.sliced(at, (end < 0 ? status.size() : end) - at).simplified();
    const qsizetype space = ids.indexOf(' ');
    bool ok = false;
    const uint uid = (space < 0 ? ids : ids.first(space)).toUInt(&ok);
    return ok ? std::optional<uid_t>(uid_t(uid)) : std::nullopt;
}

bool isOwnedByCurrentUser(qint32 pid)
{
    const auto uid = ownerUid(pid);
    return uid && *uid == ::getuid();
}

bool isAlive(qint32 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

std::optional<qint32> parentPid(qint32 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    bool ok = false;
    // With the field missing, ok stays false, so the placeholder 0 is not mistaken for a parent
    // pid of 0, which is a valid answer.
    const qint32 parent = fields.size() > 1 ? fields[1].toInt(&ok) : 0;
    return ok ? std::optional<qint32>(parent) : std::nullopt;
}

std::optional<quint64> liveStartTime(qint32 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    // State and start time come from the same read, so both describe the same process even if the
    // pid is reused around the call.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields[19].toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<QString> commandName(qint32 pid)
{
    const QString name = QString::fromLocal8Bit(readProcFile(pid, "comm", 64)).trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

std::optional<QString> executable(qint32 pid)
{
    // The link is not read through readProcFile, so the pid is checked here as well.
    if (pid <= 0)
        return std::nullopt;
    const QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    return target.isEmpty() ? std::nullopt : std::optional<QString>(target);
}

bool isInterpreter(const QString &fileName)
{
    // A name from the list, then a version of digits and dots ("python3.11").
    // Checked by hand: a regular expression would load PCRE2 at start for this alone.
    static const char *const interpreters[]
        = {"python", "pypy", "perl", "ruby", "sh", "bash", "dash", "zsh", "node", "nodejs", "java", "gjs", "lua"};
    qsizetype end = fileName.size();
    // "python3.11" is cut back to "python"; a name of digits and dots only becomes empty and
    // matches nothing.
    while (end > 0
        && ((fileName.at(end - 1) >= QLatin1Char('0') && fileName.at(end - 1) <= QLatin1Char('9'))
            || fileName.at(end - 1) == QLatin1Char('.')))
        --end;
    const QStringView name = QStringView(fileName).first(end);
    for (const char *i : interpreters) {
        if (name == QLatin1String(i))
            return true;
    }
    return false;
}

namespace {

// The interpreter a command line runs, by the executable's name or argv[0]'s; empty for none.
QString interpreterFamily(const QString &executable, const QStringList &argv)
{
    // Needs a non-empty argv, which scriptOf has checked. The name returned keeps its version,
    // hence the prefix tests in optionMeaning.
    for (const QString &name : {QFileInfo(executable).fileName(), QFileInfo(argv.first()).fileName()}) {
        if (isInterpreter(name))
            return name;
    }
    return {};
}

// What an interpreter's option says of the script.
enum class OptionMeaning { Nothing, InlineCode, NextIsProgram, TakesValue };

OptionMeaning optionMeaning(const QString &family, const QString &option)
{
    // Code given inline names no script.
    static const QStringList inlineCode{QStringLiteral("-c"), QStringLiteral("-e"), QStringLiteral("-E"),
        QStringLiteral("--eval"), QStringLiteral("-p")};
    if (inlineCode.contains(option))
        return OptionMeaning::InlineCode;
    // python3 -m udiskie: the module is the program.
    const bool python = family.startsWith(QLatin1String("python")) || family.startsWith(QLatin1String("pypy"));
    if (python && option == QLatin1String("-m"))
        return OptionMeaning::NextIsProgram;
    if (family.startsWith(QLatin1String("java")) && option == QLatin1String("-jar"))
        return OptionMeaning::NextIsProgram;
    // Options that take the next word as their value.
    static const QStringList withValue{QStringLiteral("-W"), QStringLiteral("-X"), QStringLiteral("-cp"),
        QStringLiteral("-classpath"), QStringLiteral("--class-path"), QStringLiteral("-r"), QStringLiteral("--require"),
        QStringLiteral("-o")};
    // -o takes a value only for the shells: "bash -o errexit run.sh" skips errexit and finds
    // run.sh.
    if (withValue.contains(option) && !(option == QLatin1String("-o") && !family.contains(QLatin1String("sh"))))
        return OptionMeaning::TakesValue;
    return OptionMeaning::Nothing;
}

} // namespace

std::optional<QString> scriptOf(const QString &executable, const QStringList &argv)
{
    if (argv.size() < 2)
        return std::nullopt;
    const QString family = interpreterFamily(executable, argv);
    if (family.isEmpty())
        return std::nullopt;
    auto after = [&argv](qsizetype i) { return i + 1 < argv.size() ? std::optional<QString>(argv.at(i + 1)) : std::nullopt; };
    for (qsizetype i = 1; i < argv.size(); ++i) {
        const QString &a = argv.at(i);
        if (a == QLatin1String("--"))
            return after(i);
        if (a == QLatin1String("-"))
            return std::nullopt;
        if (!a.startsWith(QLatin1Char('-')))
            return a;
        switch (optionMeaning(family, a)) {
        case OptionMeaning::InlineCode:
            return std::nullopt;
        case OptionMeaning::NextIsProgram:
            return after(i);
        case OptionMeaning::TakesValue:
            // Steps over the value, so "python3 -W ignore a.py" gives a.py and not ignore.
            ++i;
            break;
        case OptionMeaning::Nothing:
            break;
        }
    }
    return std::nullopt;
}

QStringList arguments(qint32 pid)
{
    QByteArray cmdline = readProcFile(pid, "cmdline", qint64{64} * 1024);
    // Each argument ends in a NUL. Dropping just the last one avoids an extra empty argument, yet
    // keeps a real empty one at the end.
    if (cmdline.endsWith('\0'))
        cmdline.chop(1);
    QStringList list;
    // Splitting empty data would give one empty argument instead of none.
    if (cmdline.isEmpty())
        return list;
    for (const QByteArray &a : cmdline.split('\0'))
        list.append(QString::fromLocal8Bit(a));
    return list;
}

std::optional<QString> argv0Name(qint32 pid)
{
    const QStringList argv = arguments(pid);
    const QString name = argv.isEmpty() ? QString() : QFileInfo(argv.first()).fileName();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

std::optional<QString> programName(qint32 pid)
{
    const QStringList argv = arguments(pid);
    QString exe = executable(pid).value_or(QString());
    // The kernel appends this, ten characters, to the link once the file is removed or replaced.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    // Asked first, since the executable would name only the interpreter: "python3 -m udiskie"
    // gives udiskie.
    if (const auto script = scriptOf(exe, argv))
        return QFileInfo(*script).fileName();
    if (const QString name = QFileInfo(exe).fileName(); !name.isEmpty())
        return name;
    if (auto name = argv0Name(pid))
        return name;
    return commandName(pid);
}

QList<qint32> allProcesses()
{
    QList<qint32> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

std::optional<QByteArray> environmentValue(qint32 pid, const QByteArray &name)
{
    // The equals sign keeps PATH from matching PATHEXT. A variable set to nothing gives an empty
    // value, not an absent one.
    const QByteArray prefix = name + '=';
    for (const QByteArray &entry : readProcFile(pid, "environ", 1 << 20).split('\0')) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size());
    }
    return std::nullopt;
}

bool signalProcess(qint32 pid, quint64 expectedStart, int signal)
{
    // kill() takes zero and negative numbers for process groups, so they must not get through.
    if (pid <= 0 || pid == ::getpid())
        return false;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    // The pidfd pins the process: checked through /proc after it is open, the
    // identity cannot change before the signal goes out.
    const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        const bool same = startTime(pid) == expectedStart && isOwnedByCurrentUser(pid) && isAlive(pid);
        const bool sent = same && ::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0) == 0;
        ::close(fd);
        return sent;
    }
    // No such process, so nothing to signal. Other failures, such as a kernel without the call, go
    // on to kill() below.
    if (errno == ESRCH)
        return false;
#endif
    if (startTime(pid) != expectedStart || !isOwnedByCurrentUser(pid) || !isAlive(pid))
        return false;
    return ::kill(pid, signal) == 0;
}

} // namespace ProcessInfo
