#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

// The applications' desktop entries ($XDG_DATA_HOME and $XDG_DATA_DIRS, applications/),
// indexed once and read again only when one of their folders changes.
class DesktopEntries {
public:
    struct Entry {
        QString id; // "org.keepassxc.KeePassXC": the file's path below applications/, '/' as '-'
        QString fileName; // absolute path
        QString name; // Name, localized for the user's locale
        QString icon; // Icon: a theme name or an absolute path
        QString startupWMClass;
        QString execProgram; // the file name of the program Exec runs: the script, for an interpreter
        QString execPath; // that program as Exec names it (a path or a bare name)
        QStringList execArguments; // what Exec adds after it, field codes (%u, %F, ...) left out
        QString tryExec;
        bool noDisplay = false;
    };

    // What the program was identified by, each optional; the first rule that matches wins:
    // StartupWMClass against the WM_CLASS class or instance, then the class or instance
    // against the entry's id (or its last dotted part), then the script an interpreter
    // runs against the program of Exec (by path, else file name), then the executables'
    // file names against Exec or TryExec. An entry that is not displayed and whose Exec
    // adds arguments (a helper for another job of the same program) only names a
    // process started with those arguments.
    struct Query {
        QString wmInstance;
        QString wmClass;
        QString script; // the script path, when the process is an interpreter running one
        QStringList executables;
        QStringList arguments; // the process's arguments after argv[0]
    };

    static DesktopEntries &shared();

    std::optional<Entry> match(const Query &query);
    // The rules of match() over a given list, in its order.
    static std::optional<Entry> matchIn(const QList<Entry> &entries, const Query &query);
    // The query for a process from its executable (resolved), argument vector and window class.
    static Query queryFor(const QString &executable, const QStringList &argv, const QString &wmInstance = {},
        const QString &wmClass = {});
    // Whether a program of this file name is an interpreter that runs a script
    // named in its arguments: python3, perl, ruby, sh, bash, node, java and their versions.
    static bool isInterpreter(const QString &fileName);
    // The script (or module, or jar) an interpreter runs: `argv` is the whole
    // vector, argv[0] the interpreter; absent for another program, for code
    // given inline (-c, -e) or when no script is named.
    static std::optional<QString> scriptOf(const QString &executable, const QStringList &argv);
    // An entry's view of its Exec words: the program it runs, and the arguments it adds.
    static void readExec(Entry &entry, const QStringList &words);
    std::optional<Entry> entry(const QString &id);
    // One entry file read on its own, wherever it lies; its id is its file name.
    static std::optional<Entry> entryAt(const QString &fileName);

    // Folders searched, highest precedence first.
    static QStringList applicationDirs();

    // The Exec value split into words by the desktop-entry quoting rules (double
    // quotes; \", \`, \$ and \\ inside them; "%%" is a literal percent). Absent when
    // the quoting is broken.
    static std::optional<QStringList> splitExec(const QString &exec);
    // One argument written for an Exec value: quoted when it holds a reserved
    // character, with ", `, $ and \ escaped inside the quotes and % doubled.
    static QString quoteExecArgument(const QString &argument);
    // The value of `key` in the [Desktop Entry] group, localized for `locale`
    // (key[ll_CC], then key[ll], then key); absent when missing.
    static std::optional<QString> readKey(const QString &fileName, const QString &key, const QString &locale = {});
    // The [Desktop Entry] group's keys (with their [locale] suffixes) as written.
    static QHash<QString, QString> readGroup(const QString &fileName);

private:
    // readGroup() without the localized keys of other locales than `onlyLocale` (where given).
    static QHash<QString, QString> readGroup(const QString &fileName, const QString *onlyLocale);
    static std::optional<Entry> entryFrom(
        const QHash<QString, QString> &group, const QString &id, const QString &file, const QString &locale);
    void refreshIfChanged();
    void rebuild();

    QList<QPair<QString, QDateTime>> m_signature;
    std::shared_ptr<bool> m_checkedThisTurn = std::make_shared<bool>(false);
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_byId;
    QString m_locale;
};
