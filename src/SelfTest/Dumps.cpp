/*
 * Writes two plain-text snapshots for diagnosis, one of tray items and one of windows on high
 * layers. Each dump gathers its lines from the platform and hands them to finish, which stores
 * them and ends the process, so nothing may be placed after that call. The helpers turn untyped or
 * foreign values into predictable text: oneLine keeps a record on one line, coordinate yields
 * whole numbers, and dictionary, integerText and number check a variant's type before reading it.
 */
#include "Dumps.h"

#include "MenuBarItems/MenuBarItemManager.h"

#include "platform/Platform.h"

#include <QStringList>
#include <QVariantMap>

#include <cmath>

namespace {

// Truncated toward zero; a value that is not finite or does not fit 64 bits is 0.
QString coordinate(double value)
{
    // The bounds are uneven because -2^63 fits a qint64 while 2^63 does not. The test must come
    // before the cast, which is undefined for values out of range.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(value) || value >= limit || value < -limit)
        return QStringLiteral("0");
    // Going through an integer avoids exponents and a negative zero: -3.7 gives -3 and -0.4 gives
    // 0.
    return QString::number(qint64(std::trunc(value)));
}

// Texts come from other programs. A line break in one (tooltips often have
// them) would split its line and could forge lines of its own, so each such
// character is written as a space.
QString oneLine(QString text)
{
    // Replaced one for one, so the length stays the same and a CR LF pair becomes two spaces. Tabs
    // and other control characters are covered as well.
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text;
}

QString position(const platform::ElementRef &element)
{
    // Read from the element at dump time; "?" marks an unreadable position, which keeps it
    // distinct from a real 0,0.
    const auto point = MenuBarItemManager::pointAttribute(element, platform::Attribute::Position);
    if (!point)
        return QStringLiteral("?");
    return coordinate(point->x) + QLatin1Char(',') + coordinate(point->y);
}

void finish(const QString &path, const QStringList &lines, bool print)
{
    auto &p = platform::current();
    const QString text = lines.join(QLatin1Char('\n'));
    // The file gets no final newline, while standard output does. Both writes must precede the
    // exit.
    p.files.writeAtomically(path, text); // a failed write is not reported
    if (print)
        p.process.writeStandardOutput(text + QLatin1Char('\n'));
    p.process.exit(0);
}

// An absent result means the value is no dictionary, which callers can tell from an empty one. A
// hash is copied into a map so that later lookups deal with one type.
std::optional<QVariantMap> dictionary(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return value.toMap();
    case QMetaType::QVariantHash: {
        QVariantMap map;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    default:
        return std::nullopt;
    }
}

// The layer, as decimal text, when the value is an integer of any width.
std::optional<QString> integerText(const QVariant &value, bool *aboveMenuLevels)
{
    // Signed and unsigned types are read separately so that a large unsigned value does not turn
    // negative. The flag is written only for integers, so the caller must initialise it; 20 itself
    // does not count as above, 21 does.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar: {
        const qlonglong v = value.toLongLong();
        *aboveMenuLevels = v > 20;
        return QString::number(v);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const qulonglong v = value.toULongLong();
        *aboveMenuLevels = v > 20;
        return QString::number(v);
    }
    default:
        return std::nullopt;
    }
}

double number(const QVariantMap &bounds, const QString &key)
{
    const QVariant value = bounds.value(key);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toDouble();
    default:
        return 0;
    }
}

} // namespace

void dumpMenuBarItems()
{
    auto &p = platform::current();
    QStringList lines;
    lines << QStringLiteral("bundle=") + oneLine(p.process.bundleIdentifier().value_or(QStringLiteral("?")));
    // Recorded so that a short or empty list can be read in light of the permission.
    lines << QStringLiteral("authorized=")
            + (p.accessibility.isProcessTrusted() ? QStringLiteral("true") : QStringLiteral("false"));

    const QList<MenuBarItem> others = MenuBarItemManager::enumerate(false);
    lines << QStringLiteral("count=") + QString::number(others.size());
    for (const MenuBarItem &item : others) {
        lines << oneLine(item.appName) + QStringLiteral(" | ") + oneLine(item.title) + QStringLiteral(" | pid=")
                + QString::number(item.pid) + QStringLiteral(" | id=") + item.id + QStringLiteral(" | pos=")
                + position(item.element);
    }

    // enumerate(true) returns the other applications' items as well, hence the filter on the
    // process id. It is a second pass, so its results may differ from the list above if items
    // changed in between.
    const qint32 ownPid = p.process.processIdentifier();
    QList<MenuBarItem> own;
    for (const MenuBarItem &item : MenuBarItemManager::enumerate(true)) {
        if (item.pid == ownPid)
            own.append(item);
    }
    lines << QStringLiteral("own-status-items=") + QString::number(own.size());
    for (const MenuBarItem &item : own) {
        lines << QStringLiteral("OWN ") + oneLine(item.appName) + QStringLiteral(" | ") + oneLine(item.title)
                + QStringLiteral(" | id=") + item.id + QStringLiteral(" | pos=") + position(item.element);
    }

    finish(itemDumpPath, lines, true);
}

void dumpWindows()
{
    auto &p = platform::current();
    QStringList lines;

    const std::optional<QVariant> answer = p.windows.copyWindowList();
    QList<QVariantMap> windows;
    // No answer at all, or an answer of another type, leaves this false and the dump empty.
    bool isListOfDictionaries = answer && answer->typeId() == QMetaType::QVariantList;
    if (isListOfDictionaries) {
        for (const QVariant &entry : answer->toList()) {
            const auto window = dictionary(entry);
            if (!window) {
                // One entry of the wrong type discards the whole answer: with a string as the
                // second of three entries, the first window is not written either.
                isListOfDictionaries = false;
                break;
            }
            windows.append(*window);
        }
    }

    if (isListOfDictionaries) {
        for (const QVariantMap &window : std::as_const(windows)) {
            bool above = false;
            // A window without an integer layer is skipped, not shown with a substitute.
            const auto layer = integerText(window.value(platform::WindowKey::Layer), &above);
            if (!layer || !above)
                continue;
            const QVariant owner = window.value(platform::WindowKey::OwnerName);
            const QString name = owner.typeId() == QMetaType::QString ? oneLine(owner.toString()) : QStringLiteral("?");
            // Missing or malformed bounds become an empty map, so the window is still listed, as
            // 0,0 0x0.
            const QVariantMap bounds = dictionary(window.value(platform::WindowKey::Bounds)).value_or(QVariantMap());
            lines << name + QStringLiteral(" layer=") + *layer + QStringLiteral(" frame=")
                    + coordinate(number(bounds, platform::WindowKey::X)) + QLatin1Char(',')
                    + coordinate(number(bounds, platform::WindowKey::Y)) + QLatin1Char(' ')
                    + coordinate(number(bounds, platform::WindowKey::Width)) + QLatin1Char('x')
                    + coordinate(number(bounds, platform::WindowKey::Height));
        }
    }

    finish(windowDumpPath, lines, false);
}
