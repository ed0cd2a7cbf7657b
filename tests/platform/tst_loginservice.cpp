/*
 * Tests starting the program at login through a desktop entry in the autostart folder, along with
 * the Exec quoting this depends on. init() points XDG_CONFIG_HOME at a new temporary folder, so
 * entryPath() leads there and not to the user's own settings. The service is given a function that
 * returns the installed executable, or nothing when there is none. registerApp() writes the entry,
 * status() reads it, and unregisterApp() removes it only if it runs this program.
 */
#include "platform/freedesktop/xdg/DesktopEntries.h"
#include "platform/freedesktop/xdg/XdgLoginService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::LoginStatus;

class LoginServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void execQuoting_data();
    void execQuoting();
    void splitExec_data();
    void splitExec();
    void registerRefusedWhenNotInstalled();
    void registerWritesAnEntryThatRunsTheInstalledCopy_data();
    void registerWritesAnEntryThatRunsTheInstalledCopy();
    void status_data();
    void status();
    void unregister_data();
    void unregister();
    void defaultsToHomeConfig();

private:
    QString autostartDir() const { return m_config->path() + QStringLiteral("/autostart"); }
    void writeEntry(const QByteArray &text);
    std::unique_ptr<QTemporaryDir> m_config;
};

void LoginServiceTest::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    qputenv("XDG_CONFIG_HOME", m_config->path().toLocal8Bit());
}

void LoginServiceTest::writeEntry(const QByteArray &text)
{
    // init() does not create the autostart folder, so it is made here before the file is opened.
    QVERIFY(QDir().mkpath(autostartDir()));
    QFile file(XdgLoginService::entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

void LoginServiceTest::execQuoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("written"); // as it stands in the file

    QTest::newRow("plain") << "/usr/bin/lumarch" << "/usr/bin/lumarch";
    QTest::newRow("space") << "/opt/my apps/bin/lumarch" << "\"/opt/my apps/bin/lumarch\"";
    // Two layers of escaping meet here. Quoting turns the quote into \" and the file's string
    // rules then double that backslash, so the file holds \\" inside the quoted argument.
    QTest::newRow("double quote") << "/opt/a\"b/lumarch" << "\"/opt/a\\\\\"b/lumarch\"";
    QTest::newRow("backtick") << "/opt/a`b/lumarch" << "\"/opt/a\\\\`b/lumarch\"";
    QTest::newRow("dollar") << "/opt/$HOME/lumarch" << "\"/opt/\\\\$HOME/lumarch\"";
    // One backslash becomes two by quoting and four by the string rules; the C++ literal doubles
    // them again to eight.
    QTest::newRow("backslash") << "/opt/a\\b/lumarch" << "\"/opt/a\\\\\\\\b/lumarch\"";
    // A percent sign starts a field code, so it is doubled. That alone does not call for quotes,
    // as the next row shows by adding a space.
    QTest::newRow("percent") << "/opt/100%/lumarch" << "/opt/100%%/lumarch";
    QTest::newRow("percent and space") << "/opt/100 %/lumarch" << "\"/opt/100 %%/lumarch\"";
    QTest::newRow("single quote") << "/opt/it's/lumarch" << "\"/opt/it's/lumarch\"";
    QTest::newRow("semicolon") << "/opt/a;rm/lumarch" << "\"/opt/a;rm/lumarch\"";
    QTest::newRow("non-ascii") << "/opt/Programme/Über/lumarch" << "/opt/Programme/Über/lumarch";
}

// Each argument is written as the desktop-entry rules want it, and reads back as itself.
void LoginServiceTest::execQuoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, written);
    QCOMPARE(DesktopEntries::quoteExecArgument(argument), written);
    // Reading back must undo both layers and turn %% into a single percent sign.
    QCOMPARE(DesktopEntries::splitExec(written), std::optional<QStringList>(QStringList {argument}));
}

void LoginServiceTest::splitExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("words");

    // Field codes stay in the list as words of their own; splitting does not expand or drop them.
    QTest::newRow("field code") << "keepassxc %f" << true << QStringList {"keepassxc", "%f"};
    // A run of spaces separates words once and yields no empty words, while the quoted pair in a
    // later row does yield one.
    QTest::newRow("several spaces") << "copyq  --start-server   show" << true
                                    << QStringList {"copyq", "--start-server", "show"};
    QTest::newRow("quoted word") << "\"/a b/prog\" --x" << true << QStringList {"/a b/prog", "--x"};
    QTest::newRow("empty quotes") << "prog \"\"" << true << QStringList {"prog", ""};
    // The whole line is refused rather than returning the words found so far.
    QTest::newRow("unterminated quote") << "\"/a b/prog --x" << false << QStringList {};
    // String escapes come first, so an unquoted \s separates words like a space.
    QTest::newRow("\\s unquoted") << "my\\sprog" << true << QStringList {"my", "prog"};
    QTest::newRow("\\s quoted") << "\"my\\sprog\"" << true << QStringList {"my prog"};
}

void LoginServiceTest::splitExec()
{
    QFETCH(QString, exec);
    QFETCH(bool, valid);
    QFETCH(QStringList, words);
    const auto split = DesktopEntries::splitExec(exec);
    QCOMPARE(split.has_value(), valid);
    // The optional may be read only when it holds a value; the comparison above has already
    // returned if it differs from what the row expects.
    if (valid)
        QCOMPARE(*split, words);
}

void LoginServiceTest::registerRefusedWhenNotInstalled()
{
    // Stands for a program that is not installed: there is no lasting path to put into Exec, so
    // registering must fail and leave no entry.
    XdgLoginService login([] { return std::optional<QString>(); });
    QVERIFY(!login.registerApp());
    QVERIFY(!QFile::exists(XdgLoginService::entryPath()));
    QCOMPARE(login.status(), LoginStatus::NotRegistered);
}

void LoginServiceTest::registerWritesAnEntryThatRunsTheInstalledCopy_data()
{
    QTest::addColumn<QString>("executable");
    QTest::newRow("usr") << "/usr/bin/lumarch";
    // The space forces quotes and the dollar sign an escape, so this row takes the quoting through
    // a real file.
    QTest::newRow("prefix with space and dollar") << "/opt/my $apps/bin/lumarch";
}

void LoginServiceTest::registerWritesAnEntryThatRunsTheInstalledCopy()
{
    QFETCH(QString, executable);
    XdgLoginService login([executable] { return std::optional<QString>(executable); });
    // Nothing is registered at first, so the Enabled below must come from registerApp(), which
    // also has to create the missing autostart folder.
    QCOMPARE(login.status(), LoginStatus::NotRegistered);
    QVERIFY(login.registerApp());
    QCOMPARE(login.status(), LoginStatus::Enabled);

    const QString path = XdgLoginService::entryPath();
    QCOMPARE(path, autostartDir() + QStringLiteral("/org.lumarch.Lumarch.desktop"));
    QCOMPARE(DesktopEntries::readKey(path, QStringLiteral("Type")), std::optional<QString>("Application"));
    const auto exec = DesktopEntries::readKey(path, QStringLiteral("Exec"));
    QVERIFY(exec);
    // The command must be the executable alone, as one word, even when its path contains a space.
    QCOMPARE(DesktopEntries::splitExec(*exec), std::optional<QStringList>(QStringList {executable}));
    // Nothing else lands in the folder (the atomic write leaves no temporary behind).
    QCOMPARE(QDir(autostartDir()).entryList(QDir::Files | QDir::Hidden),
             QStringList {QStringLiteral("org.lumarch.Lumarch.desktop")});

    // Registering again replaces the entry rather than failing.
    QVERIFY(login.registerApp());
    QCOMPARE(login.status(), LoginStatus::Enabled);
}

void LoginServiceTest::status_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<LoginStatus>("status");

    QTest::newRow("enabled") << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/lumarch\n")
                             << LoginStatus::Enabled;
    // Hidden=true marks an entry as deleted, so the file exists but the program does not start at
    // login.
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nType=Application\nExec=lumarch\nHidden=true\n")
                            << LoginStatus::NotRegistered;
    QTest::newRow("hidden=false") << QByteArray("[Desktop Entry]\nExec=lumarch\nHidden=false\n")
                                  << LoginStatus::Enabled;
    // Only the main group counts; the same key under another header must not switch the entry off.
    QTest::newRow("Hidden in another group") << QByteArray("[Desktop Entry]\nExec=lumarch\n[Extra]\nHidden=true\n")
                                             << LoginStatus::Enabled;
}

void LoginServiceTest::status()
{
    QFETCH(QByteArray, entry);
    QFETCH(LoginStatus, status);
    writeEntry(entry);
    // No installed copy is given, yet some rows expect Enabled: the status follows the entry on
    // disk, not the installation.
    XdgLoginService login([] { return std::optional<QString>(); });
    QCOMPARE(login.status(), status);
}

void LoginServiceTest::unregister_data()
{
    QTest::addColumn<QByteArray>("entry"); // empty: no entry at all
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("remains");

    QTest::newRow("ours") << QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/lumarch\n") << true << false;
    // This path differs from the /usr/bin/lumarch that the test passes in, so an entry of another
    // installed copy still counts as ours.
    QTest::newRow("ours, quoted path") << QByteArray("[Desktop Entry]\nExec=\"/opt/my apps/bin/lumarch\"\n") << true
                                       << false;
    // With no entry the goal is already reached, so this is a success and not an error.
    QTest::newRow("missing") << QByteArray() << true << false;
    // The file name alone does not prove ownership. An entry that runs another program stays, and
    // the caller gets false.
    QTest::newRow("someone else's under our name") << QByteArray("[Desktop Entry]\nExec=/usr/bin/copyq\n") << false
                                                   << true;
    // The command run is sh, the first word; finding lumarch somewhere in the line is not enough
    // to delete the file.
    QTest::newRow("lumarch only as an argument") << QByteArray("[Desktop Entry]\nExec=sh -c lumarch\n") << false
                                                 << true;
}

void LoginServiceTest::unregister()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, result);
    QFETCH(bool, remains);
    if (!entry.isEmpty())
        writeEntry(entry);
    // A neighbour that must survive whatever happens to ours.
    QVERIFY(QDir().mkpath(autostartDir()));
    QFile other(autostartDir() + QStringLiteral("/xpad.desktop"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    // The neighbour runs lumarch too, so removal must go by the entry's own file name and not by
    // searching the folder for the command.
    other.write("[Desktop Entry]\nExec=lumarch\n");
    other.close();

    XdgLoginService login([] { return std::optional<QString>(QStringLiteral("/usr/bin/lumarch")); });
    QCOMPARE(login.unregisterApp(), result);
    QCOMPARE(QFile::exists(XdgLoginService::entryPath()), remains);
    QVERIFY(other.exists());
}

void LoginServiceTest::defaultsToHomeConfig()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    // init() has set this variable, so it must be removed for the fallback to HOME to show.
    qunsetenv("XDG_CONFIG_HOME");
    const QString path = XdgLoginService::entryPath();
    qputenv("XDG_CONFIG_HOME", "relative/config"); // invalid by the base-directory rules
    const QString relative = XdgLoginService::entryPath();
    // HOME is restored before the comparisons, since a failed one leaves the function at once.
    // XDG_CONFIG_HOME may stay as it is because init() sets it before each test.
    qputenv("HOME", oldHome);
    QCOMPARE(path, home.path() + QStringLiteral("/.config/autostart/org.lumarch.Lumarch.desktop"));
    // A relative value is ignored, so the result is the same as with no value at all.
    QCOMPARE(relative, path);
}

QTEST_GUILESS_MAIN(LoginServiceTest)
#include "tst_loginservice.moc"
