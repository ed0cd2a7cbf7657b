/*
 * Builds the calls a tray host makes to a menu and decodes what comes back. parseLayout checks the
 * outer shape of a reply, then readEntry recurses through it into a tree of Entry, with one entry
 * budget shared by the whole recursion. The property helpers and menuText then turn an entry's raw
 * values into ones fit to show. layoutCall and aboutToShowCall only return a message for the
 * caller to send, while sendEvent sends its own.
 */
#include "DBusMenu.h"

#include <QDBusArgument>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDateTime>

namespace DBusMenu {

namespace {

// (ia{sv}av); children are variants holding the same structure. `budget`
// counts down the entries still taken in the whole menu.
bool readEntry(const QDBusArgument &arg, Entry &entry, int depth, int &budget)
{
    if (arg.currentSignature() != QLatin1String("(ia{sv}av)"))
        return false;
    arg.beginStructure();
    arg >> entry.id;
    arg >> entry.properties;
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant v;
        arg >> v;
        // The root is depth 0, so with maxDepth 8 the deepest entries kept are at depth 7.
        if (depth + 1 >= maxDepth || budget <= 0)
            continue; // read past, so the rest of the reply stays readable
        const QVariant inner = v.variant();
        if (inner.metaType() != QMetaType::fromType<QDBusArgument>())
            continue; // a child that is no entry is left out
        Entry child;
        // Taken before the child is read, so one that proves malformed uses up its share too. The
        // root is not counted.
        --budget;
        if (readEntry(inner.value<QDBusArgument>(), child, depth + 1, budget))
            entry.children.append(child);
    }
    arg.endArray();
    arg.endStructure();
    return true;
}

} // namespace

std::optional<Entry> parseLayout(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u(ia{sv}av)")
        || reply.arguments().size() != 2)
        return std::nullopt;
    const QVariant layout = reply.arguments().at(1);
    if (layout.metaType() != QMetaType::fromType<QDBusArgument>())
        return std::nullopt;
    Entry root;
    int budget = maxEntries;
    if (!readEntry(layout.value<QDBusArgument>(), root, 0, budget))
        return std::nullopt;
    return root;
}

QDBusMessage layoutCall(const QString &service, const QString &path)
{
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("GetLayout"));
    // Parent 0 is the root, -1 sets no depth limit, and the empty list asks for all properties.
    get << 0 << -1 << QStringList();
    return get;
}

QDBusMessage aboutToShowCall(const QString &service, const QString &path, int id)
{
    QDBusMessage about = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("AboutToShow"));
    about << id;
    return about;
}

void sendEvent(QDBusConnection bus, const QString &service, const QString &path, int id, const QString &eventId)
{
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Event"));
    // The QDBusVariant wrapper makes the data argument travel as a variant; a plain QVariant(0)
    // would go out as an integer.
    m << id << eventId << QVariant::fromValue(QDBusVariant(QVariant(0))) << quint32(QDateTime::currentSecsSinceEpoch());
    bus.asyncCall(m, callTimeoutMs);
}

bool boolProperty(const QVariantMap &p, const char *name, bool fallback)
{
    const QVariant v = p.value(QString::fromLatin1(name));
    // The type must match exactly, so a number or string is not converted; a missing key gives an
    // invalid variant and hence the fallback.
    return v.metaType().id() == QMetaType::Bool ? v.toBool() : fallback;
}

QString stringProperty(const QVariantMap &p, const char *name)
{
    const QVariant v = p.value(QString::fromLatin1(name));
    return v.metaType().id() == QMetaType::QString ? v.toString() : QString();
}

QString menuText(const QString &label)
{
    // Cut before the conversion, so the result can be longer than the limit: 200 ampersands become
    // 400 characters.
    const QString cut = label.left(maxLabelLength);
    QString text;
    for (qsizetype i = 0; i < cut.size(); ++i) {
        const QChar c = cut.at(i);
        // For example, "_Save __ A&B" becomes "&Save _ A&&B". The pair is tested before the single
        // underscore and its second half skipped, or it would turn into mnemonic marks.
        if (c == QLatin1Char('&'))
            text += QStringLiteral("&&");
        else if (c == QLatin1Char('_') && i + 1 < cut.size() && cut.at(i + 1) == QLatin1Char('_'))
            text += QLatin1Char('_'), ++i;
        else if (c == QLatin1Char('_'))
            text += QLatin1Char('&');
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            text += QLatin1Char(' ');
        else
            text += c;
    }
    return text;
}

} // namespace DBusMenu
