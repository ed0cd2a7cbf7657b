#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

// What the user is told through the session's notification server.
namespace DesktopNotice {

inline constexpr int callTimeoutMs = 250;

// The Notify call of a warning from Lumarch.
QDBusMessage notifyCall(const QString &summary, const QString &body);

// What is missing of the desktop's parts that tray items need; empty when nothing is.
QString missingMessage(bool haveDisplay, bool haveBus);
// Shows `message` through the notification server when `bus` is connected
// and one answers, else writes it to standard error.
void tellMissing(const QDBusConnection &bus, const QString &message);

} // namespace DesktopNotice
