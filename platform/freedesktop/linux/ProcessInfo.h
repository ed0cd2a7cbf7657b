#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include <sys/types.h>

// What /proc says about a process, and signals sent only to the process that was meant.
// Every read answers absent when the process has ended or cannot be read.
namespace ProcessInfo {

// The kernel's start time of the process (clock ticks since boot): together with
// the pid it names one process, since a pid can be reused once its process ends.
std::optional<quint64> startTime(qint32 pid);
// The real user id from /proc/PID/status.
std::optional<uid_t> ownerUid(qint32 pid);
// Owned by the user this program runs as (getuid()).
bool isOwnedByCurrentUser(qint32 pid);
// Exists and is not a zombie.
bool isAlive(qint32 pid);
// The parent's pid (field 4 of /proc/PID/stat).
std::optional<qint32> parentPid(qint32 pid);
// The start time of pid while it is alive (not a zombie); absent otherwise. One read.
std::optional<quint64> liveStartTime(qint32 pid);
// /proc/PID/comm: the kernel's short name (at most 15 characters).
std::optional<QString> commandName(qint32 pid);
// The resolved executable path; absent for another user's process unless we may read it.
std::optional<QString> executable(qint32 pid);
// Whether a program of this file name is an interpreter that runs a script
// named in its arguments: python3, perl, ruby, sh, bash, node, java and their versions.
bool isInterpreter(const QString &fileName);
// The script (or module, or jar) an interpreter runs: `argv` is the whole
// vector, argv[0] the interpreter; absent for another program, for code
// given inline (-c, -e) or when no script is named.
std::optional<QString> scriptOf(const QString &executable, const QStringList &argv);
// The whole argument vector from /proc/PID/cmdline (bounded to 64 KiB).
QStringList arguments(qint32 pid);
// The file name of argv[0], whole: a name may hold spaces.
std::optional<QString> argv0Name(qint32 pid);
// What names the program to a person: the script an interpreter runs, else
// the executable's file name, else argv[0]'s, else the kernel's short name
// (cut at 15 characters).
std::optional<QString> programName(qint32 pid);
// Every process id in /proc.
QList<qint32> allProcesses();
// The value of one variable in the environment the process started with
// (/proc/PID/environ, readable only for our own processes); absent when unset
// or unreadable.
std::optional<QByteArray> environmentValue(qint32 pid, const QByteArray &name);

// Sends `signal` only when pid is still the process that started at `startTime` and
// belongs to this user; false (nothing sent) otherwise. The identity is checked
// through a pidfd where the kernel has one, so a pid reused between the check and
// the signal cannot receive it.
bool signalProcess(qint32 pid, quint64 startTime, int signal);

} // namespace ProcessInfo
