/*
 * Checks how MenuBarCover turns menu bar items into cover windows. The first tests call its static
 * steps with plain rectangles: joining frames into runs, cutting out the program's own item, doing
 * both bar by bar, and turning top-left coordinates into window coordinates. The later ones send
 * items through update() and read what the fake window service created, showed and released, with
 * the order of those events. The cover is a shared object that lives on between tests, while the
 * fake platform is made anew for each row.
 */
#include "FakePlatform.h"

#include "MenuBarItems/MenuBarItem.h"
#include "Overlay/MenuBarCover.h"

#include <QTest>

#include <algorithm>

using platform::Rect;
using Rects = QList<Rect>;

// The data tables pass their values through Qt's meta type system, which addColumn() and QFETCH
// use to check the type of a column.
Q_DECLARE_METATYPE(platform::Rect)
Q_DECLARE_METATYPE(std::optional<platform::Rect>)

namespace {
// The parts of an item that matter to the cover. makeItems() fills in the rest, so that the tables
// stay readable.
struct ItemRow {
    QString title;
    // Empty for an item whose place is unknown; such an item gets no cover.
    std::optional<Rect> frame;
    // Empty by default, so a row may give just title and frame. Items without a bar are treated
    // together as one horizontal row.
    std::optional<Rect> bar = std::nullopt;
};
using ItemRows = QList<ItemRow>;

QList<MenuBarItem> makeItems(const ItemRows &rows)
{
    QList<MenuBarItem> items;
    int index = 0;
    for (const auto &row : rows) {
        MenuBarItem item;
        // The id follows the position in the list, not the title. Listing the same items in
        // another order therefore swaps their ids, which secondUpdate() uses to show that windows
        // are kept by run and not by item.
        item.id = QStringLiteral("7-%1").arg(index++);
        item.pid = 7;
        item.appName = QStringLiteral("Other");
        item.title = row.title;
        item.frame = row.frame;
        item.bar = row.bar;
        items.append(item);
    }
    return items;
}

// Keeps the order of the settings, so comparing the result also checks the order in which the
// windows were laid.
Rects contentRects(const QList<platform::CoverWindowSettings> &settings)
{
    Rects rects;
    for (const auto &s : settings)
        rects.append(s.contentRect);
    return rects;
}
} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template at global
// scope, and after it because it needs the type.
Q_DECLARE_METATYPE(ItemRows)

class CoverTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test row. A new fake starts its window numbers at 1 and its event list
    // empty, and the tests below depend on both.
    void init() { m_fake = std::make_unique<FakePlatform>(); }
    void cleanup() { m_fake.reset(); }

    void runs_data()
    {
        QTest::addColumn<Rects>("frames");
        QTest::addColumn<double>("gap");
        QTest::addColumn<Rects>("expected");

        // The first frame ends at 10 and the next begins at 12. A distance of 2 is within the gap
        // of 6, so one run reaches from 0 to 22.
        QTest::newRow("adjacent merge") << Rects{{0, 0, 10, 20}, {12, 0, 10, 20}} << 6.0 << Rects{{0, 0, 22, 20}};
        QTest::newRow("distant stay apart")
            << Rects{{0, 0, 10, 20}, {100, 0, 10, 20}} << 6.0 << Rects{{0, 0, 10, 20}, {100, 0, 10, 20}};
        // The limit itself still merges: 16 - 10 is 6. The next row is 6.5 apart and stays in two.
        QTest::newRow("exactly the gap merges")
            << Rects{{0, 0, 10, 20}, {16, 0, 10, 20}} << 6.0 << Rects{{0, 0, 26, 20}};
        QTest::newRow("half a point past the gap")
            << Rects{{0, 0, 10, 20}, {16.5, 0, 10, 20}} << 6.0 << Rects{{0, 0, 10, 20}, {16.5, 0, 10, 20}};
        // Frames may come in any order; the runs come out from left to right.
        QTest::newRow("reverse input order") << Rects{{100, 0, 10, 20}, {12, 0, 10, 20}, {0, 0, 10, 20}} << 6.0
                                             << Rects{{0, 0, 22, 20}, {100, 0, 10, 20}};
        QTest::newRow("empty") << Rects{} << 6.0 << Rects{};
        QTest::newRow("single") << Rects{{5, 1, 10, 20}} << 6.0 << Rects{{5, 1, 10, 20}};
        // The frames reach from 0 to 20 and from 4 to 34, so the run is 34 high and covers both.
        QTest::newRow("different heights take the bounding box")
            << Rects{{0, 0, 10, 20}, {12, 4, 10, 30}} << 6.0 << Rects{{0, 0, 22, 34}};
        // The second frame ends at 15, inside the first, and must not pull the end of the run back
        // from 50. Measured from 50 the third is 2 away and joins; measured from 15 it would be 37
        // away.
        QTest::newRow("compared with the grown run")
            << Rects{{0, 0, 50, 20}, {10, 0, 5, 20}, {52, 0, 5, 20}} << 6.0 << Rects{{0, 0, 57, 20}};
        QTest::newRow("overlapping") << Rects{{0, 0, 30, 20}, {10, 0, 30, 20}} << 6.0 << Rects{{0, 0, 40, 20}};
        QTest::newRow("zero gap touching") << Rects{{0, 0, 10, 20}, {10, 0, 10, 20}} << 0.0 << Rects{{0, 0, 20, 20}};
        // A zero-width frame still takes part in the union.
        QTest::newRow("zero width frame") << Rects{{0, 0, 10, 20}, {14, 0, 0, 24}} << 6.0 << Rects{{0, 0, 14, 24}};
    }
    void runs()
    {
        QFETCH(Rects, frames);
        QFETCH(double, gap);
        QFETCH(Rects, expected);
        QCOMPARE(MenuBarCover::runs(frames, gap), expected);
    }

    void subtracting_data()
    {
        QTest::addColumn<Rect>("avoid");
        QTest::addColumn<Rects>("runs");
        QTest::addColumn<Rects>("expected");

        // Cutting 40 to 60 out of 0 to 100 leaves a piece on each side, both 40 wide.
        QTest::newRow("middle cut") << Rect(40, 0, 20, 24) << Rects{{0, 0, 100, 24}}
                                    << Rects{{0, 0, 40, 24}, {60, 0, 40, 24}};
        // Where nothing is left on either side no piece of zero width may remain, since each piece
        // would become a window.
        QTest::newRow("covers the whole width") << Rect(-5, 0, 200, 24) << Rects{{0, 0, 100, 24}} << Rects{};
        QTest::newRow("exactly the run") << Rect(0, 0, 100, 24) << Rects{{0, 0, 100, 24}} << Rects{};
        QTest::newRow("left end only") << Rect(-10, 0, 30, 24) << Rects{{0, 0, 100, 24}} << Rects{{20, 0, 80, 24}};
        QTest::newRow("right end only") << Rect(90, 0, 30, 24) << Rects{{0, 0, 100, 24}} << Rects{{0, 0, 90, 24}};
        QTest::newRow("intersects nothing") << Rect(300, 0, 20, 24) << Rects{{0, 0, 100, 24}, {150, 0, 50, 24}}
                                            << Rects{{0, 0, 100, 24}, {150, 0, 50, 24}};
        // Only the extent along the row is cut. The pieces keep the y and height of the run,
        // however far the avoided frame reaches above and below.
        QTest::newRow("taller avoid keeps the run's height")
            << Rect(40, -10, 20, 100) << Rects{{0, 0, 100, 24}} << Rects{{0, 0, 40, 24}, {60, 0, 40, 24}};
        QTest::newRow("only the run it meets") << Rect(40, 0, 20, 24) << Rects{{0, 0, 100, 24}, {150, 0, 50, 24}}
                                               << Rects{{0, 0, 40, 24}, {60, 0, 40, 24}, {150, 0, 50, 24}};
        // No smallest width is applied: 0.25 is left at both ends and both pieces are kept.
        QTest::newRow("sliver stays") << Rect(0.25, 0, 99.5, 24) << Rects{{0, 0, 100, 24}}
                                      << Rects{{0, 0, 0.25, 24}, {99.75, 0, 0.25, 24}};
        // The frames overlap in x but not in y, as 30 lies below the end of the run at 24, so
        // nothing is cut.
        QTest::newRow("below the row") << Rect(40, 30, 20, 24) << Rects{{0, 0, 100, 24}} << Rects{{0, 0, 100, 24}};
        QTest::newRow("empty runs") << Rect(40, 0, 20, 24) << Rects{} << Rects{};
    }
    void subtracting()
    {
        QFETCH(Rect, avoid);
        QFETCH(Rects, runs);
        QFETCH(Rects, expected);
        QCOMPARE(MenuBarCover::subtracting(avoid, runs), expected);
    }

    // Runs are formed bar by bar, along each bar, and never reach past it.
    void coverRuns_data()
    {
        QTest::addColumn<ItemRows>("items");
        QTest::addColumn<std::optional<Rect>>("avoid");
        QTest::addColumn<Rects>("expected");

        // Two bars lie along the top and bottom edges of a 1280 by 800 screen. The third stands at
        // the left, higher than wide, so its runs go downwards.
        const Rect top(0, 0, 1280, 28), bottom(0, 772, 1280, 28), left(0, 0, 28, 800);
        const QString t = QStringLiteral("Item");
        // Both items share the same x, so taken as one row they would merge into a cover 796 high
        // across the whole screen.
        QTest::newRow("two bars: a run each, not one across the screen")
            << ItemRows{{t, Rect(1200, 2, 24, 24), top}, {t, Rect(1200, 774, 24, 24), bottom}} << std::optional<Rect>()
            << Rects{{1200, 2, 24, 24}, {1200, 774, 24, 24}};
        // The top items are 4 apart and form a run from 1150 to 1202; cutting out 1170 to 1180
        // leaves widths of 20 and 22. The bottom item has the same x range as the cut but stays
        // whole.
        QTest::newRow("the avoided item cuts only its own bar's runs")
            << ItemRows{{t, Rect(1150, 2, 24, 24), top}, {t, Rect(1178, 2, 24, 24), top},
                   {t, Rect(1170, 774, 24, 24), bottom}}
            << std::optional<Rect>(Rect(1170, 2, 10, 24))
            << Rects{{1150, 2, 20, 24}, {1180, 2, 22, 24}, {1170, 774, 24, 24}};
        // These have the same x and are 36 apart in y, so measuring the distance along x would
        // wrongly join them.
        QTest::newRow("vertical bar: items apart along it stay apart") << ItemRows{{t, Rect(2, 700, 24, 24), left},
            {t, Rect(2, 760, 24, 24), left}} << std::optional<Rect>() << Rects{{2, 700, 24, 24}, {2, 760, 24, 24}};
        // The items end at 724 and begin at 730, a distance of 6, and are listed from the bottom
        // up. Sorting along the bar gives one run from 700 to 754.
        QTest::newRow("vertical bar: neighbours along it merge")
            << ItemRows{{t, Rect(2, 730, 24, 24), left}, {t, Rect(2, 700, 24, 24), left}} << std::optional<Rect>()
            << Rects{{2, 700, 24, 54}};
        // The three items form one run from 700 to 776. Taking out 726 to 750 leaves 26 above and
        // 26 below, where the gaps of 2 beside the middle item stay covered.
        QTest::newRow("vertical bar: the avoided item cuts across it")
            << ItemRows{{t, Rect(2, 700, 24, 24), left}, {t, Rect(2, 726, 24, 24), left},
                   {t, Rect(2, 752, 24, 24), left}}
            << std::optional<Rect>(Rect(2, 726, 24, 24)) << Rects{{2, 700, 24, 26}, {2, 750, 24, 26}};
        // The first item would end at 1294 and is cut to the bar's end at 1280, leaving 10. The
        // second reaches from -4 to 36 and is cut to the bar's 0 to 28.
        QTest::newRow("a run is cut to its bar")
            << ItemRows{{t, Rect(1270, 2, 24, 24), top}, {t, Rect(1100, -4, 24, 40), top}} << std::optional<Rect>()
            << Rects{{1100, 0, 24, 28}, {1270, 2, 10, 24}};
        QTest::newRow("an item outside its bar is not covered")
            << ItemRows{{t, Rect(600, 300, 24, 24), top}} << std::optional<Rect>() << Rects{};
        // The run goes from 0 to 22, and the avoided frame takes 5 to 7 out of it, leaving 5 and
        // 15.
        QTest::newRow("items without a bar: one horizontal row, as before")
            << ItemRows{{t, Rect(0, 0, 10, 20)}, {t, Rect(12, 0, 10, 20)}} << std::optional<Rect>(Rect(5, 0, 2, 20))
            << Rects{{0, 0, 5, 20}, {7, 0, 15, 20}};
        QTest::newRow("keep-visible items of a bar are left out")
            << ItemRows{{QStringLiteral("Battery"), Rect(1200, 2, 24, 24), top}, {t, Rect(1100, 2, 24, 24), top}}
            << std::optional<Rect>() << Rects{{1100, 2, 24, 24}};
    }
    void coverRuns()
    {
        QFETCH(ItemRows, items);
        QFETCH(std::optional<Rect>, avoid);
        QFETCH(Rects, expected);
        QCOMPARE(MenuBarCover::coverRuns(makeItems(items), avoid, MenuBarCover::mergeGap), expected);
    }

    void windowFrame_data()
    {
        QTest::addColumn<Rect>("rect");
        QTest::addColumn<double>("screenHeight");
        QTest::addColumn<Rect>("expected");

        // Item frames count y downwards from the top, windows upwards from the bottom, so the
        // lower edge of the item gives the new y: 1000 - 0 - 24 is 976.
        QTest::newRow("flips y") << Rect(10, 0, 30, 24) << 1000.0 << Rect(10, 976, 30, 24);
        // With a height of 0 the same sum gives 0 - 0 - 24, a negative y, and no special case is
        // made of it.
        QTest::newRow("no screen") << Rect(10, 0, 30, 24) << 0.0 << Rect(10, -24, 30, 24);
        QTest::newRow("bottom panel") << Rect(200, 876, 30, 24) << 900.0 << Rect(200, 0, 30, 24);
        // A negative y lies above the primary screen, so the result goes past its height: 900 +
        // 300 - 20 is 1180.
        QTest::newRow("screen above the primary") << Rect(5, -300, 10, 20) << 900.0 << Rect(5, 1180, 10, 20);
    }
    void windowFrame()
    {
        QFETCH(Rect, rect);
        QFETCH(double, screenHeight);
        QFETCH(Rect, expected);
        QCOMPARE(MenuBarCover::windowFrame(rect, screenHeight), expected);
    }

    void update_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<ItemRows>("items");
        QTest::addColumn<std::optional<Rect>>("avoid");
        QTest::addColumn<Rects>("screens");
        QTest::addColumn<Rects>("expected"); // content rectangles, in the order laid

        // The two screens differ in height, so the expected y of 876, which is 900 - 24, also
        // shows that the first one is used.
        const Rects screen900{{0, 0, 1440, 900}, {1440, 0, 1920, 1200}};
        QTest::newRow("one item, screen 900") << true << ItemRows{{"zelk", Rect(1200, 0, 30, 24)}}
                                              << std::optional<Rect>() << screen900 << Rects{{1200, 876, 30, 24}};
        QTest::newRow("disabled") << false << ItemRows{{"zelk", Rect(1200, 0, 30, 24)}} << std::optional<Rect>()
                                  << screen900 << Rects{};
        QTest::newRow("only keep-visible titles")
            << true << ItemRows{{"Wi-Fi", Rect(0, 0, 20, 24)}, {"Battery", Rect(24, 0, 20, 24)}}
            << std::optional<Rect>() << screen900 << Rects{};
        QTest::newRow("no frames") << true << ItemRows{{"zelk", std::nullopt}, {"other", std::nullopt}}
                                   << std::optional<Rect>() << screen900 << Rects{};
        QTest::newRow("4 apart share a window")
            << true << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"b", Rect(124, 0, 20, 24)}} << std::optional<Rect>()
            << screen900 << Rects{{100, 876, 44, 24}};
        QTest::newRow("10 apart get two")
            << true << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"b", Rect(130, 0, 20, 24)}} << std::optional<Rect>()
            << screen900 << Rects{{100, 876, 20, 24}, {130, 876, 20, 24}};
        // The items join into 100 to 144, and the own item at 119 to 125 leaves 19 on each side.
        // It is lower than the run, yet the pieces keep the full height of 24.
        QTest::newRow("own item between two hidden ones")
            << true << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"b", Rect(124, 0, 20, 24)}}
            << std::optional<Rect>(Rect(119, 2, 6, 20)) << screen900 << Rects{{100, 876, 19, 24}, {125, 876, 19, 24}};
        QTest::newRow("own item covers the only run")
            << true << ItemRows{{"a", Rect(100, 0, 20, 24)}} << std::optional<Rect>(Rect(90, 0, 40, 24)) << screen900
            << Rects{};
        // "Clock" is left out when frames are collected, but "a" ends at 120 and "b" begins at
        // 126, close enough to merge. The run from 100 to 146 therefore covers the clock as well.
        QTest::newRow("visible item is not collected, the gap is covered")
            << true
            << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"Clock", Rect(122, 0, 2, 24)}, {"b", Rect(126, 0, 20, 24)}}
            << std::optional<Rect>() << screen900 << Rects{{100, 876, 46, 24}};
        QTest::newRow("no screen") << true << ItemRows{{"zelk", Rect(10, 0, 30, 24)}} << std::optional<Rect>()
                                   << Rects{} << Rects{{10, -24, 30, 24}};
    }
    void update()
    {
        QFETCH(bool, enabled);
        QFETCH(ItemRows, items);
        QFETCH(std::optional<Rect>, avoid);
        QFETCH(Rects, screens);
        QFETCH(Rects, expected);

        // Set before the update, which takes the screen height for flipping y from this list.
        m_fake->windows.screens = screens;
        MenuBarCover::shared().update(enabled, makeItems(items), avoid);

        // Comparing both lists shows that each window created was also brought on screen, in the
        // same order, and that none was made and thrown away.
        QCOMPARE(contentRects(m_fake->windows.createdSettings), expected);
        QCOMPARE(contentRects(m_fake->windows.onScreenSettings()), expected);
        for (const auto &settings : std::as_const(m_fake->windows.createdSettings)) {
            // Starts from the default settings and fills in only the two frames that depend on the
            // run, so any other setting that was changed makes the comparison fail.
            platform::CoverWindowSettings want;
            want.contentRect = settings.contentRect;
            // The effect fills the window and is placed relative to it, so its origin is 0, 0
            // wherever the window stands.
            want.effectFrame = Rect(0, 0, settings.contentRect.width, settings.contentRect.height);
            QCOMPARE(settings.effectFrame, want.effectFrame);
            QVERIFY2(settings == want, "a cover setting differs from the cover defaults");
        }
    }

    // Spells out the values one by one, because update() above compares with the defaults of the
    // settings type itself and would not notice if those defaults changed.
    void windowSettingsAreTheCoverValues()
    {
        m_fake->windows.screens = {Rect(0, 0, 1440, 900)};
        MenuBarCover::shared().update(true, makeItems({{"zelk", Rect(1200, 0, 30, 24)}}), std::nullopt);
        QCOMPARE(m_fake->windows.createdSettings.size(), 1);
        const auto &s = m_fake->windows.createdSettings.first();
        QCOMPARE(s.contentRect, Rect(1200, 876, 30, 24));
        QCOMPARE(s.effectFrame, Rect(0, 0, 30, 24));
        QCOMPARE(s.styleMask, 0);
        QCOMPARE(s.backing, 2);
        QCOMPARE(s.defer, false);
        QCOMPARE(s.level, 26);
        QCOMPARE(s.opaque, false);
        QCOMPARE(s.clearBackground, true);
        QCOMPARE(s.hasShadow, false);
        QCOMPARE(s.ignoresMouseEvents, false);
        QCOMPARE(s.collectionBehavior, 0x151u);
        QCOMPARE(s.animationBehavior, 2);
        QCOMPARE(s.material, 5);
        QCOMPARE(s.blendingMode, 0);
        QCOMPARE(s.state, 1);
        QCOMPARE(s.autoresizingMask, 18);
    }

    // A second update keeps the windows of the runs that stay, lays the new
    // ones first, then takes down those of the runs that went.
    void secondUpdate_data()
    {
        QTest::addColumn<ItemRows>("second");
        QTest::addColumn<QStringList>("events"); // after the first update's
        QTest::addColumn<QList<int>>("alive");

        // The first update: a at 100 and b at 300, windows #1 and #2.
        QTest::newRow("same items") << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"b", Rect(300, 0, 20, 24)}}
                                    << QStringList{} << QList<int>{1, 2};
        // The ids of the two items are swapped here, but their runs are the same, so no window may
        // be touched.
        QTest::newRow("same runs, the items listed the other way")
            << ItemRows{{"b", Rect(300, 0, 20, 24)}, {"a", Rect(100, 0, 20, 24)}} << QStringList{} << QList<int>{1, 2};
        // The new window #3 is on screen before the old #2 goes, and #1, whose run is unchanged,
        // causes no event at all.
        QTest::newRow("one item moved") << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"b", Rect(340, 0, 20, 24)}}
                                        << QStringList{"create #3", "front #3", "out #2", "release #2"}
                                        << QList<int>{1, 3};
        // The run at 100 grows from 20 to 44 wide. A window is kept only if its run is exactly the
        // same, so #1 is replaced and not resized.
        QTest::newRow("an item joins a run")
            << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"c", Rect(124, 0, 20, 24)}, {"b", Rect(300, 0, 20, 24)}}
            << QStringList{"create #3", "front #3", "out #1", "release #1"} << QList<int>{3, 2};
        QTest::newRow("an item removed") << ItemRows{{"a", Rect(100, 0, 20, 24)}} << QStringList{"out #2", "release #2"}
                                         << QList<int>{1};
        // The frame stays where "b" was, but the title is one to keep visible, so its window goes
        // as if the item had been removed.
        QTest::newRow("an item now kept in sight")
            << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"Clock", Rect(300, 0, 20, 24)}}
            << QStringList{"out #2", "release #2"} << QList<int>{1};
        QTest::newRow("an item added") << ItemRows{{"a", Rect(100, 0, 20, 24)}, {"b", Rect(300, 0, 20, 24)},
            {"c", Rect(600, 0, 20, 24)}}
                                       << QStringList{"create #3", "front #3"} << QList<int>{1, 2, 3};
        // All windows leave the screen first and are released afterwards, rather than one window
        // after the other.
        QTest::newRow("every item gone") << ItemRows{} << QStringList{"out #1", "out #2", "release #1", "release #2"}
                                         << QList<int>{};
    }
    void secondUpdate()
    {
        QFETCH(ItemRows, second);
        QFETCH(QStringList, events);
        QFETCH(QList<int>, alive);

        auto &cover = MenuBarCover::shared();
        cover.update(true, makeItems({{"a", Rect(100, 0, 20, 24)}, {"b", Rect(300, 0, 20, 24)}}), std::nullopt);
        // Each window is brought to the front before the next is created. The check also proves
        // that the shared cover kept no window from an earlier row.
        QCOMPARE(m_fake->windows.events, (QStringList{"create #1", "front #1", "create #2", "front #2"}));
        // From here on the list holds only what the second update does.
        m_fake->windows.events.clear();

        cover.update(true, makeItems(second), std::nullopt);
        QCOMPARE(m_fake->windows.events, events);
        QList<int> numbers;
        for (const auto &window : m_fake->windows.alive()) {
            QVERIFY(window->onScreen);
            numbers.append(window->number);
        }
        // The table may name the windows in any order, as the row with {3, 2} does; the comparison
        // is made by rising number.
        std::sort(alive.begin(), alive.end());
        QCOMPARE(numbers, alive);
        // What is on screen is what one update of the second items alone lays.
        Rects fresh = contentRects(m_fake->windows.onScreenSettings());
        // A window that was kept may stand to the right of a newer one, so both sides are put in
        // order of x. That is the order in which the runs come out.
        std::sort(fresh.begin(), fresh.end(), [](const Rect &l, const Rect &r) { return l.x < r.x; });
        Rects wanted;
        // This test sets no screens, so the 1080 has to agree with the height of the first screen
        // the fake starts with.
        for (const Rect &run : MenuBarCover::coverRuns(makeItems(second), std::nullopt, MenuBarCover::mergeGap))
            wanted.append(MenuBarCover::windowFrame(run, 1080));
        QCOMPARE(fresh, wanted);
    }

    // The items are the same in both calls, so only the switch can be the reason for the windows
    // to go.
    void disabledUpdateTakesEverythingDown()
    {
        const auto items = makeItems({{"a", Rect(100, 0, 20, 24)}});
        auto &cover = MenuBarCover::shared();
        cover.update(true, items, std::nullopt);
        cover.update(false, items, std::nullopt);
        QCOMPARE(m_fake->windows.events, (QStringList{"create #1", "front #1", "out #1", "release #1"}));
        QVERIFY(m_fake->windows.alive().isEmpty());
    }

    void removeAllWindows()
    {
        auto &cover = MenuBarCover::shared();
        cover.update(true, makeItems({{"a", Rect(100, 0, 20, 24)}, {"b", Rect(300, 0, 20, 24)}}), std::nullopt);
        cover.removeAllWindows();
        QVERIFY(m_fake->windows.alive().isEmpty());
        // A copy, so the events of the second removal cannot slip into what they are compared
        // with.
        const QStringList afterFirst = m_fake->windows.events;
        // Skips the four events of laying the two windows, a create and a front for each.
        QCOMPARE(afterFirst.mid(4), (QStringList{"out #1", "out #2", "release #1", "release #2"}));
        // With no window left, removing again must do nothing: no window may be taken out or
        // released twice.
        cover.removeAllWindows();
        QCOMPARE(m_fake->windows.events, afterFirst);
    }

    void screenHeightIsReadFromTheFirstScreen()
    {
        // The primary screen is the first in the list, whatever the sizes of the others.
        m_fake->windows.screens = {Rect(0, 0, 1920, 1080), Rect(-1280, 0, 1280, 2000)};
        // Gives a y of 1080 - 24, which is 1056. Taking the highest screen instead would give
        // 1976.
        MenuBarCover::shared().update(true, makeItems({{"a", Rect(10, 0, 30, 24)}}), std::nullopt);
        QCOMPARE(contentRects(m_fake->windows.createdSettings), (Rects{{10, 1056, 30, 24}}));
    }

private:
    // Held by pointer so that cleanup() can destroy one platform before init() makes the next.
    std::unique_ptr<FakePlatform> m_fake;
};

QTEST_GUILESS_MAIN(CoverTest)
#include "tst_cover.moc"
