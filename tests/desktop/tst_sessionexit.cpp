// How a running Lumarch ends besides Quit: on SIGTERM, SIGINT and SIGHUP it
// runs its termination steps and exits normally; when the session bus goes
// away it says so in one line on standard error and exits with status 1.

#include "VirtualSession.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/types.h>

class SessionExitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void signalEndsNormally_data();
    void signalEndsNormally();
    void busLossEndsWithOneLine();

private:
    // Lumarch up in `session`, its tray icon on the display.
    bool startLumarch(VirtualSession &session, QProcess &lumarch);
};

bool SessionExitTest::startLumarch(VirtualSession &session, QProcess &lumarch)
{
    lumarch.setProcessEnvironment(session.processEnvironment());
    lumarch.start(qEnvironmentVariable("LUMARCH_BINARY_DIR") + QStringLiteral("/lumarch"));
    if (!lumarch.waitForStarted(5000))
        return false;
    const QString pid = QString::number(lumarch.processId());
    return VirtualSession::waitFor(
        [&] {
            return session.run(
                       QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), pid}, 2000)
                == 0;
        },
        15000);
}

void SessionExitTest::signalEndsNormally_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void SessionExitTest::signalEndsNormally()
{
    QFETCH(int, signal);
    VirtualSession session;
    QVERIFY2(session.start(QStringLiteral("tint2"), {QStringLiteral("yad")}), qPrintable(session.errorString()));
    QProcess lumarch;
    QVERIFY2(startLumarch(session, lumarch), "Lumarch's tray icon did not appear");

    QCOMPARE(::kill(pid_t(lumarch.processId()), signal), 0);
    const bool ended = lumarch.waitForFinished(10000);
    if (!ended)
        lumarch.kill();
    QVERIFY2(ended, "Lumarch kept running after the signal");
    // Killed by the signal it would be a crash exit; through the event loop it ends normally.
    QCOMPARE(lumarch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumarch.exitCode(), 0);
}

void SessionExitTest::busLossEndsWithOneLine()
{
    VirtualSession session;
    QVERIFY2(session.start(QStringLiteral("tint2"), {QStringLiteral("yad")}), qPrintable(session.errorString()));
    QProcess lumarch;
    QVERIFY2(startLumarch(session, lumarch), "Lumarch's tray icon did not appear");

    const qint64 bus = session.pidOf(QStringLiteral("dbus-daemon"));
    QVERIFY(bus > 0);
    QCOMPARE(::kill(pid_t(bus), SIGTERM), 0);

    const bool ended = lumarch.waitForFinished(10000);
    if (!ended)
        lumarch.kill();
    QVERIFY2(ended, "Lumarch kept running without its session bus");
    QCOMPARE(lumarch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumarch.exitCode(), 1);
    const QString errors = QString::fromLocal8Bit(lumarch.readAllStandardError());
    QCOMPARE(errors.count(QStringLiteral("lumarch: lost the connection to the session bus; quitting\n")), 1);
}

QTEST_GUILESS_MAIN(SessionExitTest)
#include "tst_sessionexit.moc"
