/*
 * Tests how a running process is traced to a desktop entry, and how an entry is read from disk.
 * match() turns an executable, its arguments and a window class into a query with queryFor(), then
 * runs matchIn() over the fixed list from entries(). scriptOf() tests on its own the step that
 * finds the script an interpreter runs. localizedEntry() writes a real file and reads it back with
 * entryAt() under several default locales.
 */
#include "platform/freedesktop/xdg/DesktopEntries.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

// Which desktop entry names a process: the rules as tables over a small,
// fixed set of entries shaped after Debian's.
class DesktopEntriesTest : public QObject {
    Q_OBJECT

    static DesktopEntries::Entry entry(const QString &id, const QString &name, const QString &exec,
        bool noDisplay = false, const QString &wmClass = {})
    {
        // The Exec line goes through splitExec() and readExec(), so the fixtures hold parsed
        // commands rather than hand-made ones. A line that cannot be split would count as an empty
        // command.
        DesktopEntries::Entry e;
        e.id = id;
        e.name = name;
        e.noDisplay = noDisplay;
        e.startupWMClass = wmClass;
        DesktopEntries::readExec(e, DesktopEntries::splitExec(exec).value_or(QStringList()));
        return e;
    }

    static QList<DesktopEntries::Entry> entries()
    {
        // The list holds deliberate rivals: an entry for the interpreter itself, two entries whose
        // scripts are both called tool.py, and two entries that run xfce4-panel, where the one
        // with an extra argument comes first. A new entry here can change the answer of any row in
        // match_data().
        return {
            entry(
                QStringLiteral("python3.11"), QStringLiteral("Python (v3.11)"), QStringLiteral("/usr/bin/python3.11")),
            entry(QStringLiteral("panel-desktop-handler"), QStringLiteral("Create Launcher on the panel"),
                QStringLiteral("xfce4-panel --add=launcher %u"), true),
            entry(QStringLiteral("xfce4-panel"), QStringLiteral("Panel"), QStringLiteral("xfce4-panel"), true),
            entry(QStringLiteral("redshift-gtk"), QStringLiteral("Redshift"), QStringLiteral("redshift-gtk")),
            entry(QStringLiteral("tool"), QStringLiteral("Tool"), QStringLiteral("python3 /opt/tool/tool.py %F")),
            entry(QStringLiteral("other-tool"), QStringLiteral("Other Tool"),
                QStringLiteral("python3 /srv/other/tool.py")),
            entry(QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC"), QStringLiteral("keepassxc"),
                false, QStringLiteral("keepassxc")),
            entry(QStringLiteral("transmission-gtk"), QStringLiteral("Transmission"),
                QStringLiteral("transmission-gtk %U")),
            entry(
                QStringLiteral("spaced"), QStringLiteral("Spaced App"), QStringLiteral("\"/opt/my apps/spaced app\"")),
        };
    }

private Q_SLOTS:
    void match_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("wmClass");
        QTest::addColumn<QString>("named"); // the entry's name, empty for none

        const QString py = QStringLiteral("/usr/bin/python3.11");
        QTest::newRow("python script by file name")
            << py << QStringList{"/usr/bin/python3", "/usr/bin/redshift-gtk"} << QString() << "Redshift";
        // The option -X takes the next word as its value, so dev must be skipped and not taken for
        // the script.
        QTest::newRow("python options before the script")
            << py << QStringList{"python3", "-u", "-X", "dev", "/usr/bin/redshift-gtk"} << QString() << "Redshift";
        // Both tool entries end in tool.py, so only the full path tells /srv/other from /opt/tool.
        QTest::newRow("script by path, not its twin")
            << py << QStringList{"python3", "/srv/other/tool.py"} << QString() << "Other Tool";
        QTest::newRow("script of the entry's Exec")
            << py << QStringList{"python3", "/opt/tool/tool.py", "file.txt"} << QString() << "Tool";
        // The executable does fit the Python entry, but naming a script's process after its
        // interpreter would mislead, so no entry is expected.
        QTest::newRow("unknown script is not Python")
            << py << QStringList{"python3", "/home/u/indicator.py"} << QString() << QString();
        // With -c there is no script file to look for, so the interpreter's own entry is the right
        // answer.
        QTest::newRow("inline code is the interpreter's")
            << py << QStringList{"python3", "-c", "print(1)"} << QString() << "Python (v3.11)";
        QTest::newRow("the interpreter itself") << py << QStringList{"python3"} << QString() << "Python (v3.11)";
        QTest::newRow("shell script") << QStringLiteral("/usr/bin/bash")
                                      << QStringList{"/bin/sh", "/usr/bin/redshift-gtk"} << QString() << "Redshift";
        // The handler entry stands earlier in the list and runs the same program, but its
        // --add=launcher is missing from these arguments, so it must be passed over. Both entries
        // are marked noDisplay, which therefore does not rule out a match.
        QTest::newRow("helper entry needs its arguments")
            << QStringLiteral("/usr/bin/xfce4-panel") << QStringList{"xfce4-panel"} << QString() << "Panel";
        // Further arguments do no harm: x.desktop stands where the entry has %u, and the entry
        // with the matching --add=launcher now beats the plain Panel entry.
        QTest::newRow("helper entry with its arguments")
            << QStringLiteral("/usr/bin/xfce4-panel") << QStringList{"xfce4-panel", "--add=launcher", "x.desktop"}
            << QString() << "Create Launcher on the panel";
        // By its arguments this process is an unknown script and would get no name; the window
        // class alone leads to the entry.
        QTest::newRow("WM_CLASS first") << QStringLiteral("/usr/bin/python3.11") << QStringList{"python3", "x.py"}
                                        << "keepassxc"
                                        << "KeePassXC";
        // The entry's %U stands for files that may be absent, so a process without arguments still
        // matches.
        QTest::newRow("field codes add nothing") << QStringLiteral("/usr/bin/transmission-gtk")
                                                 << QStringList{"transmission-gtk"} << QString() << "Transmission";
        QTest::newRow("a name with a space, whole")
            << QStringLiteral("/opt/my apps/spaced app") << QStringList{"/opt/my apps/spaced app"} << QString()
            << "Spaced App";
    }
    void match()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, argv);
        QFETCH(QString, wmClass);
        QFETCH(QString, named);
        // The same text serves as both of the last two arguments, so these rows cannot tell them
        // apart.
        const auto found
            = DesktopEntries::matchIn(entries(), DesktopEntries::queryFor(executable, argv, wmClass, wmClass));
        // No match compares as an empty name, which is what the rows without an answer expect.
        QCOMPARE(found ? found->name : QString(), named);
    }

    void scriptOf_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("script"); // empty for none
        QTest::newRow("not an interpreter") << "/usr/bin/xpad" << QStringList{"xpad", "-N"} << QString();
        // After -m comes a module name, not a path, and it is returned as it stands.
        QTest::newRow("python module") << "/usr/bin/python3.11" << QStringList{"python3", "-m", "udiskie"} << "udiskie";
        QTest::newRow("perl") << "/usr/bin/perl" << QStringList{"perl", "-w", "/usr/bin/tool"} << "/usr/bin/tool";
        QTest::newRow("ruby -e") << "/usr/bin/ruby3.1" << QStringList{"ruby", "-e", "p 1"} << QString();
        QTest::newRow("node") << "/usr/bin/node" << QStringList{"node", "app.js"} << "app.js";
        QTest::newRow("java jar") << "/usr/lib/jvm/bin/java" << QStringList{"java", "-Xmx1g", "-jar", "app.jar"}
                                  << "app.jar";
        QTest::newRow("java class path") << "/usr/lib/jvm/bin/java" << QStringList{"java", "-cp", "lib/*", "org.Main"}
                                         << "org.Main";
        QTest::newRow("sh -c") << "/usr/bin/dash" << QStringList{"sh", "-c", "echo"} << QString();
        QTest::newRow("versioned argv0") << "/usr/bin/python3.11" << QStringList{"python3.11", "/x/y"} << "/x/y";
    }
    void scriptOf()
    {
        QFETCH(QString, executable);
        QFETCH(QStringList, argv);
        QFETCH(QString, script);
        // A missing script and an empty one look the same here.
        QCOMPARE(DesktopEntries::scriptOf(executable, argv).value_or(QString()), script);
    }

    // The name and icon in the user's locale, then its language, then plain;
    // a header indented like a key still ends the main group.
    void localizedEntry_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        QTest::newRow("locale") << "de_AT"
                                << "Werkzeug AT"
                                << "tool-de";
        QTest::newRow("language") << "de_DE"
                                  << "Werkzeug"
                                  << "tool-de";
        QTest::newRow("another language") << "fr_FR"
                                          << "Outil"
                                          << "tool";
        QTest::newRow("none") << "en_US"
                              << "Tool"
                              << "tool";
    }
    void localizedEntry()
    {
        QFETCH(QString, locale);
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tool.desktop"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The plain Name stands between the translated ones, so neither the first nor the last
        // line wins by position. Of the two Name[fr] lines the first counts, giving Outil.
        // Name[en] follows the indented header, so en_US must still get Tool. For de_AT the name
        // has an exact translation, while the icon falls back to Icon[de].
        f.write("[Desktop Entry]\nType=Application\nName[de_AT]=Werkzeug AT\nName=Tool\nName[de]=Werkzeug\n"
                "Name[fr]=Outil\nName[fr]=Second\nIcon=tool\nIcon[de]=tool-de\nExec=tool\n"
                "  [Desktop Action x]=y\nName[en]=Not in the main group\n");
        // Closing flushes the buffered text, so entryAt() finds the whole file.
        f.close();
        QLocale::setDefault(QLocale(locale));
        const auto e = DesktopEntries::entryAt(file);
        // The default locale is shared by the whole process, so it is reset before the checks,
        // which return at once on failure.
        QLocale::setDefault(QLocale::c());
        QVERIFY(e);
        QCOMPARE(e->name, name);
        QCOMPARE(e->icon, icon);
        QCOMPARE(e->id, QStringLiteral("tool"));
    }
};

QTEST_GUILESS_MAIN(DesktopEntriesTest)
#include "tst_desktopentries.moc"
