#pragma once

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QThread>

// org.a11y.Bus as at-spi's launcher serves it, answering from a thread of its
// own: code under test that waits for its answer must get one while it waits.
// One that does not answer takes each call and never replies.
class A11yLauncher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    A11yLauncher(bool answers, QString address)
        : m_answers(answers)
        , m_address(std::move(address))
    { }
    QAtomicInt asked;

public Q_SLOTS:
    Q_SCRIPTABLE QString GetAddress();

private:
    bool m_answers;
    QString m_address;
};

// A bus daemon of a test's own (dbus-daemon --session), connections to it
// by name, and the launcher's connection with org.a11y.Bus on it.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;
    ~PrivateBus();
    bool start();
    QString address() const { return m_address; }
    QDBusConnection connect(const QString &name);
    // `address` is what GetAddress answers; by default a socket that is not there.
    bool startLauncher(bool answers, const QString &address = QStringLiteral("unix:path=/nonexistent/at-spi-bus"));
    void stopLauncher();
    // The GetAddress calls the launcher has had; -1 without one.
    int asked() const { return m_launcher ? m_launcher->asked.loadAcquire() : -1; }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    QString m_launcherName;
    QThread m_thread;
    A11yLauncher *m_launcher = nullptr;
};
