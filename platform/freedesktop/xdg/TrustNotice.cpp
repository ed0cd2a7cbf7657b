/*
 * Builds one sentence naming what cannot be reached and delivers a message to the user. Delivery
 * tries a desktop notification first and falls back to standard error on a missing bus, an error
 * or a timeout.
 */
#include "TrustNotice.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>

namespace TrustNotice {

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

void tell(const QDBusConnection &bus, const QString &message)
{
    if (bus.isConnected()) {
        QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("Notify"));
        // Notify checks argument types, hence the explicit integer widths. Id 0 replaces no
        // earlier notification, and -1 leaves the expiry to the server.
        notify << QStringLiteral("Lumarch") << quint32(0) << QStringLiteral("dialog-warning")
               << QStringLiteral("Lumarch needs the desktop") << message << QStringList() << QVariantMap()
               << qint32(-1);
        QDBusPendingCall call = bus.asyncCall(notify, callTimeoutMs);
        // Blocks the caller for up to callTimeoutMs; an error or timeout falls through to standard
        // error.
        call.waitForFinished();
        if (call.reply().type() == QDBusMessage::ReplyMessage)
            return;
    }
    std::fprintf(stderr, "lumarch: %s\n", message.toLocal8Bit().constData());
}

} // namespace TrustNotice
