#pragma once

#include <QDBusConnection>
#include <QObject>

class QSocketNotifier;

// Ends the program as Quit does, so the termination handler runs (hiding off,
// covers removed): on SIGTERM, SIGINT or SIGHUP with status 0, and when the
// session bus goes away with one line on standard error and status 1, as a
// lost X display ends it. A second signal while the first is handled ends the
// program at once.
class SessionExit : public QObject {
    Q_OBJECT

public:
    explicit SessionExit(const QDBusConnection &bus, QObject *parent = nullptr);
    ~SessionExit() override;

private Q_SLOTS:
    void onBusDisconnected();

private:
    void onSignalPipe();

    QSocketNotifier *m_notifier = nullptr;
};
