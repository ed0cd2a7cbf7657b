#pragma once

#include <QDBusConnection>
#include <QString>

// What the user is told when the desktop's parts that tray items need cannot
// be reached: a desktop notification, or a line on standard error without one.
namespace TrustNotice {

inline constexpr int callTimeoutMs = 250;

// Empty when nothing is missing.
QString missingMessage(bool haveDisplay, bool haveBus);
// Shows `message` through the session's notification server when `bus` is
// connected and one answers, else writes it to standard error.
void tell(const QDBusConnection &bus, const QString &message);

} // namespace TrustNotice
