#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <functional>

// What the user is told through the session's notification server.
namespace DesktopNotice {

inline constexpr int callTimeoutMs = 250;

// The Notify call of a warning from Lumarch.
QDBusMessage notifyCall(const QString &summary, const QString &body);

// What is missing of the desktop's parts that tray items need; empty when nothing is.
QString missingMessage(bool haveDisplay, bool haveBus);
// Writes "lumarch: <message>" on standard error.
void writeToStandardError(const QString &message);
// Shows `message` through the notification server when `bus` is connected
// and one answers, else hands it to `fallback`. Nothing waits for the server:
// its answer, an error or the timeout decides later, on the main thread.
void tellMissing(const QDBusConnection &bus, const QString &message,
    std::function<void(const QString &)> fallback = writeToStandardError);

} // namespace DesktopNotice
