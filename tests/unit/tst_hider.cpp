/*
 * Checks the switch that turns hiding on and off, and the covers laid over other programs' menu
 * bar items. A change to the switch goes through a chain: the hider stores it, the item manager
 * refreshes, the refresh calls the hider's apply, and apply has MenuBarCover take down old cover
 * windows and lay new ones. The hider, manager and cover are shared objects, so a test must put
 * stored values into the fake before it first asks for the hider. The last tests look at the title
 * rule that picks which items are covered.
 */
#include "FakePlatform.h"

#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"

#include <QSignalSpy>
#include <QTest>

using platform::DefaultsValue;
using platform::Rect;

// Lets the optional value be a column of a QTest data table.
Q_DECLARE_METATYPE(std::optional<platform::DefaultsValue>)

namespace {
// All items made here share one id and pid, so they differ only in title and frame.
MenuBarItem itemTitled(const QString &title, std::optional<Rect> frame = std::nullopt)
{
    MenuBarItem item;
    item.id = QStringLiteral("9-0");
    item.pid = 9;
    item.appName = QStringLiteral("Other");
    item.title = title;
    item.frame = frame;
    return item;
}
} // namespace

class HiderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each row, not just once per function. The rows need a hider that is
    // created anew, because the stored setting is read at creation.
    void init() { m_fake = std::make_unique<FakePlatform>(); }
    void cleanup() { m_fake.reset(); }

    void enabledAtCreation_data()
    {
        QTest::addColumn<std::optional<DefaultsValue>>("stored");
        QTest::addColumn<bool>("expected");

        // Hiding is on unless a real bool false is stored. The text "false" and the number 0.0 are
        // of another type and count as nothing stored, so they give true.
        QTest::newRow("nothing stored") << std::optional<DefaultsValue>() << true;
        QTest::newRow("stored false") << std::optional<DefaultsValue>(false) << false;
        QTest::newRow("stored true") << std::optional<DefaultsValue>(true) << true;
        QTest::newRow("stored text") << std::optional<DefaultsValue>(QStringLiteral("false")) << true;
        QTest::newRow("stored number") << std::optional<DefaultsValue>(0.0) << true;
    }
    void enabledAtCreation()
    {
        QFETCH(std::optional<DefaultsValue>, stored);
        QFETCH(bool, expected);
        // Has to come before shared(), which reads the value while it creates the hider.
        if (stored)
            m_fake->defaults.values.insert(MenuBarHider::defaultsKey, *stored);

        auto &hider = MenuBarHider::shared();
        QCOMPARE(hider.enabled(), expected);
        QCOMPARE(hider.isHiding(), false);
        QVERIFY(m_fake->defaults.writes.isEmpty()); // the start value runs no change rule
        // Creating the hider must not set off a refresh, which would check the accessibility
        // trust.
        QCOMPARE(m_fake->accessibility.trustChecks, 0);
    }

    void settingIsReadOnlyAtCreation()
    {
        m_fake->defaults.values.insert(MenuBarHider::defaultsKey, false);
        auto &hider = MenuBarHider::shared();
        // Changes the store behind the hider's back; the value it read at creation stays in force.
        m_fake->defaults.values.insert(MenuBarHider::defaultsKey, true);
        QCOMPARE(hider.enabled(), false);
    }

    void setEnabled_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::addColumn<bool>("written");
        QTest::addColumn<bool>("changes");

        QTest::newRow("true to false") << true << false << true;
        QTest::newRow("false to true") << false << true << true;
        QTest::newRow("true again") << true << true << false;
        QTest::newRow("false again") << false << false << false;
    }
    void setEnabled()
    {
        QFETCH(bool, initial);
        QFETCH(bool, written);
        QFETCH(bool, changes);
        // Goes straight into the stored values, so it is not counted among the writes that are
        // checked below.
        m_fake->defaults.values.insert(MenuBarHider::defaultsKey, initial);
        auto &hider = MenuBarHider::shared();
        auto &manager = MenuBarItemManager::shared();
        QSignalSpy enabledSpy(&hider, &MenuBarHider::enabledChanged);
        QSignalSpy refreshes(&manager, &MenuBarItemManager::itemsChanged);

        // The switch is stored before the refresh that follows it, and the notice comes after the store.
        std::optional<DefaultsValue> storedAtRefresh;
        connect(&manager, &MenuBarItemManager::itemsChanged, this,
            [&] { storedAtRefresh = m_fake->defaults.object(MenuBarHider::defaultsKey); });
        // Starts as the opposite of the expected value, so the check also fails if the notice
        // never comes.
        bool valueAtNotice = !written;
        connect(&hider, &MenuBarHider::enabledChanged, this, [&] { valueAtNotice = hider.enabled(); });

        hider.setEnabled(written);

        QCOMPARE(hider.enabled(), written);
        QCOMPARE(valueAtNotice, written);
        QCOMPARE(enabledSpy.count(), 1); // every assignment notifies
        // Assigning the value the switch already has still notifies, but neither writes nor
        // refreshes.
        QCOMPARE(m_fake->defaults.writes.size(), changes ? 1 : 0);
        QCOMPARE(refreshes.count(), changes ? 1 : 0);
        if (changes) {
            QCOMPARE(m_fake->defaults.writes.first().first, MenuBarHider::defaultsKey);
            QVERIFY(m_fake->defaults.writes.first().second == DefaultsValue(written));
            QVERIFY(storedAtRefresh && *storedAtRefresh == DefaultsValue(written));
            // isHiding is false after creation, so true here can only come from an apply during
            // the refresh.
            QCOMPARE(hider.isHiding(), written); // the refresh ended in apply
        }
    }

    void switchingOffTakesTheCoversDown()
    {
        m_fake->accessibility.setBar(7, {FakeAccessibility::makeItem(QStringLiteral("zelk"), Rect(100, 0, 20, 24))});
        m_fake->workspace.add(7, QStringLiteral("Other"));
        auto &hider = MenuBarHider::shared();
        MenuBarItemManager::shared().refresh();
        // One hidden item with a frame gives one cover window.
        QCOMPARE(m_fake->windows.alive().size(), 1);

        hider.setEnabled(false);
        QVERIFY(m_fake->windows.alive().isEmpty());
        // Four events are the whole life of one window, so switching off adds no second cover on
        // the way.
        QCOMPARE(m_fake->windows.events.size(), 4); // create, front, out, release
        // No refresh is asked for here: the switch itself has to trigger the one that lays the
        // cover again.
        hider.setEnabled(true);
        QCOMPARE(m_fake->windows.alive().size(), 1);
    }

    void apply_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("windows");

        QTest::newRow("enabled lays covers") << true << 1;
        QTest::newRow("disabled lays none") << false << 0;
    }
    void apply()
    {
        QFETCH(bool, enabled);
        QFETCH(int, windows);
        m_fake->defaults.values.insert(MenuBarHider::defaultsKey, enabled);
        auto &hider = MenuBarHider::shared();
        // Leave a cover from before, which every apply must take down.
        MenuBarCover::shared().update(true, {itemTitled(QStringLiteral("old"), Rect(500, 0, 20, 24))}, std::nullopt);
        QSignalSpy hidingSpy(&hider, &MenuBarHider::isHidingChanged);

        // The same items are applied twice; the second call must replace the covers of the first
        // and not add to them.
        hider.apply({itemTitled(QStringLiteral("zelk"), Rect(100, 0, 20, 24))}, std::nullopt);
        hider.apply({itemTitled(QStringLiteral("zelk"), Rect(100, 0, 20, 24))}, std::nullopt);

        QCOMPARE(hider.isHiding(), enabled);
        QCOMPARE(hidingSpy.count(), 2); // published at every apply, equal or not
        QCOMPARE(m_fake->windows.alive().size(), windows);
        // The fake holds created windows weakly, so a failed lock means that the cover has been
        // released.
        QVERIFY(!m_fake->windows.created.first().lock()); // the earlier cover is gone either way
    }

    void applyPassesTheAvoidRectangle()
    {
        auto &hider = MenuBarHider::shared();
        // The item spans x 100 to 200 and the rectangle to avoid 140 to 160, so the cover is split
        // into 100 to 140 and 160 to 200, each 40 wide.
        hider.apply({itemTitled(QStringLiteral("zelk"), Rect(100, 0, 100, 24))}, Rect(140, 0, 20, 24));
        QCOMPARE(m_fake->windows.createdSettings.size(), 2);
        QCOMPARE(m_fake->windows.createdSettings.at(0).contentRect, Rect(100, 1056, 40, 24));
        QCOMPARE(m_fake->windows.createdSettings.at(1).contentRect, Rect(160, 1056, 40, 24));
    }

    void shouldHide_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("hidden");

        QTest::newRow("third party") << QStringLiteral("zelk") << true;
        // The ASCII hyphen, U+2010 and U+2011 all count as the hyphen in "Wi-Fi". The en dash
        // U+2013 does not, so that title is hidden like an unknown one.
        QTest::newRow("wi-fi, non-breaking hyphen") << QStringLiteral("Wi\u2011Fi, connected") << false;
        QTest::newRow("wi-fi, hyphen") << QStringLiteral("Wi\u2010Fi") << false;
        QTest::newRow("wi-fi, ascii") << QStringLiteral("Wi-Fi") << false;
        QTest::newRow("wifi") << QStringLiteral("WiFi") << false;
        QTest::newRow("wi fi with a dash") << QStringLiteral("Wi\u2013Fi") << true;
        QTest::newRow("battery") << QStringLiteral("Battery") << false;
        QTest::newRow("now playing") << QStringLiteral("Now Playing") << true;
        QTest::newRow("clock") << QStringLiteral("Clock") << false;
        QTest::newRow("control center, upper case") << QStringLiteral("CONTROL CENTER") << false;
        // The British spelling does not contain "control center", so it is hidden.
        QTest::newRow("control centre") << QStringLiteral("Control Centre") << true;
        QTest::newRow("search") << QStringLiteral("Search") << false;
        QTest::newRow("spotlight") << QStringLiteral("Spotlight") << false;
        // The rule looks for a word anywhere in the title: "World Clock" contains "clock" and
        // "Researcher" contains "search", so both stay visible.
        QTest::newRow("world clock") << QStringLiteral("World Clock") << false;
        QTest::newRow("researcher") << QStringLiteral("Researcher") << false;
        // An empty title matches no exception and is therefore hidden.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("sound") << QStringLiteral("Sound") << true;
    }
    void shouldHide()
    {
        QFETCH(QString, title);
        QFETCH(bool, hidden);
        QCOMPARE(MenuBarCover::shouldHide(itemTitled(title)), hidden);
    }

    void ruleLooksAtTheTitleOnly()
    {
        MenuBarItem item = itemTitled(QStringLiteral("zelk"));
        // The application name contains "Battery", which in a title would keep the item visible.
        item.appName = QStringLiteral("Battery Monitor");
        QVERIFY(MenuBarCover::shouldHide(item));
    }

private:
    std::unique_ptr<FakePlatform> m_fake;
};

QTEST_GUILESS_MAIN(HiderTest)
#include "tst_hider.moc"
