// The bar's tray seam without a desktop: what the user is told is missing,
// and a seam whose bus is gone answers absent, never crashes.
#include "BarAccessibility.h"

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
};

QTEST_GUILESS_MAIN(TestBarTray)
#include "tst_bartray.moc"
