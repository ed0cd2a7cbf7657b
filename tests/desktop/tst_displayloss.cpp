// The X server going away under a running Lumarch: the program ends at once with
// one plain line on standard error, whichever of its two connections to the
// display (its own, or the toolkit's) notices first.

#include "VirtualSession.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/types.h>

class DisplayLossTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void endsWithOneLine_data();
    void endsWithOneLine();
};

void DisplayLossTest::endsWithOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("interactive") << QStringList();
    // Cover windows are up when the display goes.
    QTest::newRow("switch on, covers laid") << QStringList{QStringLiteral("--diag-hide")};
}

void DisplayLossTest::endsWithOneLine()
{
    QFETCH(QStringList, arguments);

    VirtualSession session;
    QVERIFY2(session.start(QStringLiteral("tint2"), {QStringLiteral("yad")}), qPrintable(session.errorString()));

    QProcess lumarch;
    lumarch.setProcessEnvironment(session.processEnvironment());
    lumarch.start(qEnvironmentVariable("LUMARCH_BINARY_DIR") + QStringLiteral("/lumarch"), arguments);
    QVERIFY(lumarch.waitForStarted(5000));
    const QString pid = QString::number(lumarch.processId());

    // Up and on the display: its tray icon is a window of its own.
    QVERIFY2(VirtualSession::waitFor(
                 [&] {
                     return session.run(QStringLiteral("xdotool"),
                                {QStringLiteral("search"), QStringLiteral("--pid"), pid}, 2000)
                         == 0;
                 },
                 10000),
        "Lumarch's tray icon did not appear");
    QCOMPARE(lumarch.state(), QProcess::Running);

    // A request written after the server has gone raises SIGPIPE (libxcb does
    // not ask the kernel not to): only ignored does it leave the program its line.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = status.readAll().split('\n');
    const auto ignored
        = std::find_if(lines.cbegin(), lines.cend(), [](const QByteArray &l) { return l.startsWith("SigIgn:"); });
    QVERIFY(ignored != lines.cend());
    bool ok = false;
    const qulonglong mask = ignored->mid(7).trimmed().toULongLong(&ok, 16);
    QVERIFY(ok);
    QVERIFY2(mask & (1ull << (SIGPIPE - 1)), "SIGPIPE is not ignored");

    const qint64 server = session.pidOf(QStringLiteral("Xvfb"));
    QVERIFY(server > 0);
    QCOMPARE(::kill(pid_t(server), SIGTERM), 0);

    const bool ended = lumarch.waitForFinished(10000);
    if (!ended)
        lumarch.kill();
    QVERIFY2(ended, "Lumarch kept running without its display");
    QCOMPARE(lumarch.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lumarch.exitCode(), 1);

    const QString errors = QString::fromLocal8Bit(lumarch.readAllStandardError());
    const QString line = QStringLiteral("lumarch: lost the connection to the X display; quitting\n");
    QCOMPARE(errors.count(line), 1);
    QVERIFY2(!errors.contains(QLatin1String("X11 connection broke")), qPrintable(errors));
}

QTEST_GUILESS_MAIN(DisplayLossTest)
#include "tst_displayloss.moc"
