#include "PrivateBus.h"

QString A11yLauncher::GetAddress()
{
    asked.fetchAndAddOrdered(1);
    if (!m_answers)
        setDelayedReply(true); // and never replied
    return m_address;
}

bool PrivateBus::start()
{
    m_daemon.start(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(5000))
        return false;
    QByteArray line;
    // The address may arrive in pieces, so reads are joined until the newline. At 100 tries of up
    // to 100 ms, a silent daemon costs about 10 seconds.
    for (int i = 0; i < 100 && !line.endsWith('\n'); ++i) {
        m_daemon.waitForReadyRead(100);
        line += m_daemon.readAll();
    }
    m_address = QString::fromUtf8(line.trimmed());
    return !m_address.isEmpty();
}

PrivateBus::~PrivateBus()
{
    stopLauncher();
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.terminate();
    m_daemon.waitForFinished(5000);
}

QDBusConnection PrivateBus::connect(const QString &name)
{
    // Connection names are the process's: one per bus.
    const QString unique = name + QLatin1Char('@') + m_address;
    m_connections.append(unique);
    return QDBusConnection::connectToBus(m_address, unique);
}

bool PrivateBus::startLauncher(bool answers, const QString &address)
{
    m_thread.start();
    m_launcher = new A11yLauncher(answers, address);
    m_launcher->moveToThread(&m_thread);
    QDBusConnection c = connect(QStringLiteral("launcher"));
    m_launcherName = m_connections.constLast();
    return c.registerObject(QStringLiteral("/org/a11y/bus"), m_launcher, QDBusConnection::ExportScriptableSlots)
        && c.registerService(QStringLiteral("org.a11y.Bus"));
}

void PrivateBus::stopLauncher()
{
    if (!m_launcher)
        return;
    // Disconnecting first ends incoming calls, and the finished thread makes it possible to delete
    // its object from here.
    QDBusConnection::disconnectFromBus(m_launcherName);
    m_connections.removeAll(m_launcherName);
    m_thread.quit();
    m_thread.wait();
    delete m_launcher;
    m_launcher = nullptr;
}
