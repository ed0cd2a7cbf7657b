// The popover's frame: header, footer, refreshes, the login button and its
// alert, and Quit.

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "PopoverScene.h"

#include <QTest>

// Each test scripts the fake first and builds its own scene, then reads texts and labels from the
// drawn items, so the path from platform through models to view is covered.
class TestFooter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void counts_data();
    void counts();
    void loginLabel_data();
    void loginLabel();
    void loginToggle_data();
    void loginToggle();
    void refreshOrder_data();
    void refreshOrder();
    void quit_data();
    void quit();
    void scrollAreaStopsAt420();
};

void TestFooter::counts_data()
{
    QTest::addColumn<int>("regular");
    QTest::addColumn<int>("background");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << 0 << QStringLiteral("0 apps \u00b7 0 background");
    // All background applications count, not only the five shown.
    QTest::newRow("3 and 12") << 3 << 12 << QStringLiteral("3 apps \u00b7 12 background");
}

void TestFooter::counts()
{
    QFETCH(int, regular);
    QFETCH(int, background);
    QFETCH(QString, text);

    PopoverScene scene;
    for (int i = 0; i < regular; ++i)
        scene.addRegular(100 + i, QStringLiteral("App %1").arg(i));
    scene.addBackgroundApps(background);
    scene.build();
    // Expands the section so that only five background rows are drawn, while the text must still
    // say 12.
    AppListModel::shared().toggleBackgroundExpanded();
    scene.settle();
    QCOMPARE(scene.find(QStringLiteral("countsText"))->property("text").toString(), text);
    QCOMPARE(scene.find(QStringLiteral("headerTitle"))->property("text").toString(), QStringLiteral("Lumarch"));
    QCOMPARE(scene.find(QStringLiteral("refreshButton"))->property("helpText").toString(), QStringLiteral("Refresh"));
    // The width is the same for both data rows: content changes the height of the popover, not its
    // width.
    QCOMPARE(scene.root()->width(), 320.0);
}

// Only Enabled offers to switch the setting off; the three other states all read as not launching
// at login.
void TestFooter::loginLabel_data()
{
    QTest::addColumn<platform::LoginStatus>("status");
    QTest::addColumn<QString>("label");
    QTest::newRow("enabled") << platform::LoginStatus::Enabled << "Disable Launch at Login";
    QTest::newRow("not registered") << platform::LoginStatus::NotRegistered << "Launch at Login";
    QTest::newRow("requires approval") << platform::LoginStatus::RequiresApproval << "Launch at Login";
    QTest::newRow("not found") << platform::LoginStatus::NotFound << "Launch at Login";
}

void TestFooter::loginLabel()
{
    QFETCH(platform::LoginStatus, status);
    QFETCH(QString, label);

    PopoverScene scene;
    scene.fake.login.currentStatus = status;
    scene.build();
    QCOMPARE(scene.find(QStringLiteral("loginButton"))->property("label").toString(), label);
}

// The status decides which call is made, and the answer decides the label: an accepted call flips
// it, a refused one leaves it as it was.
void TestFooter::loginToggle_data()
{
    QTest::addColumn<platform::LoginStatus>("status");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("labelAfter");

    QTest::newRow("register accepted") << platform::LoginStatus::NotRegistered << true << "register"
                                       << "Disable Launch at Login";
    QTest::newRow("register refused") << platform::LoginStatus::NotFound << false << "register" << "Launch at Login";
    QTest::newRow("unregister accepted") << platform::LoginStatus::Enabled << true << "unregister"
                                         << "Launch at Login";
    QTest::newRow("unregister refused") << platform::LoginStatus::Enabled << false << "unregister"
                                        << "Disable Launch at Login";
}

void TestFooter::loginToggle()
{
    QFETCH(platform::LoginStatus, status);
    QFETCH(bool, accepted);
    QFETCH(QString, call);
    QFETCH(QString, labelAfter);

    PopoverScene scene;
    scene.fake.login.currentStatus = status;
    // Both answers are set from one flag, so a data row need not say which of the two calls it
    // will reach.
    scene.fake.login.registerResult = accepted;
    scene.fake.login.unregisterResult = accepted;
    scene.build();
    // The alert is made when first needed.
    QVERIFY(!scene.root()->findChild<QObject *>(QStringLiteral("loginAlert")));

    scene.click(scene.find(QStringLiteral("loginButton")));

    // Counting in a string list compares whole entries, so "unregister" is not taken for
    // "register" here.
    QCOMPARE(scene.fake.login.calls.count(call), 1);
    QCOMPARE(scene.find(QStringLiteral("loginButton"))->property("label").toString(), labelAfter);
    QObject *alert = scene.root()->findChild<QObject *>(QStringLiteral("loginAlert"));
    // After an accepted call the alert may be missing or merely not visible; after a refused one
    // it must be on screen.
    QCOMPARE(alert && alert->property("visible").toBool(), !accepted);
    if (accepted)
        return;
    // The popover grows to hold it.
    QVERIFY(scene.root()->height() >= alert->property("implicitHeight").toDouble());
    QCOMPARE(alert->property("messageText").toString(), QStringLiteral("Could not update Launch at Login"));
    QCOMPARE(alert->property("informativeText").toString(),
             QStringLiteral("Launch at Login requires an installed copy of Lumarch. It is not available while "
                            "Lumarch runs from its build directory."));
    QCOMPARE(scene.find(QStringLiteral("loginAlertMessage"))->property("text").toString(),
             QStringLiteral("Could not update Launch at Login"));
    // One button, "OK"; pressing it closes the alert and changes nothing else.
    QQuickItem *buttons = alert->property("footer").value<QQuickItem *>();
    QVERIFY(buttons);
    QCOMPARE(buttons->property("count").toInt(), 1);
    QQuickItem *ok = nullptr;
    QVERIFY(QMetaObject::invokeMethod(buttons, "itemAt", Q_RETURN_ARG(QQuickItem *, ok), Q_ARG(int, 0)));
    QVERIFY(ok);
    QCOMPARE(ok->property("text").toString(), QStringLiteral("OK"));
    // The pattern matches anywhere in an entry, so it keeps both "register" and "unregister"
    // calls. Comparing the lists before and after shows that closing the alert does not try again.
    const QStringList callsBefore = scene.fake.login.calls.filter(QRegularExpression(QStringLiteral("register")));
    scene.click(ok);
    // Closing may take more than the frame that click() draws, so this waits instead of checking
    // once.
    QTRY_VERIFY(!alert->property("visible").toBool());
    QCOMPARE(scene.fake.login.calls.filter(QRegularExpression(QStringLiteral("register"))), callsBefore);
}

void TestFooter::refreshOrder_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("coming on screen") << "show";
    QTest::newRow("coming on screen again") << "show again";
    QTest::newRow("Refresh button") << "button";
}

void TestFooter::refreshOrder()
{
    QFETCH(QString, trigger);

    PopoverScene scene;
    scene.addRegular(100, QStringLiteral("Editor"));
    QStringList order;
    // Connected before build(), so that the refresh of the first showing is recorded too. `order`
    // collects one word per signal, which shows the sequence and also any second refresh.
    QObject::connect(&AppListModel::shared(), &AppListModel::regularAppsChanged, [&] { order.append("apps"); });
    QObject::connect(&MenuBarItemManager::shared(), &MenuBarItemManager::itemsChanged, [&] { order.append("items"); });

    scene.build();
    if (trigger == QLatin1String("show")) {
        QCOMPARE(order, (QStringList{"apps", "items"}));
        return;
    }
    // Drops the entries of the first showing, so that only the tested trigger counts below.
    order.clear();
    // An application the models have not seen yet: the final size of 2 proves that the refresh
    // read the workspace again and did not merely send its signals.
    scene.fake.workspace.add(101, QStringLiteral("Late"));
    if (trigger == QLatin1String("show again")) {
        scene.window()->hide();
        QVERIFY(order.isEmpty()); // closing does not refresh
        scene.window()->show(); // the refresh follows the first frame
    } else {
        scene.click(scene.find(QStringLiteral("refreshButton")));
    }
    // After show() the refresh comes only with a later frame, so the list is polled until both
    // entries are there, applications before items.
    QTRY_COMPARE(order, (QStringList{"apps", "items"}));
    QCOMPARE(AppListModel::shared().regularApps().size(), 2);
}

void TestFooter::quit_data()
{
    QTest::addColumn<bool>("shortcut");
    QTest::newRow("Quit button") << false;
    QTest::newRow("Ctrl+Q") << true;
}

void TestFooter::quit()
{
    QFETCH(bool, shortcut);

    PopoverScene scene;
    scene.build();
    int terminations = 0;
    // The handler only counts, so the test goes on after Quit. Both numbers below must be 1: one
    // request, passed on once.
    scene.fake.application.setTerminationHandler([&] { ++terminations; });
    QCOMPARE(scene.find(QStringLiteral("quitButton"))->property("contentItem").value<QQuickItem *>()->property("text"),
             QVariant(QStringLiteral("Quit")));
    if (shortcut) {
        scene.window()->requestActivate();
        // Keyboard shortcuts work only in the active window, so the key is sent once activation
        // has come through.
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        QTest::keyClick(scene.window(), Qt::Key_Q, Qt::ControlModifier);
    } else {
        scene.click(scene.find(QStringLiteral("quitButton")));
    }
    QCOMPARE(scene.fake.application.terminateCount, 1);
    QCOMPARE(terminations, 1);
}

// Forty rows are more than fit, so the list must stop growing at 420 and scroll the rest.
void TestFooter::scrollAreaStopsAt420()
{
    PopoverScene scene;
    for (int i = 0; i < 40; ++i)
        scene.addRegular(100 + i, QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')));
    scene.build();
    QQuickItem *scroll = scene.find(QStringLiteral("scrollArea"));
    QVERIFY(scroll);
    QCOMPARE(scroll->height(), 420.0);
    // Shows that the height was limited by the cap and not by too little content.
    QVERIFY(scroll->property("contentHeight").toDouble() > 420.0);
    // Header and footer stay in view around it.
    const QQuickItem *footer = scene.find(QStringLiteral("footer"));
    // Maps the footer's lower edge to window coordinates; it must not lie below the root, or the
    // footer would be pushed out by the list.
    QVERIFY(footer->mapToScene(QPointF(0, footer->height())).y() <= scene.root()->height());
    // find() skips hidden items, so the scroll bar has to be showing and not merely exist.
    QVERIFY(scene.find(QStringLiteral("scrollBar")));
}

QTEST_MAIN(TestFooter)
#include "tst_footer.moc"
