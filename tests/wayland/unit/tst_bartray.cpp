// The bar's tray seam without a desktop: what the user is told is missing,
// and a seam whose bus is gone answers absent, never crashes. On a private bus
// daemon of its own: the accessibility bus's verdict follows the launcher's
// name, and a launcher that never answers is not waited for at every check.
#include "BarAccessibility.h"

#include "PrivateBus.h"

#include <QTest>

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
        // Both buses are false here, yet only the session bus is expected by name.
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
        // Checked in both directions: with an empty list the loop below would accept any message,
        // so this is what demands silence when nothing is missing.
        QCOMPARE(message.isEmpty(), named.isEmpty());
        for (const QString &word : std::as_const(named))
            QVERIFY2(message.contains(word), qPrintable(message));
        // Without a session bus, the accessibility bus (reached through it) is not named as well.
        if (!bus)
            QVERIFY(!message.contains(QLatin1String("accessibility")));
    }

    void withoutBus()
    {
        // A QDBusConnection made from a name that was never connected is a disconnected one, so no
        // real bus is needed or reached. The strip callback answers nullopt, as with no bar.
        BarAccessibility tray(
            QDBusConnection(QStringLiteral("none")), [] { return std::nullopt; }, [] { return false; });
        // Has to return normally without a bus; the queries below then run on a tray that has been
        // started.
        tray.start();
        QVERIFY(!tray.isProcessTrusted());
        QVERIFY(tray.missingMessage().contains(QLatin1String("session bus")));
        QVERIFY(tray.trayOwners().isEmpty());
        // This process certainly exists, so an absent answer cannot be put down to a dead pid.
        const platform::ElementRef app = tray.createApplication(qint32(QCoreApplication::applicationPid()));
        QVERIFY(!tray.copyAttributeValue(app, platform::Attribute::ExtrasMenuBar));
        QVERIFY(!tray.copyAttributeValue(tray.createSystemWide(), platform::Attribute::Children));
        // A null element has to be answered as absent, and for performAction() below as false,
        // without being dereferenced.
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
