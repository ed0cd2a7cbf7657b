/*
 * Checks that LoginItem::toggle reads the login status and then makes exactly one call: unregister
 * when the status is Enabled, register for the other statuses. A row sets the fake's status and
 * whether it accepts the call, and the result must be passed on.
 */
#include "FakePlatform.h"

#include "App/LoginItem.h"

#include <QTest>

using platform::LoginStatus;

class LoginItemTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toggle_data();
    void toggle();
};

void LoginItemTest::toggle_data()
{
    QTest::addColumn<LoginStatus>("status");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("call");
    QTest::addColumn<LoginStatus>("statusAfter");

    QTest::newRow("enabled: unregisters") << LoginStatus::Enabled << true << "unregister" << LoginStatus::NotRegistered;
    QTest::newRow("not registered: registers")
        << LoginStatus::NotRegistered << true << "register" << LoginStatus::Enabled;
    QTest::newRow("awaiting approval: registers, never unregisters")
        << LoginStatus::RequiresApproval << true << "register" << LoginStatus::Enabled;
    QTest::newRow("not found: registers") << LoginStatus::NotFound << true << "register" << LoginStatus::Enabled;
    // A refused call must leave the status as it was and make toggle return false.
    QTest::newRow("refused unregister") << LoginStatus::Enabled << false << "unregister" << LoginStatus::Enabled;
    QTest::newRow("refused register") << LoginStatus::NotFound << false << "register" << LoginStatus::NotFound;
}

void LoginItemTest::toggle()
{
    QFETCH(LoginStatus, status);
    QFETCH(bool, accepted);
    QFETCH(QString, call);
    QFETCH(LoginStatus, statusAfter);

    FakePlatform fake;
    fake.login.currentStatus = status;
    // Both answers are set alike; the call list shows which one was used.
    fake.login.registerResult = accepted;
    fake.login.unregisterResult = accepted;

    QCOMPARE(LoginItem::toggle(), accepted);
    // Comparing the whole list also rules out a retry or a second status query.
    QCOMPARE(fake.login.calls, (QStringList{QStringLiteral("status"), call}));
    QCOMPARE(fake.login.currentStatus, statusAfter);
}

QTEST_GUILESS_MAIN(LoginItemTest)
#include "tst_loginitem.moc"
