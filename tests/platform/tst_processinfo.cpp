/*
 * Checks what ProcessInfo reads about a process, and when it agrees to signal one, against real
 * processes: this one and children started through Child. A test that starts a child first waits
 * in waitForExec() until the new program shows, then takes its start time and hands pid and start
 * time together to signalProcess(). That pair is the identity of a process, because the kernel can
 * give a pid to a later one. The tests expect a signal for a matching pair, and a refusal for this
 * process, an ended one or another user's.
 */
#include "platform/freedesktop/linux/ProcessInfo.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

// A child that sleeps until it is ended; killed and reaped at the end of the test.
struct Child {
    QProcess process;
    explicit Child(const QString &program, const QStringList &arguments = {QStringLiteral("60")})
    {
        process.start(program, arguments);
        process.waitForStarted(5000);
    }
    ~Child()
    {
        // kill() only sends SIGKILL; the wait after it reaps the child and so removes its /proc
        // entry, which endedProcessReadsAbsent() relies on.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    qint32 pid() const { return qint32(process.processId()); }
    // The kernel makes the exec visible a moment after fork; /proc then names the new
    // program. It renames the process before it lays out the new arguments, so the
    // exec is over only once the arguments are there as well.
    bool waitForExec(const QString &comm)
    {
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid()));
            // Until the exec the child is a copy of this process and has arguments of its own, so
            // the name must match first. Files in /proc report a size of 0, hence the read of one
            // byte.
            if (ProcessInfo::commandName(pid()) == comm && cmdline.open(QIODevice::ReadOnly)
                && !cmdline.read(1).isEmpty())
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    // The wait gives a signal sent just before up to 300 ms to take effect.
    bool stillRunning() { return !process.waitForFinished(300); }
};

} // namespace

class ProcessInfoTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsOfThisProcess();
    void statWithAwkwardNames_data();
    void statWithAwkwardNames();
    void endedProcessReadsAbsent();
    void signalReachesOnlyTheProcessMeant_data();
    void signalReachesOnlyTheProcessMeant();
    void anotherUsersProcessIsRefused();
};

void ProcessInfoTest::readsOfThisProcess()
{
    const qint32 self = qint32(::getpid());
    QCOMPARE(ProcessInfo::ownerUid(self), std::optional<uid_t>(::getuid()));
    QVERIFY(ProcessInfo::isOwnedByCurrentUser(self));
    QVERIFY(ProcessInfo::isAlive(self));
    const auto started = ProcessInfo::startTime(self);
    QVERIFY(started);
    QCOMPARE(ProcessInfo::startTime(self), started);
    QVERIFY(ProcessInfo::allProcesses().contains(self));
    // The suffix is the file name of this test's own binary and has to follow it if the build
    // target is renamed.
    QVERIFY(ProcessInfo::executable(self).value_or(QString()).endsWith(QLatin1String("/platform_processinfo")));
    // Never a signal to ourselves, even with the right identity.
    QVERIFY(!ProcessInfo::signalProcess(self, *started, 0));
}

void ProcessInfoTest::statWithAwkwardNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "sleeper";
    QTest::newRow("space") << "a b";
    // A parser that ends the name at the first closing parenthesis would take "y" for the process
    // state here.
    QTest::newRow("parentheses") << "x) y ( z";
    // The stat line reads "PID (1) S 1 1) S ...": ending the name at the first parenthesis finds a
    // believable state S and parent 1, with every later field misplaced.
    QTest::newRow("looks like stat") << "1) S 1 1";
}

// The command name sits in parentheses in /proc/PID/stat and may hold anything;
// the fields after it must still be found.
void ProcessInfoTest::statWithAwkwardNames()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString program = dir.filePath(name);
    // A copy and not a link: the kernel resolves links, so /proc/PID/exe would name the installed
    // program instead of this path.
    QVERIFY(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    Child child(program);
    QVERIFY(child.waitForExec(name));

    const auto selfStart = ProcessInfo::startTime(qint32(::getpid()));
    const auto childStart = ProcessInfo::startTime(child.pid());
    QVERIFY(selfStart && childStart);
    // Equal is allowed, as the kernel counts start times in clock ticks and both may fall in the
    // same one.
    QVERIFY(*childStart >= *selfStart);
    QVERIFY(ProcessInfo::isAlive(child.pid()));
    // Whole, spaces and all.
    QCOMPARE(ProcessInfo::argv0Name(child.pid()), std::optional<QString>(name));
    QCOMPARE(ProcessInfo::programName(child.pid()), std::optional<QString>(name));
    QCOMPARE(ProcessInfo::executable(child.pid()), std::optional<QString>(program));
    // With the right identity the signal goes out.
    QVERIFY(ProcessInfo::signalProcess(child.pid(), *childStart, SIGTERM));
    QVERIFY(child.process.waitForFinished(5000));
}

void ProcessInfoTest::endedProcessReadsAbsent()
{
    qint32 pid = 0;
    quint64 started = 0;
    {
        // The end of this scope runs ~Child(), so the checks below meet a pid that has been killed
        // and reaped.
        Child child(QStringLiteral("sleep"));
        QVERIFY(child.waitForExec(QStringLiteral("sleep")));
        pid = child.pid();
        started = ProcessInfo::startTime(pid).value_or(0);
    }
    QVERIFY(!ProcessInfo::isAlive(pid));
    // A start time may be found if the pid has been reused, but then it must be a different one.
    QVERIFY(!ProcessInfo::startTime(pid) || *ProcessInfo::startTime(pid) != started);
    QVERIFY(!ProcessInfo::signalProcess(pid, started, SIGKILL));
    // For kill(), 0 means the caller's process group and -1 every process it may signal, so
    // neither may get through.
    QVERIFY(!ProcessInfo::signalProcess(0, 0, SIGKILL));
    QVERIFY(!ProcessInfo::signalProcess(-1, 0, SIGKILL));
}

void ProcessInfoTest::signalReachesOnlyTheProcessMeant_data()
{
    QTest::addColumn<qint64>("startOffset"); // added to the true start time
    QTest::addColumn<bool>("sent");
    QTest::newRow("same process") << qint64(0) << true;
    QTest::newRow("a process that started later under the same pid") << qint64(1) << false;
    QTest::newRow("a process that started earlier under the same pid") << qint64(-1) << false;
}

void ProcessInfoTest::signalReachesOnlyTheProcessMeant()
{
    QFETCH(qint64, startOffset);
    QFETCH(bool, sent);
    Child child(QStringLiteral("sleep"));
    QVERIFY(child.waitForExec(QStringLiteral("sleep")));
    const auto started = ProcessInfo::startTime(child.pid());
    QVERIFY(started);
    // The sum is signed so that the offset can be negative: a start time of 500 with offset -1
    // asks for 499.
    QCOMPARE(ProcessInfo::signalProcess(child.pid(), quint64(qint64(*started) + startOffset), SIGKILL), sent);
    QCOMPARE(child.stillRunning(), !sent);
}

void ProcessInfoTest::anotherUsersProcessIsRefused()
{
    if (::getuid() != 0)
        QSKIP("needs root to start a process as another user");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    // setpriv changes the ids and then execs sleep under the same pid, so waiting for the name
    // "sleep" also waits for the change of user.
    Child child(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                          QStringLiteral("--clear-groups"), QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(child.waitForExec(QStringLiteral("sleep")));
    QCOMPARE(ProcessInfo::ownerUid(child.pid()), std::optional<uid_t>(65534));
    QVERIFY(!ProcessInfo::isOwnedByCurrentUser(child.pid()));
    const auto started = ProcessInfo::startTime(child.pid());
    QVERIFY(started);
    // The kernel would let root signal this child, so the refusal has to come from ProcessInfo
    // itself.
    QVERIFY(!ProcessInfo::signalProcess(child.pid(), *started, SIGTERM));
    QVERIFY(!ProcessInfo::signalProcess(child.pid(), *started, SIGKILL));
    QVERIFY(child.stillRunning());
}

QTEST_GUILESS_MAIN(ProcessInfoTest)
#include "tst_processinfo.moc"
