#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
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
        QString execProgram; // the first word of Exec, unquoted
        QString tryExec;
    };

    // What the program was identified by, each optional; the first rule that matches wins:
    // StartupWMClass against the WM_CLASS class or instance, then the class or instance
    // against the entry's id (or its last dotted part), then the executable's file name
    // against Exec or TryExec.
    struct Query {
        QString wmInstance;
        QString wmClass;
        QStringList executables;
    };

    static DesktopEntries &shared();

    std::optional<Entry> match(const Query &query);
    std::optional<Entry> entry(const QString &id);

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
    void refreshIfChanged();
    void rebuild();

    QList<QPair<QString, QDateTime>> m_signature;
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_byId;
    QString m_locale;
};
