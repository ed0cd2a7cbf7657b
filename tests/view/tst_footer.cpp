// The popover's frame: header, footer, refreshes, the login button and its
// alert, Quit, the scrolling column and the tool tips.

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "PopoverScene.h"

#include <QTest>

// Drives the popover that PopoverScene builds over a fake platform and checks what ends up on
// screen. A test first sets the state of the fakes, then calls build(), looks items up by object
// name, sends mouse or key events to the window and reads back item properties or the calls the
// fakes recorded. Qt Test runs a slot ending in _data before its namesake and repeats the test for
// each row, so the column names and types there must match the QFETCH lines. The shared
// application model and menu bar manager are reached through their singletons, so tests can listen
// to them or change them directly.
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
    void opensAtTheTop();
    void scrollBar_data();
    void scrollBar();
    void toolTips_data();
    void toolTips();
    void alertFitsAndTakesTheKeys_data();
    void alertFitsAndTakesTheKeys();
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
    // The toggle comes after build(), so the count is read with the background section in the
    // other state from the one it was built in. With 12 background applications the text must
    // still say 12.
    AppListModel::shared().toggleBackgroundExpanded();
    scene.settle();
    QCOMPARE(scene.find(QStringLiteral("countsText"))->property("text").toString(), text);
    QCOMPARE(scene.find(QStringLiteral("headerTitle"))->property("text").toString(), QStringLiteral("Lumarch"));
    QCOMPARE(scene.find(QStringLiteral("refreshButton"))->property("helpText").toString(), QStringLiteral("Refresh"));
    // QCOMPARE needs the same type on both sides, so the number is written 320.0 to match the
    // double that width() returns.
    QCOMPARE(scene.root()->width(), 320.0);
}

void TestFooter::loginLabel_data()
{
    QTest::addColumn<platform::LoginStatus>("status");
    QTest::addColumn<QString>("label");
    // Only Enabled offers to turn the feature off; the other three states all offer to turn it on.
    // The plain literals fit a QString column because Qt Test converts a streamed C string to
    // QString.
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
    // The status has to be in place before build(), because the label is read straight afterwards
    // with no click or refresh in between.
    scene.fake.login.currentStatus = status;
    scene.build();
    QCOMPARE(scene.find(QStringLiteral("loginButton"))->property("label").toString(), label);
}

void TestFooter::loginToggle_data()
{
    QTest::addColumn<platform::LoginStatus>("status");
    // One flag feeds both the register and the unregister result of the fake; the starting status
    // decides which of the two calls the click makes. A refused call must leave the label as it
    // was, so Enabled with false still ends at "Disable Launch at Login".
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
    scene.fake.login.registerResult = accepted;
    scene.fake.login.unregisterResult = accepted;
    scene.build();
    // The alert is made when first needed.
    QVERIFY(!scene.root()->findChild<QObject *>(QStringLiteral("loginAlert")));

    scene.click(scene.find(QStringLiteral("loginButton")));

    // Counting in a string list compares whole strings, so an "unregister" entry is not counted as
    // "register".
    QCOMPARE(scene.fake.login.calls.count(call), 1);
    QCOMPARE(scene.find(QStringLiteral("loginButton"))->property("label").toString(), labelAfter);
    // Looked up without insisting that it exists: after an accepted call, a missing alert and a
    // hidden one both count as not shown. After a refused call the comparison demands a visible
    // alert, so the lines below the early return can use the pointer.
    QObject *alert = scene.root()->findChild<QObject *>(QStringLiteral("loginAlert"));
    QCOMPARE(alert && alert->property("visible").toBool(), !accepted);
    if (accepted)
        return;
    // The popover grows to hold it.
    QVERIFY(scene.root()->height() >= alert->property("implicitHeight").toDouble());
    QCOMPARE(alert->property("messageText").toString(), QStringLiteral("Could not update Launch at Login"));
    QCOMPARE(alert->property("informativeText").toString(),
             QStringLiteral("Launch at Login requires an installed copy of Lumarch. It is not available while "
                            "Lumarch runs from its build directory."));
    // The message is checked twice, first as a property of the alert and here on the text item
    // that displays it.
    QCOMPARE(scene.find(QStringLiteral("loginAlertMessage"))->property("text").toString(),
             QStringLiteral("Could not update Launch at Login"));
    // One button, "OK"; pressing it closes the alert and changes nothing else.
    QCOMPARE(scene.findAll(QStringLiteral("loginAlertOk")).size(), 1);
    QQuickItem *ok = scene.find(QStringLiteral("loginAlertOk"));
    QCOMPARE(ok->property("text").toString(), QStringLiteral("OK"));
    // Unlike the exact count above, this pattern matches anywhere in an entry, so it keeps both
    // "register" and "unregister" calls. Comparing the filtered lists before and after shows that
    // OK triggers neither.
    const QStringList callsBefore = scene.fake.login.calls.filter(QRegularExpression(QStringLiteral("register")));
    scene.click(ok);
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
    // Both handlers append to the same list, which therefore records how the two signals
    // interleave and not just that they came. They are connected before build() because the "show"
    // row checks the signals emitted during it.
    QObject::connect(&AppListModel::shared(), &AppListModel::regularAppsChanged, [&] { order.append("apps"); });
    QObject::connect(&MenuBarItemManager::shared(), &MenuBarItemManager::itemsChanged, [&] { order.append("items"); });

    scene.build();
    if (trigger == QLatin1String("show")) {
        // No waiting here: both signals must have arrived by the time build() returns. The extra
        // parentheses keep the preprocessor from splitting the braced list at its comma.
        QCOMPARE(order, (QStringList{"apps", "items"}));
        return;
    }
    // Drops the entries from the first refresh, so that what follows is compared against one
    // refresh alone.
    order.clear();
    scene.fake.workspace.add(101, QStringLiteral("Late"));
    if (trigger == QLatin1String("show again")) {
        scene.window()->hide();
        QVERIFY(order.isEmpty()); // closing does not refresh
        scene.window()->show(); // the refresh follows the first frame
    } else {
        scene.click(scene.find(QStringLiteral("refreshButton")));
    }
    // The whole list must match, so the wrong order or an extra signal in between does not pass.
    // The macro keeps processing events while it waits, which lets the refresh run after the
    // window has drawn.
    QTRY_COMPARE(order, (QStringList{"apps", "items"}));
    // Two is Editor, added before build(), plus Late, added after it.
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
    // The handler's own counter is separate from terminateCount: one shows that the handler ran,
    // the other that termination was requested. Both must be exactly one, so a doubled request
    // fails as well.
    scene.fake.application.setTerminationHandler([&] { ++terminations; });
    QCOMPARE(scene.find(QStringLiteral("quitButton"))->property("contentItem").value<QQuickItem *>()->property("text"),
             QVariant(QStringLiteral("Quit")));
    if (shortcut) {
        // Qt matches a shortcut against the focused window, so the keys are sent only once
        // activation is confirmed.
        scene.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        QTest::keyClick(scene.window(), Qt::Key_Q, Qt::ControlModifier);
    } else {
        scene.click(scene.find(QStringLiteral("quitButton")));
    }
    QCOMPARE(scene.fake.application.terminateCount, 1);
    QCOMPARE(terminations, 1);
}

void TestFooter::scrollAreaStopsAt420()
{
    PopoverScene scene;
    // Forty rows overflow the column. The number is padded to two digits, giving App 00 to App 39,
    // so the names sort as text in the same order as by number.
    for (int i = 0; i < 40; ++i)
        scene.addRegular(100 + i, QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')));
    scene.build();
    QQuickItem *scroll = scene.find(QStringLiteral("scrollArea"));
    QVERIFY(scroll);
    QCOMPARE(scroll->height(), 420.0);
    // Content taller than the area shows that 420 is a limit being applied and not simply the
    // height the rows happen to need.
    QVERIFY(scroll->property("contentHeight").toDouble() > 420.0);
    // Header and footer stay in view around it.
    const QQuickItem *footer = scene.find(QStringLiteral("footer"));
    // Maps the footer's bottom edge, not its top, to scene coordinates, so a footer that is partly
    // cut off fails.
    QVERIFY(footer->mapToScene(QPointF(0, footer->height())).y() <= scene.root()->height());
    QVERIFY(scene.find(QStringLiteral("scrollBar")));
}

void TestFooter::opensAtTheTop()
{
    PopoverScene scene;
    for (int i = 0; i < 40; ++i)
        scene.addRegular(100 + i, QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')));
    scene.build();
    QQuickItem *scroll = scene.find(QStringLiteral("scrollArea"));
    // Scrolls by setting the property directly. The check after settling proves that 300 is a
    // position that holds, so the later zero can only come from hiding and showing the window.
    scroll->setProperty("contentY", 300.0);
    scene.settle();
    QCOMPARE(scroll->property("contentY").toDouble(), 300.0);
    scene.window()->hide();
    scene.window()->show();
    scene.settle();
    // QCOMPARE's tolerance for doubles is relative, so against 0.0 only an exact zero passes.
    QCOMPARE(scroll->property("contentY").toDouble(), 0.0);
}

// True when the whole item lies within the window; touching the edges is allowed. An item without
// width or height counts as not inside, so a collapsed item can't pass a layout check.
static bool inside(const QQuickItem *item, const QQuickWindow *window)
{
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return item->width() > 0 && item->height() > 0 && QRectF(0, 0, window->width(), window->height()).contains(box);
}

// The item's bounds in scene coordinates, so that items with different parents can be compared and
// a centre can serve as a mouse position. The result is a copy: a box taken before a gesture keeps
// the old position.
static QRectF sceneBox(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

void TestFooter::scrollBar_data()
{
    QTest::addColumn<int>("apps");
    QTest::addColumn<QString>("gesture");
    QTest::newRow("content fits: no bar") << 3 << "none";
    QTest::newRow("drag the handle to the end") << 40 << "drag";
    QTest::newRow("press the track near its end") << 40 << "track";
}

// The bar lies on the column's right edge and stays there as the content
// scrolls; its handle follows the content, and moving it scrolls the content.
void TestFooter::scrollBar()
{
    QFETCH(int, apps);
    QFETCH(QString, gesture);

    PopoverScene scene;
    for (int i = 0; i < apps; ++i)
        scene.addRegular(100 + i, QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')));
    scene.build();
    QQuickItem *scroll = scene.find(QStringLiteral("scrollArea"));
    QVERIFY(scroll);
    // When the content fits, the bar must still exist but be invisible, so existence and
    // visibility are tested separately. value(0) gives null for an empty list, which the next
    // check reports as a failure.
    QQuickItem *bar = scene.findAll(QStringLiteral("scrollBar"), false).value(0);
    QVERIFY(bar);
    if (gesture == QLatin1String("none")) {
        QVERIFY(!bar->isVisible());
        return;
    }
    QVERIFY(bar->isVisible());
    const QRectF area = sceneBox(scroll);
    const QRectF track = sceneBox(bar);
    QCOMPARE(track.right(), area.right());
    QCOMPARE(track.height(), area.height());
    QVERIFY(track.width() >= 6 && track.width() <= 12);
    // Relies on the handle being the bar's first child item; a child placed ahead of it would be
    // measured instead.
    const QQuickItem *handle = bar->childItems().value(0);
    QVERIFY(handle);
    const QRectF atTop = sceneBox(handle);
    // Also makes the last check of this test meaningful. On a 420 pixel track a handle under 210
    // that travels to the end has its top below 210, clear of where its bottom edge started.
    QVERIFY(atTop.height() < track.height() / 2);

    // The largest contentY, where the end of the content meets the bottom of the area. Content
    // 1000 high in an area of 420 would give 580.
    const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
    if (gesture == QLatin1String("drag")) {
        // From the handle's middle to the track's end, inside the window.
        const QPoint from = atTop.center().toPoint();
        const QPoint to(from.x(), int(track.bottom()) - 1);
        QTest::mousePress(scene.window(), Qt::LeftButton, Qt::NoModifier, from);
        // Moves in steps of 20 pixels so the handle sees a continuous drag and not one jump; the
        // move after the loop lands exactly on the target.
        for (int y = from.y() + 20; y < to.y(); y += 20)
            QTest::mouseMove(scene.window(), QPoint(from.x(), y));
        QTest::mouseMove(scene.window(), to);
        QTest::mouseRelease(scene.window(), Qt::LeftButton, Qt::NoModifier, to);
        scene.settle();
        // The pointer travels further than the handle can. With a 420 track and a 100 handle it
        // goes from 50 to 419, 369 pixels, while the handle has 320 to go, so the content must
        // stop exactly at its end.
        QCOMPARE(scroll->property("contentY").toReal(), end);
    } else {
        // The handle's end comes to the press.
        const QPoint near(int(track.center().x()), int(track.bottom()) - 30);
        QTest::mouseClick(scene.window(), Qt::LeftButton, Qt::NoModifier, near);
        scene.settle();
        const qreal y = scroll->property("contentY").toReal();
        QVERIFY2(y > 0 && y < end, qPrintable(QString::number(y)));
        // The press is on a whole pixel while the handle's edge may be fractional, so two pixels
        // of difference are allowed.
        QVERIFY(qAbs(sceneBox(handle).bottom() - near.y()) <= 2);
    }
    // The bar stays put; the handle went down with the content.
    QCOMPARE(sceneBox(bar), track);
    QVERIFY(sceneBox(handle).top() > atTop.bottom());
}

void TestFooter::toolTips_data()
{
    // The object name of the item to hover. The two "appRow" rows expect the same text and differ
    // only in how the tip goes away.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("menu"); // taken away by the row's menu rather than by leaving
    QTest::newRow("header button") << "refreshButton"
                                   << "Refresh" << false;
    QTest::newRow("row") << "appRow"
                         << "Activate Editor" << false;
    QTest::newRow("row, then its menu") << "appRow"
                                        << "Activate Editor" << true;
    QTest::newRow("background header") << "backgroundHeader"
                                       << "Expand background apps" << false;
    // Made up of the application name and the item title that toolTips() adds to the scene.
    QTest::newRow("tile") << "menuBarTile"
                          << "Clock Tool \u2014 Alarm" << false;
    QTest::newRow("switch, wrapped")
        << "hideSwitch"
        << "Best-effort: covers other apps' icons in the panel so they only live here. Items named Wi-Fi, battery, "
           "clock, Control Center, search or Spotlight stay visible."
        << false;
}

// The pointer at rest on an item shows its help text beside it, inside the
// popover, and leaving the item takes it away.
void TestFooter::toolTips()
{
    QFETCH(QString, target);
    QFETCH(QString, text);
    QFETCH(bool, menu);

    PopoverScene scene;
    // The same scene serves all the rows: Editor supplies the application row and Alarm the menu
    // bar tile.
    scene.addRegular(100, QStringLiteral("Editor"));
    scene.addItems(300, QStringLiteral("Clock Tool"), {QStringLiteral("Alarm")});
    scene.build();
    QQuickItem *item = scene.find(target);
    QVERIFY(item);
    QQuickItem *tip = scene.findAll(QStringLiteral("toolTip"), false).value(0);
    QVERIFY(tip);
    QVERIFY(!tip->isVisible());

    QTest::mouseMove(scene.window(), sceneBox(item).center().toPoint());
    // Waits, since the tip need not appear at the moment the pointer arrives. Its geometry is
    // measured only after settling.
    QTRY_VERIFY(tip->isVisible());
    scene.settle();
    const QQuickItem *label = scene.find(QStringLiteral("toolTipText"));
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), text);
    QVERIFY(inside(tip, scene.window()));
    QVERIFY(!label->property("truncated").toBool());
    // Together with the truncation check this shows that the full text has room: it is neither
    // elided nor given less height than its wrapped lines need.
    QVERIFY(sceneBox(label).height() >= label->property("implicitHeight").toReal());
    // Beside the item, not over it.
    const QRectF box = sceneBox(tip);
    const QRectF at = sceneBox(item);
    // The tip must be wholly above or wholly below the item; horizontal overlap is allowed.
    QVERIFY(box.bottom() <= at.top() || box.top() >= at.bottom());

    if (menu) {
        // The pointer stays where it is, so the tip can't vanish because of leaving the item;
        // opening the menu has to dismiss it.
        QTest::mouseClick(scene.window(), Qt::RightButton, Qt::NoModifier, sceneBox(item).center().toPoint());
        QVERIFY(scene.root()->findChild<QObject *>(QStringLiteral("appRowMenu"))->property("visible").toBool());
        QTRY_VERIFY(!tip->isVisible());
        return;
    }
    // Off the item, onto the header's title.
    QTest::mouseMove(scene.window(), sceneBox(scene.find(QStringLiteral("headerTitle"))).center().toPoint());
    QTRY_VERIFY(!tip->isVisible());
}

void TestFooter::alertFitsAndTakesTheKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("apps");
    // Return and Enter are distinct key codes in Qt, the main key and the keypad one, so each has
    // its own row.
    QTest::newRow("Return, short popover") << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter, short popover") << int(Qt::Key_Enter) << 0;
    QTest::newRow("Escape, short popover") << int(Qt::Key_Escape) << 0;
    QTest::newRow("Escape, scrolling popover") << int(Qt::Key_Escape) << 40;
    QTest::newRow("Space on OK") << int(Qt::Key_Space) << 0;
}

void TestFooter::alertFitsAndTakesTheKeys()
{
    QFETCH(int, key);
    QFETCH(int, apps);

    PopoverScene scene;
    for (int i = 0; i < apps; ++i)
        scene.addRegular(100 + i, QStringLiteral("App %1").arg(i, 2, 10, QLatin1Char('0')));
    // A status that makes the button register, with a register call that is refused, is what
    // brings up the alert.
    scene.fake.login.currentStatus = platform::LoginStatus::NotFound;
    scene.fake.login.registerResult = false;
    scene.build();
    // An item has active focus only while its window is active, so both the focus check and the
    // key press further down depend on this wait.
    scene.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(scene.window()));
    scene.click(scene.find(QStringLiteral("loginButton")));
    QQuickItem *alert = scene.find(QStringLiteral("loginAlert"));
    QVERIFY(alert);

    // Every text and the button lie inside the window, and the texts wrap
    // rather than run past the panel's edge.
    const QQuickItem *panel = scene.find(QStringLiteral("loginAlertPanel"));
    QVERIFY(inside(panel, scene.window()));
    for (const char *name : {"loginAlertMessage", "loginAlertInformative", "loginAlertOk"}) {
        const QQuickItem *part = scene.find(QLatin1String(name));
        QVERIFY2(part, name);
        QVERIFY2(inside(part, scene.window()), name);
        // Translates the part's bounds into the panel's coordinates and asks for an overlap with
        // the panel; the check before it covers full containment, in the window.
        QVERIFY2(panel->mapRectFromItem(part, QRectF(0, 0, part->width(), part->height()))
                     .intersects(QRectF(0, 0, panel->width(), panel->height())),
            name);
    }
    const QQuickItem *informative = scene.find(QStringLiteral("loginAlertInformative"));
    QVERIFY(informative->property("lineCount").toInt() >= 2);
    QVERIFY(!informative->property("truncated").toBool());
    // Centred on the popover.
    const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    // One pixel of slack for odd sizes: a window 321 wide has its centre at 160.5, which a panel
    // on whole pixels may miss by half.
    QVERIFY(qAbs(box.center().x() - scene.window()->width() / 2.0) <= 1);
    QVERIFY(qAbs(box.center().y() - scene.window()->height() / 2.0) <= 1);
    QCOMPARE(scene.find(QStringLiteral("loginAlertOk"))->property("text").toString(), QStringLiteral("OK"));
    // The focus is what lets Space press OK without a click first.
    QVERIFY(scene.find(QStringLiteral("loginAlertOk"))->hasActiveFocus());

    QTest::keyClick(scene.window(), Qt::Key(key));
    scene.settle();
    QVERIFY(!alert->isVisible());
    // Escape on its own closes the popover, so this shows that the alert used up the key and only
    // the alert closed.
    QVERIFY(scene.window()->isVisible());
    QCOMPARE(scene.root()->property("keepsEscape").toBool(), false);
    // Still the single call from the click: the key that closed the alert must not press the login
    // button again.
    QCOMPARE(scene.fake.login.calls.count(QStringLiteral("register")), 1);
}

// Generates main(), which runs the private slots. The moc file is included after it because a
// class with Q_OBJECT defined in a .cpp file needs its generated code in the same translation
// unit.
QTEST_MAIN(TestFooter)
#include "tst_footer.moc"
