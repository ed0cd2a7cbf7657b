// The installed copy: `cmake --install` into a prefix chosen at install time
// places the binary, the desktop entry and the icon, and that copy, unlike the
// build tree's, reports the bundle identifier.

#include "E2e.h"

#include "platform/freedesktop/linux/ProcessInfo.h"
#include "platform/freedesktop/x11/XApplication.h"
#include "platform/freedesktop/xdg/InstalledCopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray entryWithExec(const QByteArray &exec)
{
    return "[Desktop Entry]\nType=Application\nName=Lumarch\nExec=" + exec + "\nIcon=org.lumarch.Lumarch\n";
}

// The first line of `program --dump-items`, run without a desktop session.
QString bundleLine(const QString &program, QString *problem)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, {QStringLiteral("--dump-items")});
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        *problem = QStringLiteral("%1 --dump-items did not end").arg(program);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        *problem = QStringLiteral("%1 --dump-items ended with status %2: %3")
                       .arg(program)
                       .arg(process.exitCode())
                       .arg(QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
}

// `cmake --install` of the build tree into target; empty when it worked, else what went wrong.
QString install(const QString &target)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(qEnvironmentVariable("CMAKE_COMMAND", QStringLiteral("cmake")),
        {QStringLiteral("--install"), qEnvironmentVariable("LUMARCH_BUILD_DIR"), QStringLiteral("--prefix"), target});
    if (!install.waitForFinished(120000)) {
        install.kill();
        install.waitForFinished();
        return QStringLiteral("cmake --install did not end");
    }
    if (install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return QString::fromLocal8Bit(install.readAll());
    return {};
}

} // namespace

class InstallTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(e2e::lumarchPath()).isExecutable(), qPrintable(e2e::lumarchPath()));
        QVERIFY(!qEnvironmentVariable("LUMARCH_BUILD_DIR").isEmpty());
    }

    // How a running executable is told to be an installed copy, on fixture layouts.
    void installedLayout_data()
    {
        QTest::addColumn<QString>("executable"); // relative to the fixture root
        QTest::addColumn<QString>("entryAt"); // where the desktop entry lies, or empty
        QTest::addColumn<QByteArray>("entry"); // its text; "@PREFIX@" is the fixture prefix
        QTest::addColumn<QString>("link"); // a link to the executable to run instead, or empty
        QTest::addColumn<bool>("installed");

        const QString bin = QStringLiteral("prefix/bin/lumarch");
        const QString entry = QStringLiteral("prefix/share/applications/org.lumarch.Lumarch.desktop");
        QTest::newRow("exec by name") << bin << entry << entryWithExec("lumarch") << QString() << true;
        QTest::newRow("exec by absolute path")
            << bin << entry << entryWithExec("@PREFIX@/bin/lumarch") << QString() << true;
        QTest::newRow("exec quoted with field code")
            << bin << entry << entryWithExec("\"@PREFIX@/bin/lumarch\" %U") << QString() << true;
        QTest::newRow("run through a link")
            << bin << entry << entryWithExec("lumarch") << QStringLiteral("elsewhere/lumarch-link") << true;
        QTest::newRow("no desktop entry") << bin << QString() << QByteArray() << QString() << false;
        QTest::newRow("entry of another prefix")
            << bin << QStringLiteral("other/share/applications/org.lumarch.Lumarch.desktop") << entryWithExec("lumarch")
            << QString() << false;
        QTest::newRow("exec names another program") << bin << entry << entryWithExec("xterm") << QString() << false;
        QTest::newRow("exec leads to another copy")
            << bin << entry << entryWithExec("/opt/elsewhere/bin/lumarch") << QString() << false;
        QTest::newRow("exec only in an action group")
            << bin << entry
            << QByteArray("[Desktop Entry]\nType=Application\nName=Lumarch\n\n[Desktop Action x]\nExec=lumarch\n")
            << QString() << false;
        QTest::newRow("not under bin") << QStringLiteral("prefix/build/lumarch")
                                       << QStringLiteral("prefix/share/applications/org.lumarch.Lumarch.desktop")
                                       << entryWithExec("lumarch") << QString() << false;
        QTest::newRow("another file name")
            << QStringLiteral("prefix/bin/lumarch-old") << entry << entryWithExec("lumarch") << QString() << false;
    }

    void installedLayout()
    {
        QFETCH(QString, executable);
        QFETCH(QString, entryAt);
        QFETCH(QByteArray, entry);
        QFETCH(QString, link);
        QFETCH(bool, installed);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString exe = root.filePath(executable);
        QVERIFY(writeFile(exe, "#!/bin/sh\n"));
        if (!entryAt.isEmpty())
            QVERIFY(writeFile(root.filePath(entryAt), entry.replace("@PREFIX@", root.filePath("prefix").toUtf8())));
        QString run = exe;
        if (!link.isEmpty()) {
            run = root.filePath(link);
            QDir().mkpath(QFileInfo(run).absolutePath());
            QVERIFY(QFile::link(exe, run));
        }

        const auto found = InstalledCopy::executable(run);
        QCOMPARE(found.has_value(), installed);
        if (installed)
            QCOMPARE(*found, QFileInfo(exe).canonicalFilePath());
    }

    // A link that puts the build tree's binary into a prefix does not make it installed.
    void linkToBuildTreeIsNotInstalled()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(writeFile(root.filePath("build/lumarch"), "#!/bin/sh\n"));
        QVERIFY(writeFile(
            root.filePath("prefix/share/applications/org.lumarch.Lumarch.desktop"), entryWithExec("lumarch")));
        QDir().mkpath(root.filePath("prefix/bin"));
        QVERIFY(QFile::link(root.filePath("build/lumarch"), root.filePath("prefix/bin/lumarch")));
        QVERIFY(!InstalledCopy::executable(root.filePath("prefix/bin/lumarch")));
    }

    void buildTreeCopyReportsNoBundle()
    {
        QString problem;
        const QString line = bundleLine(e2e::lumarchPath(), &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(line, QStringLiteral("bundle=?"));
    }

    // The prefix is chosen at install time, never at configure time.
    void installedCopyReportsBundle_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("system-like prefix") << QStringLiteral("usr/local");
        QTest::newRow("home prefix") << QStringLiteral("home/.local");
        QTest::newRow("prefix with a space") << QStringLiteral("my apps");
    }

    void installedCopyReportsBundle()
    {
        QFETCH(QString, prefix);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString target = root.filePath(prefix);

        const QString installProblem = install(target);
        QVERIFY2(installProblem.isEmpty(), qPrintable(installProblem));

        const QString binary = target + QStringLiteral("/bin/lumarch");
        const QString entry = target + QStringLiteral("/share/applications/org.lumarch.Lumarch.desktop");
        const QString icon = target + QStringLiteral("/share/icons/hicolor/scalable/apps/org.lumarch.Lumarch.svg");
        QVERIFY(QFileInfo(binary).isExecutable());
        QVERIFY(QFileInfo::exists(icon));
        const auto manPage = e2e::readText(target + QStringLiteral("/share/man/man1/lumarch.1"));
        QVERIFY2(manPage, "no man page installed");
        QVERIFY(manPage->startsWith(QStringLiteral(".TH LUMARCH 1 ")));
        for (const char *mode :
            {"help", "version", "self\\-test", "dump\\-items", "diag\\-press", "diag\\-cover", "diag\\-hide"})
            QVERIFY2(manPage->contains(QStringLiteral(".B \\-\\-") + QLatin1String(mode)), mode);
        const auto text = e2e::readText(entry);
        QVERIFY2(text, qPrintable(entry));
        // What application menus need of the entry: an application, named, with our icon, starting lumarch.
        const QStringList lines = text->split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        QVERIFY(lines.contains(QStringLiteral("Name=Lumarch")));
        QVERIFY(lines.contains(QStringLiteral("Icon=org.lumarch.Lumarch")));
        QVERIFY(!lines.contains(QStringLiteral("NoDisplay=true")));

        QString problem;
        const QString line = bundleLine(binary, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(line, QStringLiteral("bundle=org.lumarch.Lumarch"));
    }

    // The installed copy, started in a desktop session: "Launch at Login" in its
    // popover writes an autostart entry that starts that copy (as GLib's own
    // launcher reads it, quoting and all), and a second press (now "Disable
    // Launch at Login") removes it. The prefixes lie outside the XDG data folders.
    void launchAtLoginStartsInstalledCopy_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("plain prefix") << QStringLiteral("prefix");
        QTest::newRow("prefix with a space") << QStringLiteral("my apps/Lumarch \"quoted\" $HOME");
    }
    void launchAtLoginStartsInstalledCopy()
    {
        QFETCH(QString, prefix);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString target = root.filePath(prefix);
        const QString problem = install(target);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const QString binary = target + QStringLiteral("/bin/lumarch");

        e2e::Scene scene;
        QVERIFY2(scene.start(QStringLiteral("tint2"), {}), qPrintable(scene.errorString()));
        const QString autostart = scene.session.processEnvironment().value(QStringLiteral("XDG_CONFIG_HOME"))
            + QStringLiteral("/autostart/org.lumarch.Lumarch.desktop");
        QVERIFY(!QFileInfo::exists(autostart));

        e2e::Program *lumarch = scene.launch(binary, {});
        QVERIFY(lumarch);
        QVERIFY2(e2e::waitForTrayIcon(scene.session, *scene.display, lumarch->pid()), "no icon in the panel");
        const auto icon = scene.waitIconFrame(lumarch->pid());
        QVERIFY(icon);
        QVERIFY(e2e::click(scene.session, icon->center()));
        std::optional<e2e::XWindow> popover;
        QVERIFY2(VirtualSession::waitFor(
                     [&] { return (popover = scene.display->popover(lumarch->pid())).has_value(); }, 10000),
            "no popover");

        // The footer's button left of Quit: its label ends about 45 px from the right edge.
        const QPoint button(popover->frame.right() - 12 - 21 - 8 - 30, popover->frame.bottom() - 6 - 7);
        QVERIFY(e2e::click(scene.session, button));
        QVERIFY2(VirtualSession::waitFor([&] { return QFileInfo::exists(autostart); }, 10000),
            "no autostart entry after Launch at Login");
        const auto text = e2e::readText(autostart);
        QVERIFY(text);
        const QStringList lines = text->split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(QStringLiteral("[Desktop Entry]")), qPrintable(*text));
        const auto exec = std::find_if(
            lines.cbegin(), lines.cend(), [](const QString &l) { return l.startsWith(QLatin1String("Exec=")); });
        QVERIFY2(exec != lines.cend(), qPrintable(*text));
        // The running copy as the workspace sees it: named by the entry beside
        // it, with the bundle identifier it reports itself, so that its own
        // application list leaves it out.
        const qint32 running = qint32(lumarch->pid());
        const XApplication self(nullptr, running, ProcessInfo::liveStartTime(running).value_or(0));
        QCOMPARE(self.localizedName(), std::optional<QString>(QStringLiteral("Lumarch")));
        QCOMPARE(self.bundleIdentifier(), std::optional<QString>(QStringLiteral("org.lumarch.Lumarch")));

        QVERIFY(scene.display->popover(lumarch->pid()));
        QVERIFY(e2e::click(scene.session, button));
        QVERIFY2(VirtualSession::waitFor([&] { return !QFileInfo::exists(autostart); }, 10000),
            "the autostart entry stayed after Disable Launch at Login");
        QVERIFY(lumarch->isRunning());

        // What the entry starts, launched as a session starts it at login: the
        // installed copy, which ends the running one as every new start does.
        const QString copy = scene.session.dir() + QStringLiteral("/autostart-copy.desktop");
        QVERIFY(writeFile(copy, text->toUtf8()));
        QVERIFY(scene.launch(QStringLiteral("gio"), {QStringLiteral("launch"), copy}));
        QVERIFY2(lumarch->waitForEnd(e2e::settleTimeoutMs), "the entry started nothing that ended the running copy");
        const QString installed = QFileInfo(binary).canonicalFilePath();
        auto startedCopy = [&] {
            for (const QFileInfo &proc : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs)) {
                bool isPid = false;
                const qint64 pid = proc.fileName().toLongLong(&isPid);
                if (isPid && pid != lumarch->pid()
                    && QFileInfo(proc.filePath() + QStringLiteral("/exe")).canonicalFilePath() == installed)
                    return pid;
            }
            return qint64(0);
        };
        qint64 started = 0;
        QVERIFY2(VirtualSession::waitFor([&] { return (started = startedCopy()) > 0; }, e2e::settleTimeoutMs),
            qPrintable(QStringLiteral("no process of %1 after gio launch of:\n").arg(installed) + *text));
        QVERIFY(e2e::waitForTrayIcon(scene.session, *scene.display, started));
        QCOMPARE(kill(pid_t(started), SIGTERM), 0);
    }
};

QTEST_GUILESS_MAIN(InstallTest)
#include "tst_install.moc"
