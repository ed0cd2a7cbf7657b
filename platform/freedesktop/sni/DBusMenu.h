#pragma once

#include <QDBusConnection>
#include <QPoint>
#include <QString>

class QMenu;

// A com.canonical.dbusmenu menu shown as a menu of our own, for tray items
// that offer no ContextMenu call of their own (ayatana indicators).
class DBusMenu {
public:
    static constexpr int callTimeoutMs = 250;

    // Reads the layout (bounded) and pops the menu up at `at`; false when the
    // layout could not be read or holds no visible entry.
    static bool show(const QDBusConnection &bus, const QString &service, const QString &path, const QPoint &at);

    // Builds the menu from a GetLayout reply; null when the reply is malformed.
    // Each entry, when triggered, sends "clicked" for its id.
    static QMenu *build(
        const QDBusConnection &bus, const QString &service, const QString &path, const QDBusMessage &layoutReply);

    // The menu shown last, while it is open.
    static QMenu *current();
};
