#include "DesktopEntries.h"

#include "ProcessInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

#include <cctype>

namespace {

// The string escapes every desktop-entry value may hold: \s \n \t \r \\.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out.append(c);
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's':
            out.append(QLatin1Char(' '));
            break;
        case 'n':
            out.append(QLatin1Char('\n'));
            break;
        case 't':
            out.append(QLatin1Char('\t'));
            break;
        case 'r':
            out.append(QLatin1Char('\r'));
            break;
        case '\\':
            out.append(QLatin1Char('\\'));
            break;
        default:
            out.append(c).append(n);
            break; // not a string escape: left for the Exec rules
        }
    }
    return out;
}

QString localizedValue(const QHash<QString, QString> &group, const QString &key, const QString &locale)
{
    if (!locale.isEmpty()) {
        const QString language = locale.section(QLatin1Char('_'), 0, 0);
        for (const QString &candidate : {locale, language}) {
            const auto it = group.constFind(key + QLatin1Char('[') + candidate + QLatin1Char(']'));
            if (it != group.constEnd() && !it->isEmpty())
                return unescapeValue(*it);
        }
    }
    return unescapeValue(group.value(key));
}

// A key localised for another locale than `locale` or its `language`
// ("Name[de]=" when reading for fr_FR), told from the raw line.
bool otherLocaleKey(const QByteArray &raw, const QByteArray &locale, const QByteArray &language)
{
    const qsizetype eq = raw.indexOf('='), open = raw.indexOf('['), close = raw.indexOf(']');
    qsizetype start = 0;
    while (start < raw.size() && std::isspace(static_cast<unsigned char>(raw.at(start))))
        ++start;
    // A key's bracket, not a group header's.
    if (eq <= 0 || open <= start || open >= close || close >= eq)
        return false;
    const QByteArray tag = raw.mid(open + 1, close - open - 1);
    return tag != locale && tag != language;
}

// A "Key=value" line into the group; the first of duplicate keys counts.
void addEntry(QHash<QString, QString> &group, const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return;
    const QString key = line.left(eq).trimmed();
    if (!group.contains(key))
        group.insert(key, line.mid(eq + 1).trimmed());
}

bool sameName(QStringView a, QStringView b) { return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace

DesktopEntries &DesktopEntries::shared()
{
    static DesktopEntries entries;
    return entries;
}

QStringList DesktopEntries::applicationDirs()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList dirs{dataHome + QStringLiteral("/applications")};
    for (const QString &d : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        dirs.append(d + QStringLiteral("/applications"));
    dirs.removeDuplicates();
    return dirs;
}

QHash<QString, QString> DesktopEntries::readGroup(const QString &fileName) { return readGroup(fileName, nullptr); }

QHash<QString, QString> DesktopEntries::readGroup(const QString &fileName, const QString *onlyLocale)
{
    QHash<QString, QString> group;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || file.size() > qint64{1024} * 1024)
        return group;
    // An entry carries its name and comment in some eighty languages; the
    // keys of other locales are passed over before they are decoded.
    const QByteArray locale = onlyLocale ? onlyLocale->toUtf8() : QByteArray();
    const QByteArray language = locale.left(locale.indexOf('_') < 0 ? locale.size() : locale.indexOf('_'));
    bool inMain = false;
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine(qint64{64} * 1024);
        if (onlyLocale && inMain && otherLocaleKey(raw, locale, language))
            continue;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (inMain)
                break; // the main group ends at the next header
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (inMain)
            addEntry(group, line);
    }
    return group;
}

std::optional<QString> DesktopEntries::readKey(const QString &fileName, const QString &key, const QString &locale)
{
    const QHash<QString, QString> group = readGroup(fileName);
    if (!group.contains(key))
        return std::nullopt;
    return localizedValue(group, key, locale);
}

namespace {

// One character of a quoted argument, value[i]: false at the closing quote.
// An escaped character moves `i` past its backslash.
bool takeQuoted(const QString &value, qsizetype &i, QString &word)
{
    const QChar c = value.at(i);
    if (c == QLatin1Char('"'))
        return false;
    if (c == QLatin1Char('\\') && i + 1 < value.size() && QStringLiteral("\"`$\\").contains(value.at(i + 1)))
        word.append(value.at(++i));
    else
        word.append(c);
    return true;
}

// One character of an unquoted argument, value[i]: true at an opening quote.
bool takePlain(const QString &value, qsizetype &i, QString &word)
{
    const QChar c = value.at(i);
    if (c == QLatin1Char('"'))
        return true;
    if (c == QLatin1Char('%') && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('%'))
        word.append(value.at(++i));
    else
        word.append(c);
    return false;
}

} // namespace

std::optional<QStringList> DesktopEntries::splitExec(const QString &exec)
{
    const QString value = unescapeValue(exec);
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (quoted) {
            quoted = takeQuoted(value, i, word);
            continue;
        }
        if (value.at(i) == QLatin1Char(' ') || value.at(i) == QLatin1Char('\t')) {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        quoted = takePlain(value, i, word);
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.append(word);
    // A literal percent inside quotes is doubled too.
    for (QString &w : words)
        w.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return words;
}

QString DesktopEntries::quoteExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString word;
    if (needsQuotes) {
        word = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                word.append(QLatin1Char('\\'));
            word.append(c);
        }
        word.append(QLatin1Char('"'));
    } else {
        word = argument;
    }
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The value's own string escapes apply before the Exec rules, so every
    // backslash is written twice (a literal one inside quotes becomes four).
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return word;
}

void DesktopEntries::refreshIfChanged()
{
    // Once per pass of the event loop: a refresh matches every new application,
    // hundreds at start-up, and each look walks the folders. An entry installed
    // since is seen by the next refresh.
    if (*m_checkedThisTurn)
        return;
    if (QCoreApplication::instance()) {
        *m_checkedThisTurn = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [checked = std::weak_ptr<bool>(m_checkedThisTurn)] {
            if (const auto flag = checked.lock())
                *flag = false;
        });
    }
    QList<QPair<QString, QDateTime>> signature;
    for (const QString &dir : applicationDirs()) {
        // Adding or removing an entry changes its folder's time; so does any
        // subfolder's, which is why each subfolder counts too.
        QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        signature.append({dir, QFileInfo(dir).lastModified()});
        while (it.hasNext()) {
            const QString sub = it.next();
            signature.append({sub, QFileInfo(sub).lastModified()});
        }
    }
    const QString locale = QLocale().name();
    if (signature == m_signature && locale == m_locale && !m_signature.isEmpty())
        return;
    m_signature = signature;
    m_locale = locale;
    rebuild();
}

void DesktopEntries::rebuild()
{
    m_entries.clear();
    m_byId.clear();
    for (const QString &dir : applicationDirs()) {
        // Filtered here rather than by a name filter, which Qt matches with a
        // regular expression: that alone would load PCRE2 at start.
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.endsWith(QLatin1String(".desktop")))
                continue;
            QString id = QDir(dir).relativeFilePath(file);
            id.chop(8); // ".desktop"
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (m_byId.contains(id))
                continue; // an earlier folder overrides this one, Hidden or not
            m_byId.insert(id, -1);
            const auto e = entryFrom(readGroup(file, &m_locale), id, file, m_locale);
            if (!e)
                continue;
            m_byId[id] = m_entries.size();
            m_entries.append(*e);
        }
    }
}

std::optional<DesktopEntries::Entry> DesktopEntries::entryFrom(
    const QHash<QString, QString> &group, const QString &id, const QString &file, const QString &locale)
{
    if (group.value(QStringLiteral("Type")) != QLatin1String("Application")
        || group.value(QStringLiteral("Hidden")) == QLatin1String("true"))
        return std::nullopt;
    Entry e;
    e.id = id;
    e.fileName = file;
    e.name = localizedValue(group, QStringLiteral("Name"), locale);
    e.icon = localizedValue(group, QStringLiteral("Icon"), locale);
    e.startupWMClass = unescapeValue(group.value(QStringLiteral("StartupWMClass")));
    e.tryExec = QFileInfo(unescapeValue(group.value(QStringLiteral("TryExec")))).fileName();
    e.noDisplay = group.value(QStringLiteral("NoDisplay")) == QLatin1String("true");
    if (const auto words = splitExec(group.value(QStringLiteral("Exec"))); words && !words->isEmpty())
        readExec(e, *words);
    return e;
}

std::optional<DesktopEntries::Entry> DesktopEntries::entryAt(const QString &fileName)
{
    if (fileName.isEmpty())
        return std::nullopt;
    QString id = QFileInfo(fileName).fileName();
    id.chop(8);
    const QString locale = QLocale().name();
    return entryFrom(readGroup(fileName, &locale), id, fileName, locale);
}

std::optional<DesktopEntries::Entry> DesktopEntries::entry(const QString &id)
{
    refreshIfChanged();
    const qsizetype index = m_byId.value(id, -1);
    return index < 0 ? std::nullopt : std::optional<Entry>(m_entries.at(index));
}

std::optional<DesktopEntries::Entry> DesktopEntries::match(const Query &q)
{
    refreshIfChanged();
    return matchIn(m_entries, q);
}

namespace {

// Whether `program` (a path or a file name, as Exec or a process names it) is `path`.
bool sameProgram(const QString &program, const QString &path)
{
    if (program.isEmpty() || path.isEmpty())
        return false;
    if (program.contains(QLatin1Char('/')) && path.contains(QLatin1Char('/')))
        return QFileInfo(program).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
    return QFileInfo(program).fileName() == QFileInfo(path).fileName();
}

// A helper entry (not displayed, its Exec adding arguments) names only a process
// that was started with every argument it adds.
bool argumentsFit(const DesktopEntries::Entry &e, const QStringList &arguments)
{
    if (!e.noDisplay || e.execArguments.isEmpty())
        return true;
    for (const QString &a : e.execArguments) {
        if (!arguments.contains(a))
            return false;
    }
    return true;
}

using Entry = DesktopEntries::Entry;
using Query = DesktopEntries::Query;

// The first entry that fits the process's arguments and `matches`.
template <typename Match> std::optional<Entry> firstFit(const QList<Entry> &entries, const Query &q, Match matches)
{
    for (const Entry &e : entries) {
        if (matches(e) && argumentsFit(e, q.arguments))
            return e;
    }
    return std::nullopt;
}

std::optional<Entry> byWindowClass(const QList<Entry> &entries, const Query &q)
{
    if (auto e = firstFit(entries, q, [&q](const Entry &e) {
            return !e.startupWMClass.isEmpty()
                && (sameName(q.wmClass, e.startupWMClass) || sameName(q.wmInstance, e.startupWMClass));
        }))
        return e;
    // Every process is matched against every entry: the id's last part is a
    // view into the id, not a copy.
    return firstFit(entries, q, [&q](const Entry &e) {
        const QStringView lastPart = QStringView(e.id).sliced(e.id.lastIndexOf(QLatin1Char('.')) + 1);
        for (const QString *name : {&q.wmClass, &q.wmInstance}) {
            if (sameName(*name, e.id) || sameName(*name, lastPart))
                return true;
        }
        return false;
    });
}

std::optional<Entry> byScript(const QList<Entry> &entries, const Query &q)
{
    // By path first: two scripts of one file name in different folders are different programs.
    if (auto e = firstFit(entries, q, [&q](const Entry &e) {
            return e.execPath.contains(QLatin1Char('/')) && sameProgram(e.execPath, q.script);
        }))
        return e;
    const QString name = QFileInfo(q.script).fileName();
    return firstFit(entries, q,
        [&name](const Entry &e) { return !name.isEmpty() && (name == e.execProgram || name == e.tryExec); });
}

} // namespace

std::optional<DesktopEntries::Entry> DesktopEntries::matchIn(const QList<Entry> &entries, const Query &q)
{
    if (auto e = byWindowClass(entries, q))
        return e;
    // An interpreter running a script is not the interpreter's application.
    if (!q.script.isEmpty())
        return byScript(entries, q);
    for (const QString &exe : q.executables) {
        if (auto e = firstFit(entries, q,
                [&exe](const Entry &e) { return !exe.isEmpty() && (exe == e.execProgram || exe == e.tryExec); }))
            return e;
    }
    return std::nullopt;
}

bool DesktopEntries::isInterpreter(const QString &fileName) { return ProcessInfo::isInterpreter(fileName); }

std::optional<QString> DesktopEntries::scriptOf(const QString &executable, const QStringList &argv)
{
    return ProcessInfo::scriptOf(executable, argv);
}

void DesktopEntries::readExec(Entry &e, const QStringList &words)
{
    if (words.isEmpty())
        return;
    qsizetype next = 1;
    e.execPath = words.first();
    if (const auto script = scriptOf(words.first(), words)) {
        e.execPath = *script;
        next = words.indexOf(*script, 1) + 1;
    }
    e.execProgram = QFileInfo(e.execPath).fileName();
    // A field code is "%" and one ASCII letter.
    auto isFieldCode = [](const QString &w) {
        return w.size() == 2 && w.at(0) == QLatin1Char('%') && w.at(1).unicode() < 128 && w.at(1).isLetter();
    };
    for (qsizetype i = next; i < words.size(); ++i) {
        if (!isFieldCode(words.at(i)))
            e.execArguments.append(words.at(i));
    }
}

DesktopEntries::Query DesktopEntries::queryFor(
    const QString &executable, const QStringList &argv, const QString &wmInstance, const QString &wmClass)
{
    Query q;
    q.wmInstance = wmInstance;
    q.wmClass = wmClass;
    q.arguments = argv.mid(1);
    if (const auto script = scriptOf(executable, argv)) {
        q.script = *script;
        return q;
    }
    // argv[0] first: a wrapper or a link names the program there (and whole: names may hold spaces).
    for (const QString &name :
        {argv.isEmpty() ? QString() : QFileInfo(argv.first()).fileName(), QFileInfo(executable).fileName()}) {
        if (!name.isEmpty() && !q.executables.contains(name))
            q.executables.append(name);
    }
    return q;
}
