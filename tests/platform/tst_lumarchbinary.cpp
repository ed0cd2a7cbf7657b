// The real program, started the way a user starts it on a machine without a
// desktop session: no display, no session bus.

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

// Runs the built program as a child process, one run per data row, and checks its exit status,
// both output streams and, for two flags, what it leaves on disk. Rows share nothing: each run
// gets its own home and runtime folders and an environment stripped of the tester's desktop.
class LumarchBinaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withoutDesktopSession_data();
    void withoutDesktopSession();
};

void LumarchBinaryTest::withoutDesktopSession_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Compared with the start of stdout, as lastLines is with its end. An empty list here means
    // stdout must be empty, and the test then returns before it looks at lastLines.
    QTest::addColumn<QStringList>("firstLines");
    QTest::addColumn<QStringList>("lastLines");
    QTest::addColumn<QString>("error"); // "*": whatever Qt says of a platform that cannot start
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, or empty

    // The plain --self-test row further down spells these lines out again, so a change of wording
    // in the program has to be made in both places.
    const QStringList selfTestStart{QStringLiteral("PASS: clamp caps at total")};
    const QStringList selfTestEnd{QStringLiteral("PASS: AX frame flips Y for NSWindow"),
        QStringLiteral("accessibility authorized=false"), QStringLiteral("ALL PASS")};
    // The fourth line is also the expected last line. An output of exactly these four lines passes
    // both comparisons; a different line after them fails the second.
    const QStringList dumpStart{QStringLiteral("bundle=?"), QStringLiteral("authorized=false"),
        QStringLiteral("count=0"), QStringLiteral("own-status-items=0")};
    const QStringList usageStart{QStringLiteral("Usage: lumarch [MODE]")};
    const QStringList usageEnd{QStringLiteral("Settings live in ~/.config/lumarch/defaults.json. See lumarch(1).")};
    const QStringList version{QStringLiteral("lumarch " LUMARCH_VERSION)};

    // A platform named in the environment that cannot start here does not end the one-shot modes.
    QTest::newRow("--self-test, xcb without a display")
        << QStringList{QStringLiteral("--self-test")} << 0 << selfTestStart << selfTestEnd << QStringLiteral("*")
        << QStringLiteral("xcb");
    QTest::newRow("--dump-items, xcb without a display")
        << QStringList{QStringLiteral("--dump-items")} << 0 << dumpStart
        << QStringList{QStringLiteral("own-status-items=0")} << QStringLiteral("*") << QStringLiteral("xcb");
    QTest::newRow("--dump-items, wayland without a compositor")
        << QStringList{QStringLiteral("--dump-items")} << 0 << dumpStart
        << QStringList{QStringLiteral("own-status-items=0")} << QStringLiteral("*") << QStringLiteral("wayland");
    // --help and --version beat every mode, and need nothing at all.
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << usageStart << usageEnd << QString()
                            << QString();
    // The error column is empty although xcb is named, so a single complaint from Qt about the
    // platform fails this row.
    QTest::newRow("--help beats --self-test") << QStringList{QStringLiteral("--self-test"), QStringLiteral("--help")}
                                              << 0 << usageStart << usageEnd << QString() << QStringLiteral("xcb");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version << version << QString()
                               << QString();
    QTest::newRow("--version beats --diag") << QStringList{QStringLiteral("--diag"), QStringLiteral("--version")} << 0
                                            << version << version << QString() << QString();
    // Expects the same failure as a start without arguments. The body looks for "--help" as a
    // whole argument, so this row skips the usage and empty-home checks.
    QTest::newRow("--help=x is no flag") << QStringList{QStringLiteral("--help=x")} << 1 << QStringList()
                                         << QStringList()
                                         << QStringLiteral(
                                                "lumarch: no X display to show the tray icon on (DISPLAY is not set)\n")
                                         << QString();

    // With no platform named, stderr must be exactly empty, where the xcb row above accepts
    // whatever is written there.
    QTest::newRow("--self-test") << QStringList{QStringLiteral("--self-test")} << 0
                                 << QStringList{QStringLiteral("PASS: clamp caps at total")}
                                 << QStringList{QStringLiteral("PASS: AX frame flips Y for NSWindow"),
                                        QStringLiteral("accessibility authorized=false"), QStringLiteral("ALL PASS")}
                                 << QString() << QString();
    QTest::newRow("--dump-items") << QStringList{QStringLiteral("--dump-items")} << 0
                                  << QStringList{QStringLiteral("bundle=?"), QStringLiteral("authorized=false"),
                                         QStringLiteral("count=0"), QStringLiteral("own-status-items=0")}
                                  << QStringList{QStringLiteral("own-status-items=0")} << QString() << QString();
    QTest::newRow("interactive needs a display")
        << QStringList() << 1 << QStringList() << QStringList()
        << QStringLiteral("lumarch: no X display to show the tray icon on (DISPLAY is not set)\n") << QString();
    QTest::newRow("timed modes too") << QStringList{QStringLiteral("--diag")} << 1 << QStringList() << QStringList()
                                     << QStringLiteral(
                                            "lumarch: no X display to show the tray icon on (DISPLAY is not set)\n")
                                     << QString();
}

void LumarchBinaryTest::withoutDesktopSession()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, firstLines);
    QFETCH(QStringList, lastLines);
    QFETCH(QString, error);
    QFETCH(QString, platform);

    // New for every row and deleted at the end of it, so the check for leftover files sees this
    // run alone.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed rather than set to empty, since the expected message says DISPLAY is not set.
    // Otherwise the variables of the desktop the tests run on would reach the child.
    for (const char *name :
        {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND"})
        env.remove(QString::fromLatin1(name));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("HOME"), home.path());
    // Names a folder that does not exist yet, so creating it shows up in the listing of the home
    // folder below.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    // As a login session has it; without one Qt itself warns once at start.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    // Kept apart from the home folder, so files put here do not count as leftovers there.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    QProcess lumarch;
    lumarch.setProcessEnvironment(env);
    // The variable is read from the test's own environment. When it is unset the path becomes
    // "/lumarch", and the waitForStarted check below reports the failed start.
    lumarch.start(qEnvironmentVariable("LUMARCH_BINARY_DIR") + QStringLiteral("/lumarch"), arguments);
    QVERIFY2(lumarch.waitForStarted(), qPrintable(lumarch.errorString()));
    // A run that stays up instead of exiting fails here after 60 seconds; the QProcess destructor
    // then kills it.
    QVERIFY(lumarch.waitForFinished(60000));

    const QString out = QString::fromUtf8(lumarch.readAllStandardOutput());
    const QString err = QString::fromUtf8(lumarch.readAllStandardError());
    // Comes before the exit code, which means nothing after a crash.
    QCOMPARE(lumarch.exitStatus(), QProcess::NormalExit);
    QVERIFY2(lumarch.exitCode() == status, qPrintable(out + err));
    // The whole of stderr has to match, final newline included, so an extra warning fails the row.
    if (error != QLatin1String("*"))
        QVERIFY2(err == error, qPrintable(err));
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("--version"))) {
        // Not even the settings folder is made.
        QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        if (arguments.contains(QStringLiteral("--help"))) {
            // The two leading spaces tie each name to an indented entry of the usage text. The
            // space after "--diag" keeps "--diag-hide" from passing for it.
            for (const char *mode : {"--self-test", "--dump-items", "--diag ", "--diag-hide", "--diag-cover",
                     "--diag-press", "--help", "--version"})
                QVERIFY2(out.contains(QLatin1String("  ") + QLatin1String(mode)), mode);
        }
    }

    if (firstLines.isEmpty()) {
        QVERIFY(out.isEmpty());
        return;
    }
    // The final newline is required, then cut off before the split; otherwise an empty string
    // would count as the last line. "a\nb\n" gives two lines, not three.
    QVERIFY(out.endsWith(QLatin1Char('\n')));
    const QStringList lines = out.chopped(1).split(QLatin1Char('\n'));
    // mid() stops at the end of the list, so a short output shows up as a difference and not as a
    // read past the end.
    QCOMPARE(lines.mid(0, firstLines.size()), firstLines);
    QCOMPARE(lines.mid(lines.size() - lastLines.size()), lastLines);
    // The second condition leaves out the row that passes both flags, whose output is the usage
    // text.
    if (arguments.contains(QStringLiteral("--self-test")) && !arguments.contains(QStringLiteral("--help"))) {
        QCOMPARE(lines.size(), 28); // 25 checks, the running and accessibility lines, the summary
        // The anchor keeps the closing "ALL PASS" out of the count.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^PASS: "))).size(), 25);
    }
}

QTEST_GUILESS_MAIN(LumarchBinaryTest)
#include "tst_lumarchbinary.moc"
