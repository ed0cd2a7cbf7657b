#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// The com.canonical.dbusmenu protocol as a tray host speaks it: reading a
// layout, sending events. TrayMenu shows what it reads.
namespace DBusMenu {

inline constexpr int callTimeoutMs = 250;
// A peer decides how big its menu is, so what we take of it is capped:
// nesting below maxDepth levels is left out, entries past maxEntries in the
// whole menu are left out, and labels are cut at maxLabelLength characters.
inline constexpr int maxDepth = 8;
inline constexpr int maxEntries = 500;
inline constexpr int maxLabelLength = 200;

inline const QString interfaceName = QStringLiteral("com.canonical.dbusmenu");

struct Entry {
    int id = 0;
    QVariantMap properties;
    QList<Entry> children;
};

// The root entry of a GetLayout reply ("u(ia{sv}av)"), capped as above; absent
// when the reply is an error or malformed.
std::optional<Entry> parseLayout(const QDBusMessage &reply);

// GetLayout(0, -1, []) for the whole menu.
QDBusMessage layoutCall(const QString &service, const QString &path);
QDBusMessage aboutToShowCall(const QString &service, const QString &path, int id);
// Event(id, eventId, 0, timestamp), not awaited.
void sendEvent(QDBusConnection bus, const QString &service, const QString &path, int id, const QString &eventId);

// A property of the right type, else the fallback the protocol gives.
bool boolProperty(const QVariantMap &p, const char *name, bool fallback);
QString stringProperty(const QVariantMap &p, const char *name);
// The label as Qt shows it: dbusmenu marks the mnemonic with '_' ("__" is a
// literal underscore), Qt with '&', so a literal '&' is doubled. Markup is no
// part of the protocol's labels and stays text; the label is cut at maxLabelLength.
QString menuText(const QString &label);

} // namespace DBusMenu
