// The menu bar section and its tiles, drawn over the real item manager and
// hider on the fake platform.

#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "PopoverScene.h"

#include <QTest>

// Builds the popover scene on the fake platform, looks its items up by object name, and compares
// their properties with what the fakes and the shared manager and hider hold. The scene is built
// from what the fakes say at that moment, so tests set trust and items before build(). Later
// changes come in through a click or through the shared objects, and settle() goes before the view
// is read again after a direct change. Tests with a _data method run once per row, each run on a
// scene of its own.
class TestMenuBarSection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void states_data();
    void states();
    void tileHelpText();
    void tilePress_data();
    void tilePress();
    void grantRequestsAndRefreshesAtOnce_data();
    void grantRequestsAndRefreshesAtOnce();
    void switchWritesTheHider();
    void gridFollowsTheItems();
};

void TestMenuBarSection::states_data()
{
    // QFETCH looks columns up by name and newRow fills them in this order, so a new column needs a
    // value at the same place in each row below.
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("count");
    QTest::addColumn<bool>("request");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<bool>("switchShown");

    // Wi-Fi and Battery are among the names the hider leaves visible. They still count as tiles:
    // the last row expects all three.
    const QStringList three{QStringLiteral("Wi-Fi"), QStringLiteral("Battery"), QStringLiteral("zelk")};
    // Items exist but the permission is missing: the manager publishes none.
    QTest::newRow("no permission") << false << three << "0" << true << false << 0 << false;
    // Permission decides about the switch, not the items: with none to show it is still there,
    // beside the text that says so.
    QTest::newRow("permitted, no items") << true << QStringList() << "0" << false << true << 0 << true;
    QTest::newRow("permitted, three items") << true << three << "3" << false << false << 3 << true;
}

void TestMenuBarSection::states()
{
    QFETCH(bool, trusted);
    QFETCH(QStringList, titles);
    QFETCH(QString, count);
    QFETCH(bool, request);
    QFETCH(bool, empty);
    QFETCH(int, tiles);
    QFETCH(bool, switchShown);

    PopoverScene scene;
    scene.fake.accessibility.trusted = trusted;
    // The row without titles adds no application at all, rather than one with an empty bar.
    if (!titles.isEmpty())
        scene.addItems(300, QStringLiteral("Tray Tool"), titles);
    scene.build();
    QVERIFY(scene.root());

    QCOMPARE(scene.find(QStringLiteral("menuBarTitle"))->property("text").toString(), QStringLiteral("MENU BAR"));
    QCOMPARE(scene.find(QStringLiteral("menuBarCount"))->property("text").toString(), count);
    // Comparing presence with the flag checks both directions: a block that is missing and one
    // that should not be there both fail.
    QCOMPARE(scene.find(QStringLiteral("grantBlock")) != nullptr, request);
    if (request) {
        QCOMPARE(scene.find(QStringLiteral("grantText"))->property("text").toString(),
                 QStringLiteral("Grant Accessibility to collect and open menu bar items."));
        QCOMPARE(scene.find(QStringLiteral("grantButton"))->property("text").toString(),
                 QStringLiteral("Grant Accessibility\u2026"));
    }
    QCOMPARE(scene.find(QStringLiteral("noItemsText")) != nullptr, empty);
    if (empty)
        QCOMPARE(scene.find(QStringLiteral("noItemsText"))->property("text").toString(),
                 QStringLiteral("No menu bar items found"));
    // Without tiles the grid itself must be gone, not merely empty.
    QCOMPARE(scene.find(QStringLiteral("tileGrid")) != nullptr, tiles > 0);
    QCOMPARE(scene.findAll(QStringLiteral("menuBarTile")).size(), tiles);

    // Null in the row without permission, so the properties are read only behind the check below.
    QQuickItem *hideSwitch = scene.find(QStringLiteral("hideSwitch"));
    QCOMPARE(hideSwitch != nullptr, switchShown);
    if (hideSwitch) {
        QCOMPARE(hideSwitch->property("text").toString(), QStringLiteral("Hide items from the menu bar"));
        QCOMPARE(hideSwitch->property("helpText").toString(),
                 QStringLiteral("Best-effort: covers other apps' icons in the panel so they only live here. Items "
                                "named Wi-Fi, battery, clock, Control Center, search or Spotlight stay visible."));
        QCOMPARE(hideSwitch->property("checked").toBool(), true); // nothing stored: on
    }
}

void TestMenuBarSection::tileHelpText()
{
    PopoverScene scene;
    scene.addItems(300, QStringLiteral("Clock Tool"), {QStringLiteral("Alarm")});
    scene.build();
    const QList<QQuickItem *> tiles = scene.findAll(QStringLiteral("menuBarTile"));
    QCOMPARE(tiles.size(), 1);
    // The help text joins the application's name and the item's title with a dash. The word Clock
    // in the name does not keep the item out of the grid.
    QCOMPARE(tiles.first()->property("helpText").toString(), QStringLiteral("Clock Tool \u2014 Alarm"));
    QCOMPARE(tiles.first()->width(), 32.0); // 20 and 6 on each side
}

void TestMenuBarSection::tilePress_data()
{
    QTest::addColumn<bool>("pressSucceeds");
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("press succeeds") << true << QStringList{QStringLiteral("AXPress")};
    // A failed press must be followed by the menu action, in this order and on the same element.
    QTest::newRow("press fails") << false << QStringList{QStringLiteral("AXPress"), QStringLiteral("AXShowMenu")};
}

void TestMenuBarSection::tilePress()
{
    QFETCH(bool, pressSucceeds);
    QFETCH(QStringList, actions);

    PopoverScene scene;
    // Two items, so that a click delivered to the wrong tile shows up as a wrong element.
    scene.addItems(300, QStringLiteral("Tray Tool"), {QStringLiteral("first"), QStringLiteral("second")});
    scene.build();
    const QList<MenuBarItem> items = MenuBarItemManager::shared().items();
    QCOMPARE(items.size(), 2);
    // Tiles and items() are taken to be in the same order: index 1 here is the tile at index 1
    // clicked below.
    const platform::ElementRef second = items.at(1).element;
    scene.fake.accessibility.setActionResult(second, QStringLiteral("AXPress"), pressSucceeds);
    // Drops whatever was recorded while the scene was built, so the list holds the click's actions
    // alone.
    scene.fake.accessibility.performed.clear();

    scene.click(scene.findAll(QStringLiteral("menuBarTile")).at(1));

    QStringList performed;
    for (const auto &call : scene.fake.accessibility.performed) {
        QCOMPARE(call.element, second); // the clicked tile's item, never its neighbour
        performed.append(call.action);
    }
    // Compares the whole list, so a menu action after a successful press fails as surely as a
    // missing one after a failed press.
    QCOMPARE(performed, actions);
}

void TestMenuBarSection::grantRequestsAndRefreshesAtOnce_data()
{
    QTest::addColumn<bool>("grantedMeanwhile");
    QTest::newRow("not yet granted: stays in the request state") << false;
    QTest::newRow("granted: the refresh shows the items") << true;
}

void TestMenuBarSection::grantRequestsAndRefreshesAtOnce()
{
    QFETCH(bool, grantedMeanwhile);

    PopoverScene scene;
    scene.fake.accessibility.trusted = false;
    scene.addItems(300, QStringLiteral("Tray Tool"), {QStringLiteral("zelk")});
    scene.build();
    QVERIFY(scene.find(QStringLiteral("grantBlock")));

    // Changed after the build, while the view still shows the request block. The click below has
    // to bring the new value in.
    scene.fake.accessibility.trusted = grantedMeanwhile;
    // Taken right before the click, so the checks made during the build do not count.
    const int checksBefore = scene.fake.accessibility.trustChecks;
    scene.click(scene.find(QStringLiteral("grantButton")));

    // Counted from the start of the scene: building it must not have asked for permission by
    // itself.
    QCOMPARE(scene.fake.accessibility.requestTrustCount, 1);
    QVERIFY(scene.fake.accessibility.trustChecks > checksBefore); // the manager refreshed
    // Asking is not the same as being granted: while trust is still missing, the block stays and
    // no tile appears.
    QCOMPARE(scene.find(QStringLiteral("grantBlock")) != nullptr, !grantedMeanwhile);
    QCOMPARE(scene.findAll(QStringLiteral("menuBarTile")).size(), grantedMeanwhile ? 1 : 0);
}

void TestMenuBarSection::switchWritesTheHider()
{
    PopoverScene scene;
    scene.build();
    QQuickItem *hideSwitch = scene.find(QStringLiteral("hideSwitch"));
    QVERIFY(hideSwitch);
    // The starting point has to be on, or the click below would not be seen to switch anything
    // off.
    QVERIFY(MenuBarHider::shared().enabled());

    scene.click(hideSwitch);
    QCOMPARE(MenuBarHider::shared().enabled(), false);
    QCOMPARE(scene.fake.defaults.boolForKey(MenuBarHider::defaultsKey), false);
    // False could also be the answer for a key that was never written. This shows that the choice
    // was stored.
    QVERIFY(scene.fake.defaults.object(MenuBarHider::defaultsKey).has_value());
    QCOMPARE(hideSwitch->property("checked").toBool(), false);

    // A change from elsewhere shows in the switch.
    MenuBarHider::shared().setEnabled(true);
    scene.settle();
    // Also shows that the user's click did not cut the switch off from the hider's value.
    QCOMPARE(hideSwitch->property("checked").toBool(), true);
}

void TestMenuBarSection::gridFollowsTheItems()
{
    auto titles = [](int n) {
        QStringList list;
        for (int i = 0; i < n; ++i)
            list.append(QStringLiteral("item %1").arg(i));
        return list;
    };
    // Height of a scene that had five items from the start, the measure for the one that shrinks
    // to five. The inner block ends that scene before the next is built, as both work with the
    // shared manager.
    double freshHeight = 0;
    {
        PopoverScene fresh;
        fresh.addItems(300, QStringLiteral("Tray Tool"), titles(5));
        fresh.build();
        QCOMPARE(fresh.findAll(QStringLiteral("menuBarTile")).size(), 5);
        freshHeight = fresh.root()->implicitHeight();
    }

    PopoverScene scene;
    scene.addItems(300, QStringLiteral("Tray Tool"), titles(20)); // three rows
    scene.build();
    const double tallHeight = scene.root()->implicitHeight();
    // Twenty tiles must really be taller, or the equal heights at the end would prove nothing
    // about shrinking.
    QVERIFY(tallHeight > freshHeight);

    QList<FakeElementPtr> five; // one row
    // The list grows as it is filled, so its size places the items side by side: x is 600, 624,
    // 648, 672 and 696.
    for (const QString &title : titles(5))
        five.append(FakeAccessibility::makeItem(title, platform::Rect{600.0 + 24 * five.size(), 0, 24, 24}));
    // The same 300 as in addItems() above, so these five take the place of the twenty.
    scene.fake.accessibility.setBar(300, five);
    MenuBarItemManager::shared().refresh();
    scene.settle();
    QCOMPARE(scene.findAll(QStringLiteral("menuBarTile")).size(), 5);
    QCOMPARE(scene.root()->implicitHeight(), freshHeight);
    const QQuickItem *grid = scene.find(QStringLiteral("tileGrid"));
    const QQuickItem *lastTile = scene.findAll(QStringLiteral("menuBarTile")).last();
    // The bottom edge of the last tile, in the grid's coordinates, must be the grid's height: no
    // empty rows may remain from the twenty.
    QCOMPARE(grid->height(), lastTile->mapToItem(grid, QPointF(0, lastTile->height())).y());
}

QTEST_MAIN(TestMenuBarSection)
#include "tst_menubarsection.moc"
