/*
 * Checks how the program recognises itself and its surroundings: its arguments and process id,
 * which executables and running processes count as lumarch, and when two environments mean the
 * same desktop. It also covers the order and the delays of the main queue. The executable tests
 * work on copies and small made-up files in temporary folders, and one starts a real process under
 * a misleading name. The desktop and delay tests are tables of plain values, while the queue test
 * needs the event loop that the application object provides.
 */
#include "platform/freedesktop/linux/LinuxProcess.h"
#include "platform/freedesktop/linux/ProcessInfo.h"
#include "platform/freedesktop/qt/QtMainQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

class ProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void identity();
    void lumarchExecutable_data();
    void lumarchExecutable();
    void programNamedLumarchIsNoInstance();
    void desktops_data();
    void desktops();
    void mainQueueOrder();
    void delays_data();
    void delays();
};

void ProcessTest::identity()
{
    char program[] = "/usr/bin/lumarch";
    char flag[] = "--diag";
    // The literal is split because a hex escape takes in every hex digit that follows, and the F
    // of "Fi" is one. The three bytes are the UTF-8 form of U+2011, so the test also covers
    // decoding beyond ASCII.
    char text[] = "Wi\xe2\x80\x91"
                  "Fi";
    // The array has no closing null pointer, so the count of 3 passed below is what bounds it.
    char *argv[] = {program, flag, text};
    LinuxProcess process(LinuxProcess::argumentsFrom(3, argv));
    QCOMPARE(process.arguments(),
        (QStringList{QStringLiteral("/usr/bin/lumarch"), QStringLiteral("--diag"), QStringLiteral("Wi\u2011Fi")}));
    QCOMPARE(process.processIdentifier(), qint32(::getpid()));
}

namespace {
QString lumarchBinary() { return qEnvironmentVariable("LUMARCH_BINARY_DIR") + QStringLiteral("/lumarch"); }

// Marks the file executable as well, so that a made-up file differs from a program in its content
// and not in its permissions. Any failed or short step gives false.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
        && file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}
} // namespace

void ProcessTest::lumarchExecutable_data()
{
    QTest::addColumn<QString>("source"); // a file to copy, or "@text" for that content
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lumarch");
    // An empty name means the file is examined where it lies, without a copy.
    QTest::newRow("the program") << lumarchBinary() << QString() << true;
    // Together with the next row this shows that content decides: the program is recognised under
    // a foreign name, and a foreign program is not recognised under this one.
    QTest::newRow("a copy under another name") << lumarchBinary() << QStringLiteral("tray-tool") << true;
    QTest::newRow("another program called lumarch")
        << QStringLiteral("/bin/sleep") << QStringLiteral("lumarch") << false;
    QTest::newRow("a script called lumarch")
        << QStringLiteral("@#!/bin/sh\nexec sleep 60\n") << QStringLiteral("lumarch") << false;
    // Split after \x7f for the same reason as the text in identity(): the E of "ELF" is a hex
    // digit.
    QTest::newRow("an ELF header and nothing more") << QStringLiteral("@\x7f"
                                                                      "ELF\x02\x01\x01")
                                                    << QStringLiteral("lumarch") << false;
    QTest::newRow("this test program") << QCoreApplication::applicationFilePath() << QString() << false;
}

void ProcessTest::lumarchExecutable()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(bool, lumarch);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = source;
    if (source.startsWith(QLatin1Char('@'))) {
        path = dir.filePath(name);
        // Latin-1 turns each character of the row into one byte, which the bytes of the ELF header
        // rely on.
        QVERIFY(writeFile(path, source.mid(1).toLatin1()));
    } else if (!name.isEmpty()) {
        path = dir.filePath(name);
        QVERIFY2(QFile::copy(source, path), qPrintable(source));
    }
    // Without this a missing file could let the rows that expect false pass for the wrong reason.
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    QCOMPARE(LinuxProcess::isLumarchExecutable(path), lumarch);
    // The comparison of paths keeps the truncation below away from the built program itself, which
    // the first row examines in place.
    if (lumarch && path != source) {
        // A copy cut short before its notes is no longer one.
        QFile copy(path);
        QVERIFY(copy.resize(256));
        QVERIFY(!LinuxProcess::isLumarchExecutable(path));
    }
}

void ProcessTest::programNamedLumarchIsNoInstance()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString impostor = dir.filePath(QStringLiteral("lumarch"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), impostor));
    QProcess sleeper;
    sleeper.start(impostor, {QStringLiteral("60")});
    QVERIFY(sleeper.waitForStarted());
    // Polls until the process is seen running the copied file; an absent answer counts as an empty
    // string and is tried again. The canonical path is needed because the temporary folder may be
    // reached through a symbolic link.
    QTRY_COMPARE(ProcessInfo::executable(qint32(sleeper.processId())).value_or(QString()),
        QFileInfo(impostor).canonicalFilePath());

    // Tests for two process ids and not for an empty list, since a real lumarch may be running on
    // the same machine.
    const QList<qint32> instances = LinuxProcess::lumarchInstances();
    QVERIFY(!instances.contains(qint32(sleeper.processId())));
    QVERIFY(!instances.contains(qint32(::getpid())));
    sleeper.kill();
    sleeper.waitForFinished();
}

void ProcessTest::desktops_data()
{
    // Two environments, as KEY=VALUE lines, and whether they show on one desktop.
    QTest::addColumn<QStringList>("a");
    QTest::addColumn<QStringList>("b");
    QTest::addColumn<bool>("same");
    const QStringList wl1{
        QStringLiteral("WAYLAND_DISPLAY=wayland-1"), QStringLiteral("XDG_RUNTIME_DIR=/run/user/1000")};
    // Both the "unix" host part and the screen number ".0" have to drop out of the comparison.
    QTest::newRow("one X display however spelt")
        << QStringList{QStringLiteral("DISPLAY=:1")} << QStringList{QStringLiteral("DISPLAY=unix:1.0")} << true;
    QTest::newRow("two X displays") << QStringList{QStringLiteral("DISPLAY=:1")}
                                    << QStringList{QStringLiteral("DISPLAY=:2")} << false;
    QTest::newRow("one Wayland socket") << wl1 << wl1 << true;
    // An absolute socket path stands by itself, without XDG_RUNTIME_DIR, and equals the runtime
    // folder joined with the short name.
    QTest::newRow("the socket by its path")
        << wl1 << QStringList{QStringLiteral("WAYLAND_DISPLAY=/run/user/1000/wayland-1")} << true;
    // The short name is the same in both, so the runtime folder has to be part of the comparison.
    QTest::newRow("two Wayland sessions of one user")
        << wl1
        << QStringList{QStringLiteral("WAYLAND_DISPLAY=wayland-1"), QStringLiteral("XDG_RUNTIME_DIR=/tmp/s2/runtime")}
        << false;
    QTest::newRow("Wayland and X") << wl1 << QStringList{QStringLiteral("DISPLAY=:1")} << false;
    // With both variables set the X display decides. The copy leaves wl1 unchanged, and the
    // parentheses make the first << append to that copy instead of adding a column.
    QTest::newRow("XWayland is its X display")
        << (QStringList(wl1) << QStringLiteral("DISPLAY=:1")) << QStringList{QStringLiteral("DISPLAY=:1")} << true;
    QTest::newRow("empty values are none")
        << QStringList{QStringLiteral("DISPLAY="), QStringLiteral("WAYLAND_DISPLAY=")} << QStringList{} << true;
}

void ProcessTest::desktops()
{
    QFETCH(QStringList, a);
    QFETCH(QStringList, b);
    QFETCH(bool, same);
    auto desktop = [](const QStringList &lines) {
        // Stands in for the process environment. A variable set to nothing comes back as an empty
        // value and a missing one as no value, which the last row expects to be treated alike.
        return LinuxProcess::desktopOf([&](const char *name) -> std::optional<QByteArray> {
            for (const QString &line : lines) {
                if (line.section(QLatin1Char('='), 0, 0) == QLatin1String(name))
                    return line.section(QLatin1Char('='), 1).toUtf8();
            }
            return std::nullopt;
        });
    };
    QCOMPARE(desktop(a) == desktop(b), same);
    // Keeps the comparison honest: if each desktop came out empty, the rows expecting true would
    // pass. The row with empty values is exempt, as its first line ends in "=".
    if (!a.isEmpty() && !a.first().endsWith(QLatin1Char('=')))
        QVERIFY(!desktop(a).isEmpty());
}

void ProcessTest::mainQueueOrder()
{
    QtMainQueue queue;
    QStringList ran;
    // Queued first and with the longer delay first, so the expected order cannot come from the
    // order of the calls.
    queue.asyncAfter(0.03, [&] { ran << QStringLiteral("after 30 ms"); });
    queue.asyncAfter(0.01, [&] { ran << QStringLiteral("after 10 ms"); });
    queue.async([&] {
        ran << QStringLiteral("later 1");
        // Queued while "later 1" runs, so it goes behind "later 2", which was already waiting.
        queue.async([&] { ran << QStringLiteral("added by later 1"); });
    });
    queue.async([&] { ran << QStringLiteral("later 2"); });
    QVERIFY(ran.isEmpty()); // nothing runs inside the caller's task

    // Runs the event loop until all five tasks are done. They hold references to the local
    // variables, so none may be left when the function returns.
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
    // 0.1 has no exact binary form; with fractions rounded up, as the next row requires, a
    // careless calculation could give 101.
    QTest::newRow("0.1 s stays 100 ms") << 0.1 << 100;
    QTest::newRow("a part of a millisecond rounds up") << 0.0001 << 1;
    QTest::newRow("negative") << -1.0 << 0;
    // Comparisons with NaN are false and its conversion to int is undefined, so it needs a result
    // of its own.
    QTest::newRow("not a number") << std::nan("") << 0;
    // 1e12 seconds are 1e15 milliseconds, far above what an int holds, so the value is capped
    // instead of wrapping round.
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
