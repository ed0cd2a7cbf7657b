// The bar's tray seam without a desktop: what the user is told is missing,
// and a seam whose bus is gone answers absent, never crashes. On a private bus
// daemon of its own: the accessibility bus's verdict follows the launcher's
// name, and a launcher that never answers is not waited for at every check.
#include "BarAccessibility.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QProcess>
#include <QTest>
#include <QThread>

namespace {

// org.a11y.Bus as at-spi's launcher serves it, answering from a thread of its
// own: the seam's one wait at start-up must be answerable while it waits.
class Launcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
    explicit Launcher(bool answers)
        : m_answers(answers)
    { }
    QAtomicInt asked;

public Q_SLOTS:
    Q_SCRIPTABLE QString GetAddress()
    {
        asked.fetchAndAddOrdered(1);
        if (!m_answers)
            setDelayedReply(true); // and never replied
        return QStringLiteral("unix:path=/nonexistent/at-spi-bus");
    }

private:
    bool m_answers;
};

// A bus daemon of the test's own, and the launcher's connection to it.
class PrivateBus {
public:
    bool start()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000))
            return false;
        QByteArray line;
        for (int i = 0; i < 100 && !line.endsWith('\n'); ++i) {
            m_daemon.waitForReadyRead(100);
            line += m_daemon.readAll();
        }
        m_address = QString::fromUtf8(line.trimmed());
        return !m_address.isEmpty();
    }
    ~PrivateBus()
    {
        stopLauncher();
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    QDBusConnection connect(const QString &name)
    {
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }
    // The launcher takes its name on a connection of its own.
    bool startLauncher(bool answers)
    {
        m_thread.start();
        m_launcher = new Launcher(answers);
        m_launcher->moveToThread(&m_thread);
        QDBusConnection c = connect(QStringLiteral("launcher"));
        return c.registerObject(QStringLiteral("/org/a11y/bus"), m_launcher, QDBusConnection::ExportScriptableSlots)
            && c.registerService(QStringLiteral("org.a11y.Bus"));
    }
    void stopLauncher()
    {
        if (!m_launcher)
            return;
        QDBusConnection::disconnectFromBus(QStringLiteral("launcher"));
        m_connections.removeAll(QStringLiteral("launcher"));
        m_thread.quit();
        m_thread.wait();
        delete m_launcher;
        m_launcher = nullptr;
    }
    int asked() const { return m_launcher ? m_launcher->asked.loadAcquire() : -1; }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
    QThread m_thread;
    Launcher *m_launcher = nullptr;
};

} // namespace

class TestBarTray : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingMessage_data()
    {
        QTest::addColumn<bool>("bus");
        QTest::addColumn<bool>("a11y");
        QTest::addColumn<bool>("layerShell");
        QTest::addColumn<QStringList>("named"); // words the message holds
        QTest::newRow("all there") << true << true << true << QStringList();
        QTest::newRow("no session bus") << false << false << true << QStringList{"session bus"};
        QTest::newRow("no accessibility bus") << true << false << true << QStringList{"accessibility bus"};
        QTest::newRow("no layer-shell") << true << true << false << QStringList{"layer-shell"};
        QTest::newRow("nothing") << false << false << false << QStringList{"session bus", "layer-shell"};
    }
    void missingMessage()
    {
        QFETCH(bool, bus);
        QFETCH(bool, a11y);
        QFETCH(bool, layerShell);
        QFETCH(QStringList, named);
        const QString message = BarAccessibility::missingMessage(bus, a11y, layerShell);
        QCOMPARE(message.isEmpty(), named.isEmpty());
        for (const QString &word : std::as_const(named))
            QVERIFY2(message.contains(word), qPrintable(message));
        // Without a session bus, the accessibility bus (reached through it) is not named as well.
        if (!bus)
            QVERIFY(!message.contains(QLatin1String("accessibility")));
    }

    void withoutBus()
    {
        BarAccessibility tray(
            QDBusConnection(QStringLiteral("none")), [] { return std::nullopt; }, [] { return false; });
        tray.start();
        QVERIFY(!tray.isProcessTrusted());
        QVERIFY(tray.missingMessage().contains(QLatin1String("session bus")));
        QVERIFY(tray.trayOwners().isEmpty());
        const platform::ElementRef app = tray.createApplication(qint32(QCoreApplication::applicationPid()));
        QVERIFY(!tray.copyAttributeValue(app, platform::Attribute::ExtrasMenuBar));
        QVERIFY(!tray.copyAttributeValue(tray.createSystemWide(), platform::Attribute::Children));
        QVERIFY(!tray.copyAttributeValue(nullptr, platform::Attribute::Children));
        QVERIFY(!tray.performAction(app, platform::Action::Press));
        QVERIFY(!tray.performAction(nullptr, platform::Action::ShowMenu));
        QVERIFY(!tray.ownItemFrame());
    }

    // The first check has the answer asked at start(); after it, each change
    // of the launcher's name is asked about in the background, and the
    // readers are told so that they check again.
    void accessibilityBusVerdict_data()
    {
        QTest::addColumn<bool>("atStart");
        QTest::newRow("there at start, then gone") << true;
        QTest::newRow("missing at start, then there") << false;
    }
    void accessibilityBusVerdict()
    {
        QFETCH(bool, atStart);
        PrivateBus bus;
        QVERIFY2(bus.start(), "no dbus-daemon for a private bus");
        if (atStart)
            QVERIFY(bus.startLauncher(true));
        BarAccessibility tray(
            bus.connect(QStringLiteral("seam")), [] { return std::nullopt; }, [] { return true; });
        int told = 0;
        tray.addItemsObserver([&] { ++told; });
        tray.start();
        QCOMPARE(tray.isProcessTrusted(), atStart);
        QCOMPARE(tray.missingMessage().contains(QLatin1String("accessibility bus")), !atStart);

        if (atStart)
            bus.stopLauncher();
        else
            QVERIFY(bus.startLauncher(true));
        QTRY_COMPARE_WITH_TIMEOUT(tray.isProcessTrusted(), !atStart, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(told > 0, 10000);
    }

    // A launcher that owns its name and never answers: the first check gives
    // up after its one bounded wait, and later checks take the last verdict
    // while one question at a time is out, instead of asking and waiting each.
    void hungLauncherAskedOnceAtATime()
    {
        PrivateBus bus;
        QVERIFY2(bus.start(), "no dbus-daemon for a private bus");
        QVERIFY(bus.startLauncher(false));
        BarAccessibility tray(
            bus.connect(QStringLiteral("seam")), [] { return std::nullopt; }, [] { return true; });
        // Not start(): the first walk of the bar's tree looks for the launcher too.
        QVERIFY(!tray.isProcessTrusted());
        QTRY_COMPARE_WITH_TIMEOUT(bus.asked(), 1, 10000);
        // The first question timed out: the next check asks again, without waiting.
        for (int i = 0; i < 20; ++i)
            QVERIFY(!tray.isProcessTrusted());
        QTRY_COMPARE_WITH_TIMEOUT(bus.asked(), 2, 10000);
    }
};

QTEST_GUILESS_MAIN(TestBarTray)
#include "tst_bartray.moc"
