/*
 * Words a warning about absent desktop parts and delivers it as a D-Bus notification, or through a
 * caller's function when that route fails. tellMissing() wraps its text with notifyCall() and
 * sends it without blocking, so learning that a call failed needs a running event loop.
 */
#include "DesktopNotice.h"

#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace DesktopNotice {

QDBusMessage notifyCall(const QString &summary, const QString &body)
{
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("Notify"));
    // Notify takes fixed argument types, so both integers are cast to their exact width: id 0
    // replaces no earlier notice, and -1 leaves the display time to the server.
    notify << QStringLiteral("Lumarch") << quint32(0) << QStringLiteral("dialog-warning") << summary << body
           << QStringList() << QVariantMap() << qint32(-1);
    return notify;
}

QString missingMessage(bool haveDisplay, bool haveBus)
{
    QStringList missing;
    if (!haveDisplay)
        missing << QStringLiteral("the X display (DISPLAY)");
    if (!haveBus)
        missing << QStringLiteral("the session bus (DBUS_SESSION_BUS_ADDRESS)");
    if (missing.isEmpty())
        return {};
    return QStringLiteral("Lumarch cannot reach %1, so it cannot see or press tray items.")
        .arg(missing.join(QStringLiteral(" and ")));
}

void writeToStandardError(const QString &message)
{
    std::fprintf(stderr, "lumarch: %s\n", message.toLocal8Bit().constData());
}

void tellMissing(const QDBusConnection &bus, const QString &message, std::function<void(const QString &)> fallback)
{
    if (!bus.isConnected()) {
        fallback(message);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(notifyCall(QStringLiteral("Lumarch needs the desktop"), message), callTimeoutMs));
    // The watcher has no parent and frees itself once finished. A timeout arrives here as an error
    // message, so a server silent for 250 ms also leads to the fallback.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, message, fallback = std::move(fallback)] {
            watcher->deleteLater();
            if (watcher->reply().type() != QDBusMessage::ReplyMessage)
                fallback(message);
        });
}

} // namespace DesktopNotice
