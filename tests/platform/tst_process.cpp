#include "platform/freedesktop/linux/LinuxProcess.h"
#include "platform/freedesktop/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <unistd.h>

class ProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void mainQueueOrder();
    void delays_data();
    void delays();
};

void ProcessTest::identity()
{
    char program[] = "/usr/bin/lumarch";
    char flag[] = "--diag";
    char text[] = "Wi\xe2\x80\x91"
                  "Fi";
    char *argv[] = {program, flag, text};
    LinuxProcess process(LinuxProcess::argumentsFrom(3, argv));
    QCOMPARE(process.arguments(),
        (QStringList{QStringLiteral("/usr/bin/lumarch"), QStringLiteral("--diag"), QStringLiteral("Wi\u2011Fi")}));
    QCOMPARE(process.processIdentifier(), qint32(::getpid()));
}

void ProcessTest::mainQueueOrder()
{
    QtMainQueue queue;
    QStringList ran;
    queue.asyncAfter(0.03, [&] { ran << QStringLiteral("after 30 ms"); });
    queue.asyncAfter(0.01, [&] { ran << QStringLiteral("after 10 ms"); });
    queue.async([&] {
        ran << QStringLiteral("later 1");
        queue.async([&] { ran << QStringLiteral("added by later 1"); });
    });
    queue.async([&] { ran << QStringLiteral("later 2"); });
    QVERIFY(ran.isEmpty()); // nothing runs inside the caller's task

    QTRY_COMPARE(ran.size(), 5);
    QCOMPARE(ran,
        (QStringList{QStringLiteral("later 1"), QStringLiteral("later 2"), QStringLiteral("added by later 1"),
            QStringLiteral("after 10 ms"), QStringLiteral("after 30 ms")}));
}

void ProcessTest::delays_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<int>("milliseconds");

    QTest::newRow("2.0 s") << 2.0 << 2000;
    QTest::newRow("3.5 s") << 3.5 << 3500;
    QTest::newRow("0.1 s stays 100 ms") << 0.1 << 100;
    QTest::newRow("a part of a millisecond rounds up") << 0.0001 << 1;
    QTest::newRow("negative") << -1.0 << 0;
    QTest::newRow("not a number") << std::nan("") << 0;
    QTest::newRow("beyond a timer") << 1e12 << std::numeric_limits<int>::max();
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << std::numeric_limits<int>::max();
}

void ProcessTest::delays()
{
    QFETCH(double, seconds);
    QFETCH(int, milliseconds);
    QCOMPARE(QtMainQueue::delayMilliseconds(seconds), milliseconds);
}

QTEST_GUILESS_MAIN(ProcessTest)
#include "tst_process.moc"
