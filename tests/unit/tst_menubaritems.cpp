/*
 * Checks how menu bar items of running applications are found, named, ordered and given icons, and
 * how the shared manager publishes them. Enumeration goes from an application's element to its
 * extras bar and on to the bar's children, dropping some by position or repeated title, then sorts
 * the rest. The tests build such trees in the fake, first calling the static functions directly
 * and then driving the manager. A manager refresh checks trust, enumerates, publishes the items
 * and ends in the hider's apply, so some tests read the result from the cover windows.
 * Notifications only queue a refresh, which runs when the fake main queue is run.
 */
#include "FakePlatform.h"
#include "WorkspaceNotificationRows.h"

#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using platform::AXValue;
using platform::Point;
using platform::Rect;
using platform::Size;
using platform::WorkspaceNotification;
namespace Attr = platform::Attribute;
using OptText = std::optional<QString>;
// A table cell holding an attribute value or nothing; a struct, since Qt's metatype
// registration chokes on the ordering operators std::optional<std::variant> declares.
struct OptValue {
    OptValue() = default;
    OptValue(platform::AXValue v)
        : value(std::move(v))
    { }
    std::optional<platform::AXValue> value;
    explicit operator bool() const { return value.has_value(); }
    // Dereferencing an empty cell is undefined, so the tests check the cell with the bool operator
    // first.
    const platform::AXValue &operator*() const { return *value; }
};
using OptPoint = std::optional<platform::Point>;

// These declarations let the types be columns of a QTest data table.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(OptValue)
Q_DECLARE_METATYPE(std::optional<platform::Point>)
Q_DECLARE_METATYPE(platform::Point)
Q_DECLARE_METATYPE(std::optional<platform::Rect>)

namespace {
constexpr qint32 ownPid = 4242; // FakeProcess's pid

// An id is the pid, a dash and the index of the child in its bar, such as "7-2" for the third
// child of pid 7.
QStringList idsOf(const QList<MenuBarItem> &items)
{
    QStringList ids;
    for (const auto &item : items)
        ids.append(item.id);
    return ids;
}

// "appName/title" of each item, in order.
QStringList labelsOf(const QList<MenuBarItem> &items)
{
    QStringList labels;
    for (const auto &item : items)
        labels.append(item.appName + QLatin1Char('/') + item.title);
    return labels;
}

// Only title and y vary. With the bar at y 0, any y above 60 makes enumeration drop the item.
FakeElementPtr itemAt(const QString &title, double y)
{
    return FakeAccessibility::makeItem(title, Rect(100, y, 20, 24));
}

// Leaves the other fields at their defaults, for the test that compares items by id and title.
MenuBarItem bareItem(const QString &id, const QString &title)
{
    MenuBarItem item;
    item.id = id;
    item.title = title;
    return item;
}
} // namespace

class MenuBarItemsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { m_fake = std::make_unique<FakePlatform>(); }
    // The sorting test changes the default locale of the whole process, so it is put back here,
    // where it also happens after a failed check.
    void cleanup()
    {
        m_fake.reset();
        QLocale::setDefault(QLocale::c());
    }

    // --- enumeration ---

    void positionSkip_data()
    {
        QTest::addColumn<OptValue>("barPosition"); // absent: the bar's position cannot be read
        QTest::addColumn<OptValue>("childPosition");
        QTest::addColumn<bool>("listed");

        auto at = [](double y) { return OptValue(Point{0, y}); };
        // The limit of 60 is inclusive: 60 - 0 = 60 is listed, 60.5 is not.
        QTest::newRow("top bar, y 60") << at(0) << at(60) << true;
        QTest::newRow("top bar, y 60.5") << at(0) << at(60.5) << false;
        // The distance is not taken as an absolute value; an item above the bar's top always
        // stays.
        QTest::newRow("top bar, above it") << at(0) << at(-20) << true;
        // Measured from the bar: 1100 - 1040 = 60 is listed although 1100 itself is far beyond the
        // limit.
        QTest::newRow("bottom bar, 60 below its top") << at(1040) << at(1100) << true;
        QTest::newRow("bottom bar, 60.5 below its top") << at(1040) << at(1100.5) << false;
        QTest::newRow("bar unreadable counts as 0, y 60") << OptValue() << at(60) << true;
        // With the bar's position taken as 0 the distance is 1050 - 0, so the item is dropped,
        // though it would be only 10 below a bar at 1040.
        QTest::newRow("bar unreadable counts as 0, y 1050") << OptValue() << at(1050) << false;
        QTest::newRow("bar position wrong type counts as 0") << OptValue(QString("1040")) << at(1050) << false;
        // An item is dropped only on a position that proves it is too far away. A missing,
        // mistyped or NaN position proves nothing, so the item stays, but without a frame.
        QTest::newRow("child unreadable stays") << at(0) << OptValue() << true;
        QTest::newRow("child position wrong type stays") << at(0) << OptValue(Size{0, 900}) << true;
        QTest::newRow("child position not a number stays")
            << at(0) << OptValue(Point{0, std::numeric_limits<double>::quiet_NaN()}) << true;
    }
    void positionSkip()
    {
        QFETCH(OptValue, barPosition);
        QFETCH(OptValue, childPosition);
        QFETCH(bool, listed);
        m_fake->workspace.add(7, QStringLiteral("Other"));
        auto child = FakeAccessibility::makeItem(QStringLiteral("zelk"));
        if (childPosition)
            child->set(Attr::Position, *childPosition);
        child->set(Attr::Size, Size{20, 24});
        // std::nullopt leaves the bar without a position, so a row with an empty cell really tests
        // an unreadable one.
        auto bar = m_fake->accessibility.setBar(7, {child}, std::nullopt);
        if (barPosition)
            bar->set(Attr::Position, *barPosition);

        const auto items = MenuBarItemManager::enumerate(false);
        QCOMPARE(items.size(), listed ? 1 : 0);
        if (listed) {
            // A frame only from a readable, numeric position.
            const bool framed = childPosition && std::holds_alternative<Point>(*childPosition)
                && !std::isnan(std::get<Point>(*childPosition).y);
            QCOMPARE(items.first().frame.has_value(), framed);
        }
    }

    // Each item measured against its own window: across a horizontal bar from its top, across a vertical bar
    // from its left; the application's bar only stands in when the item's window cannot be read.
    void rowRuleByOrientation_data()
    {
        QTest::addColumn<OptValue>("windowPosition");
        QTest::addColumn<OptValue>("windowSize");
        QTest::addColumn<Point>("childPosition");
        QTest::addColumn<bool>("listed");

        const OptValue none;
        auto at = [](double x, double y) { return OptValue(Point{x, y}); };
        auto size = [](double w, double h) { return OptValue(Size{w, h}); };
        // 1280 by 28 is wider than tall, so the bar is horizontal and y is measured; x 900 plays
        // no part.
        QTest::newRow("top bar, 60 down") << at(0, 0) << size(1280, 28) << Point{900, 60} << true;
        QTest::newRow("top bar, 60.5 down") << at(0, 0) << size(1280, 28) << Point{900, 60.5} << false;
        // 774 - 772 = 2, well inside the limit, and x 1250 is ignored.
        QTest::newRow("bottom bar, far along x") << at(0, 772) << size(1280, 28) << Point{1250, 774} << true;
        // 832.5 - 772 = 60.5, just past the limit.
        QTest::newRow("bottom bar, 60.5 below its top") << at(0, 772) << size(1280, 28) << Point{1250, 832.5} << false;
        // 28 by 800 is taller than wide, so x is measured: 2 - 0 = 2. The y of 770, which would
        // drop the item in a horizontal bar, does not matter.
        QTest::newRow("left bar, far down its length") << at(0, 0) << size(28, 800) << Point{2, 770} << true;
        QTest::newRow("left bar, 60 from its left edge") << at(0, 0) << size(28, 800) << Point{60, 300} << true;
        QTest::newRow("left bar, 60.5 from its left edge") << at(0, 0) << size(28, 800) << Point{60.5, 300} << false;
        // 1254 - 1252 = 2. Measured from the screen's left edge instead, the item would be
        // dropped.
        QTest::newRow("right bar, measured from its own left")
            << at(1252, 0) << size(28, 800) << Point{1254, 600} << true;
        // Without a size the orientation is unknown, so the window is not used even though its
        // position can be read. The application's bar at y 0 takes over, and 770 - 0 is beyond 60.
        QTest::newRow("window without a size: the application's bar, y 0")
            << at(0, 0) << none << Point{2, 770} << false;
        // The same fallback, now with 60 - 0 = 60, which is still listed.
        QTest::newRow("no window: the application's bar, y 0") << none << none << Point{2, 60} << true;
        QTest::newRow("window size of the wrong type")
            << at(0, 0) << OptValue(QString("28x800")) << Point{2, 770} << false;
    }
    void rowRuleByOrientation()
    {
        QFETCH(OptValue, windowPosition);
        QFETCH(OptValue, windowSize);
        QFETCH(Point, childPosition);
        QFETCH(bool, listed);
        m_fake->workspace.add(7, QStringLiteral("Other"));
        auto child = FakeAccessibility::makeItem(QStringLiteral("zelk"));
        child->set(Attr::Position, childPosition);
        child->set(Attr::Size, Size{24, 24});
        auto window = std::make_shared<FakeElement>(QStringLiteral("panel"));
        if (windowPosition)
            window->set(Attr::Position, *windowPosition);
        if (windowSize)
            window->set(Attr::Size, *windowSize);
        // When both cells are empty the child gets no window attribute at all, which is a
        // different case from a window that lacks one of its values.
        if (windowPosition || windowSize)
            child->set(Attr::Window, platform::ElementRef(window));
        m_fake->accessibility.setBar(7, {child});

        const auto items = MenuBarItemManager::enumerate(false);
        QCOMPARE(items.size(), listed ? 1 : 0);
        if (listed) {
            // The item's bar rectangle is filled only when both the window's position and a size
            // of the right type could be read; the fallback bar is not reported there.
            const bool barRead = windowPosition && windowSize && std::holds_alternative<Size>(*windowSize);
            QCOMPARE(items.first().bar.has_value(), barRead);
            if (barRead)
                QCOMPARE(
                    *items.first().bar, platform::Rect(std::get<Point>(*windowPosition), std::get<Size>(*windowSize)));
        }
    }

    void skippedChildrenLeaveGapsInIds()
    {
        m_fake->workspace.add(7, QStringLiteral("Other"));
        // The children have indexes 0 to 3. "b" at y 100 is dropped by position and the second "a"
        // by its repeated title, but an index is used up either way, so "c" keeps 7-2 and does not
        // move up to 7-1.
        m_fake->accessibility.setBar(7, {itemAt("a", 0), itemAt("b", 100), itemAt("c", 2), itemAt("a", 0)});
        QCOMPARE(idsOf(MenuBarItemManager::enumerate(false)), (QStringList{"7-0", "7-2"}));
    }

    void titleChoice_data()
    {
        QTest::addColumn<OptValue>("description");
        QTest::addColumn<OptValue>("title");
        QTest::addColumn<OptText>("appName");
        QTest::addColumn<OptText>("bundleId");
        QTest::addColumn<QString>("expectedTitle");
        QTest::addColumn<QString>("expectedAppName");
        // Counts reads of the title attribute: 0 when the description already serves, else 1, so a
        // needless or repeated read fails the row.
        QTest::addColumn<int>("titleReads");

        const OptValue none;
        auto text = [](const char *t) { return OptValue(QString::fromUtf8(t)); };
        QTest::newRow("description first")
            << text("Desc") << text("Title") << OptText("App") << OptText("org.a") << "Desc"
            << "App" << 0;
        // An empty or mistyped description counts as missing, and the title is asked next.
        QTest::newRow("empty description") << text("") << text("Title") << OptText("App") << OptText() << "Title"
                                           << "App" << 1;
        QTest::newRow("description wrong type")
            << OptValue(Point{1, 2}) << text("Title") << OptText("App") << OptText() << "Title"
            << "App" << 1;
        QTest::newRow("title only") << none << text("Title") << OptText("App") << OptText() << "Title"
                                    << "App" << 1;
        QTest::newRow("title wrong type: app name")
            << none << OptValue(Size{1, 2}) << OptText("App") << OptText() << "App"
            << "App" << 1;
        QTest::newRow("neither: app name") << none << none << OptText("App") << OptText("org.a") << "App"
                                           << "App" << 1;
        // An application name that is present but empty is used as it is. Only an absent name
        // leads to "Item" as title and to the bundle id or "Unknown" as application name.
        QTest::newRow("neither, empty app name stays empty")
            << none << text("") << OptText("") << OptText("org.a") << ""
            << "" << 1;
        QTest::newRow("neither, no app name: Item, named by bundle id")
            << none << none << OptText() << OptText("org.a") << "Item"
            << "org.a" << 1;
        QTest::newRow("nothing at all: Item of Unknown") << none << none << OptText() << OptText() << "Item"
                                                         << "Unknown" << 1;
    }
    void titleChoice()
    {
        QFETCH(OptValue, description);
        QFETCH(OptValue, title);
        QFETCH(OptText, appName);
        QFETCH(OptText, bundleId);
        QFETCH(QString, expectedTitle);
        QFETCH(QString, expectedAppName);
        QFETCH(int, titleReads);
        m_fake->workspace.add(7, appName, bundleId);
        // Made without a title of its own, so the child has just the text attributes that the row
        // sets below.
        auto child = FakeAccessibility::makeItem(std::nullopt, Rect(100, 0, 20, 24));
        if (description)
            child->set(Attr::Description, *description);
        if (title)
            child->set(Attr::Title, *title);
        m_fake->accessibility.setBar(7, {child});

        const auto items = MenuBarItemManager::enumerate(false);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().title, expectedTitle);
        QCOMPARE(items.first().appName, expectedAppName);
        QCOMPARE(items.first().id, QStringLiteral("7-0"));
        QCOMPARE(items.first().pid, 7);
        // The item must refer to the very element that was enumerated, not merely to one that
        // looks the same.
        QVERIFY(items.first().element == child);
        // Reads are counted by the fake, which shows the order of the choice as well as its
        // outcome.
        QCOMPARE(m_fake->accessibility.readCount(child, Attr::Title), titleReads);
    }

    void duplicateTitlesWithinOneApplication()
    {
        m_fake->workspace.add(7, QStringLiteral("Other"));
        m_fake->workspace.add(8, QStringLiteral("Second"));
        auto lowDuplicate = itemAt("Dup", 200); // skipped by position: its title does not count
        auto first = itemAt("Dup", 0);
        auto second = itemAt("Dup", 0);
        // Neither untitled item has a text, so both are titled "Other" after their application.
        // The second then counts as a repeat and is dropped.
        auto untitledA = FakeAccessibility::makeItem(std::nullopt, Rect(0, 0, 5, 5));
        auto untitledB = FakeAccessibility::makeItem(std::nullopt, Rect(9, 0, 5, 5));
        m_fake->accessibility.setBar(7, {lowDuplicate, first, second, untitledA, untitledB});
        m_fake->accessibility.setBar(8, {itemAt("Dup", 0)});

        const auto items = MenuBarItemManager::enumerate(false);
        // Index 0 is dropped by position, 2 and 4 as repeats. Titles are compared within one
        // application, so the "Dup" of pid 8 stays.
        QCOMPARE(idsOf(items), (QStringList{"7-1", "7-3", "8-0"}));
        QCOMPARE(labelsOf(items), (QStringList{"Other/Dup", "Other/Other", "Second/Dup"}));
        QVERIFY(items.first().element == first);
        // The position comes before the title, the size only after it.
        QCOMPARE(m_fake->accessibility.readCount(lowDuplicate, Attr::Description), 0);
        // A repeat is dropped once its title is known, so its size is never asked for. This spares
        // calls that would have no use.
        QCOMPARE(m_fake->accessibility.readCount(second, Attr::Size), 0);
        QCOMPARE(m_fake->accessibility.readCount(first, Attr::Size), 1);
    }

    void frames_data()
    {
        QTest::addColumn<OptValue>("position");
        QTest::addColumn<OptValue>("size");
        QTest::addColumn<std::optional<Rect>>("expected");

        // A frame needs a position and a finite size, each of the right type. If either fails
        // there is no frame at all, not one with zeros in it.
        QTest::newRow("both") << OptValue(Point{10, 2}) << OptValue(Size{22, 20})
                              << std::optional<Rect>(Rect(10, 2, 22, 20));
        QTest::newRow("no size") << OptValue(Point{10, 2}) << OptValue() << std::optional<Rect>();
        // The numbers would fit, but a point is not a size: the type held by the value decides.
        QTest::newRow("size wrong type") << OptValue(Point{10, 2}) << OptValue(Point{22, 20}) << std::optional<Rect>();
        QTest::newRow("size text") << OptValue(Point{10, 2}) << OptValue(QStringLiteral("22x20"))
                                   << std::optional<Rect>();
        QTest::newRow("size infinite") << OptValue(Point{10, 2})
                                       << OptValue(Size{std::numeric_limits<double>::infinity(), 20})
                                       << std::optional<Rect>();
        QTest::newRow("no position") << OptValue() << OptValue(Size{22, 20}) << std::optional<Rect>();
        QTest::newRow("position text") << OptValue(QStringLiteral("10,2")) << OptValue(Size{22, 20})
                                       << std::optional<Rect>();
    }
    void frames()
    {
        QFETCH(OptValue, position);
        QFETCH(OptValue, size);
        QFETCH(std::optional<Rect>, expected);
        m_fake->workspace.add(7, QStringLiteral("Other"));
        auto child = FakeAccessibility::makeItem(QStringLiteral("zelk"));
        if (position)
            child->set(Attr::Position, *position);
        if (size)
            child->set(Attr::Size, *size);
        m_fake->accessibility.setBar(7, {child});
        const auto items = MenuBarItemManager::enumerate(false);
        QCOMPARE(items.size(), 1); // listed with or without a frame
        QCOMPARE(items.first().frame, expected);
    }

    void applicationsThatContributeNothing_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("no extras bar") << "noBar";
        QTest::newRow("extras bar is text") << "barText";
        QTest::newRow("extras bar is a list") << "barList";
        QTest::newRow("extras bar is null") << "barNull";
        QTest::newRow("no children") << "noChildren";
        QTest::newRow("children is one element") << "childrenElement";
        QTest::newRow("application gone") << "gone";
        QTest::newRow("no application element") << "unregistered";
    }
    void applicationsThatContributeNothing()
    {
        QFETCH(QString, shape);
        m_fake->workspace.add(7, QStringLiteral("Broken"));
        m_fake->workspace.add(8, QStringLiteral("Fine"));
        // A healthy application listed beside the broken one shows that a failure ends only that
        // application's part, not the enumeration.
        m_fake->accessibility.setBar(8, {itemAt("ok", 0)});
        auto app = m_fake->accessibility.application(7);
        auto bar = m_fake->accessibility.setBar(7, {itemAt("x", 0)});
        // The tree is complete at this point, and each shape breaks one link in it: the
        // application element, its extras bar or the bar's children. The item "x" would be listed
        // if the break went unnoticed.
        if (shape == "noBar")
            app->unset(Attr::ExtrasMenuBar);
        else if (shape == "barText")
            app->set(Attr::ExtrasMenuBar, QStringLiteral("bar"));
        else if (shape == "barList")
            app->set(Attr::ExtrasMenuBar, platform::ElementList{bar});
        else if (shape == "barNull")
            app->set(Attr::ExtrasMenuBar, platform::ElementRef());
        else if (shape == "noChildren")
            bar->unset(Attr::Children);
        else if (shape == "childrenElement")
            bar->set(Attr::Children, platform::ElementRef(itemAt("x", 0)));
        else if (shape == "gone")
            app->gone = true;
        else if (shape == "unregistered")
            m_fake->accessibility.applications.remove(7);

        QCOMPARE(labelsOf(MenuBarItemManager::enumerate(false)), QStringList{"Fine/ok"});
    }

    void goneAndNullChildren()
    {
        m_fake->workspace.add(7, QStringLiteral("Other"));
        auto gone = itemAt("gone", 0);
        gone->gone = true;
        // The null child is left out but still takes index 0, so the gone one is 7-1 and the live
        // one 7-2.
        m_fake->accessibility.setBar(7, {nullptr, gone, itemAt("live", 0)});
        const auto items = MenuBarItemManager::enumerate(false);
        // A child that has gone reads as one with nothing: it is titled by its application, without a frame.
        QCOMPARE(idsOf(items), (QStringList{"7-2", "7-1"}));
        QCOMPARE(labelsOf(items), (QStringList{"Other/live", "Other/Other"}));
        QVERIFY(!items.at(1).frame);
    }

    void ownItems_data()
    {
        QTest::addColumn<bool>("includeOwn");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("without own") << false << QStringList{"Other/a"};
        // With own items included they go through the same sort as the others: "Lumarch" comes
        // before "Other".
        QTest::newRow("with own") << true << QStringList{"Lumarch/menu", "Other/a"};
    }
    void ownItems()
    {
        QFETCH(bool, includeOwn);
        QFETCH(QStringList, expected);
        m_fake->workspace.add(ownPid, QStringLiteral("Lumarch"));
        // The activation policy is no filter: an application with Prohibited is expected to be
        // listed like any other.
        m_fake->workspace.add(7, QStringLiteral("Other"), std::nullopt, platform::ActivationPolicy::Prohibited);
        m_fake->accessibility.setBar(ownPid, {itemAt("menu", 0)});
        m_fake->accessibility.setBar(7, {itemAt("a", 0)});
        QCOMPARE(labelsOf(MenuBarItemManager::enumerate(includeOwn)), expected);
    }

    void sortOrder_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("apps"); // "name:title,title" per application, in workspace order
        QTest::addColumn<QStringList>("expected"); // "name/title"

        QTest::newRow("alpha before Beta")
            << "en_US" << QStringList{"Beta:x", "alpha:y"} << QStringList{"alpha/y", "Beta/x"};
        // "Mail" and "mail" compare equal, so the titles decide, and "A" comes before "b" without
        // regard to case.
        QTest::newRow("names equal but for case: titles decide")
            << "en_US" << QStringList{"Mail:b", "mail:A"} << QStringList{"mail/A", "Mail/b"};
        QTest::newRow("titles case-insensitive")
            << "en_US" << QStringList{"App:beta,Alpha,gamma"} << QStringList{"App/Alpha", "App/beta", "App/gamma"};
        // Here neither key tells the items apart, so the sort has to be stable to keep them in
        // workspace order.
        QTest::newRow("equal on both keys keep enumeration order")
            << "en_US" << QStringList{"App:same", "app:Same", "APP:SAME"}
            << QStringList{"App/same", "app/Same", "APP/SAME"};
        // The same two names sort in opposite ways in Swedish and German, which a comparison by
        // code point could not give.
        QTest::newRow("swedish puts \u00d6 after Z")
            << "sv_SE" << QStringList{"\u00d6ga:x", "Zeta:x"} << QStringList{"Zeta/x", "\u00d6ga/x"};
        QTest::newRow("german puts \u00d6 before Z")
            << "de_DE" << QStringList{"Zeta:x", "\u00d6ga:x"} << QStringList{"\u00d6ga/x", "Zeta/x"};
    }
    void sortOrder()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, apps);
        QFETCH(QStringList, expected);
        // Has to be set before enumerating, since the order follows the default locale; cleanup()
        // puts it back.
        QLocale::setDefault(QLocale(locale));
        // Counting up gives every entry an application of its own, even where names differ only in
        // case.
        qint32 pid = 10;
        for (const auto &entry : apps) {
            const QString name = entry.section(QLatin1Char(':'), 0, 0);
            QList<FakeElementPtr> children;
            // Takes all that follows the first colon and splits it at commas:
            // "App:beta,Alpha,gamma" gives the application "App" three children.
            for (const auto &title : entry.section(QLatin1Char(':'), 1).split(QLatin1Char(',')))
                children.append(itemAt(title, 0));
            m_fake->workspace.add(pid, name);
            m_fake->accessibility.setBar(pid, children);
            ++pid;
        }
        QCOMPARE(labelsOf(MenuBarItemManager::enumerate(false)), expected);
    }

    void notAnApplication()
    {
        const auto systemWide = m_fake->accessibility.createSystemWide();
        // A valid element that has no such attribute and a null element both give an empty result,
        // so callers need no check of their own before asking.
        QVERIFY(!MenuBarItemManager::extrasMenuBar(systemWide));
        QVERIFY(!MenuBarItemManager::children(systemWide).has_value());
        QVERIFY(!MenuBarItemManager::extrasMenuBar(nullptr));
        QVERIFY(!MenuBarItemManager::pointAttribute(nullptr, Attr::Position));
    }

    void emptyChildrenIsNotAbsent()
    {
        auto bar = m_fake->accessibility.setBar(7, {});
        const auto kids = MenuBarItemManager::children(bar);
        // A bar with no items gives an empty list, while an element whose children cannot be read
        // gives no list. Callers can tell the two apart.
        QVERIFY(kids.has_value());
        QVERIFY(kids->isEmpty());
    }

    void itemEquality_data()
    {
        QTest::addColumn<QString>("idA");
        QTest::addColumn<QString>("titleA");
        QTest::addColumn<QString>("idB");
        QTest::addColumn<QString>("titleB");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same id and title") << "1-0"
                                           << "t"
                                           << "1-0"
                                           << "t" << true;
        QTest::newRow("different ids") << "1-0"
                                       << "t"
                                       << "1-1"
                                       << "t" << false;
        QTest::newRow("different titles") << "1-0"
                                          << "t"
                                          << "1-0"
                                          << "u" << false;
    }
    void itemEquality()
    {
        QFETCH(QString, idA);
        QFETCH(QString, titleA);
        QFETCH(QString, idB);
        QFETCH(QString, titleB);
        QFETCH(bool, equal);
        MenuBarItem a = bareItem(idA, titleA);
        MenuBarItem b = bareItem(idB, titleB);
        // Everything else differs.
        a.pid = 1;
        b.pid = 2;
        a.appName = QStringLiteral("A");
        b.appName = QStringLiteral("B");
        a.icon.name = QStringLiteral("one");
        b.icon.name = QStringLiteral("two");
        a.frame = Rect(0, 0, 1, 1);
        b.element = m_fake->accessibility.systemWide;
        // Equality looks at id and title alone. An item whose frame, icon or element has changed
        // still compares equal, so == cannot be used to notice that an item has moved.
        QCOMPARE(a == b, equal);
    }

    // --- symbols and icons ---

    void symbolName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<OptText>("expected");

        // The words are looked for anywhere in the title and without regard to case, so text after
        // the name, such as "connected, 3 bars", does not disturb the match.
        QTest::newRow("wi-fi, non-breaking hyphen")
            << QStringLiteral("Wi\u2011Fi, connected, 3 bars") << OptText("wifi");
        QTest::newRow("wi-fi, hyphen") << QStringLiteral("Wi\u2010Fi") << OptText("wifi");
        QTest::newRow("wifi") << QStringLiteral("WIFI") << OptText("wifi");
        QTest::newRow("battery") << QStringLiteral("Battery") << OptText("battery.100");
        QTest::newRow("now playing") << QStringLiteral("Now Playing") << OptText("play.circle");
        QTest::newRow("control center") << QStringLiteral("Control Center") << OptText("switch.2");
        QTest::newRow("search") << QStringLiteral("Search") << OptText("magnifyingglass");
        QTest::newRow("spotlight") << QStringLiteral("Spotlight") << OptText("magnifyingglass");
        QTest::newRow("unknown") << QStringLiteral("zelk") << OptText();
        QTest::newRow("empty") << QString() << OptText();
        // "Sometimes" contains "time", which is enough for the clock symbol.
        QTest::newRow("time anywhere") << QStringLiteral("Sometimes") << OptText("clock");
        // The order of the rules decides, not the order of words in the title: "Brightness" comes
        // first here, yet the keyboard rule is tried earlier.
        QTest::newRow("keyboard before brightness") << QStringLiteral("Brightness and Keyboard") << OptText("keyboard");
        QTest::newRow("airdrop") << QStringLiteral("AirDrop") << OptText("dot.radiowaves.left.and.right");
        QTest::newRow("bluetooth") << QStringLiteral("Bluetooth") << OptText("dot.radiowaves.left.and.right");
        QTest::newRow("volume") << QStringLiteral("Volume 40%") << OptText("speaker.wave.2");
        QTest::newRow("focus") << QStringLiteral("Focus") << OptText("moon.fill");
        QTest::newRow("mirroring") << QStringLiteral("Screen Mirroring") << OptText("rectangle.on.rectangle");
        QTest::newRow("siri") << QStringLiteral("Siri") << OptText("waveform");
        QTest::newRow("stage manager") << QStringLiteral("Stage Manager") << OptText("rectangle.3.group");
        QTest::newRow("display") << QStringLiteral("Display") << OptText("sun.max");
        QTest::newRow("notification") << QStringLiteral("Notifications") << OptText("bell");
        QTest::newRow("vpn") << QStringLiteral("VPN") << OptText("lock.shield");
        // Both "battery" and "clock" match; the earlier rule gives the result. Reordering the
        // rules would change such titles.
        QTest::newRow("first row wins over a later one") << QStringLiteral("Battery clock") << OptText("battery.100");
        // The en dash is not treated as a hyphen, so no rule matches, just as in the hiding rule.
        QTest::newRow("en dash is no hyphen") << QStringLiteral("Wi\u2013Fi") << OptText();
    }
    void symbolName()
    {
        QFETCH(QString, title);
        QFETCH(OptText, expected);
        QCOMPARE(MenuBarItemManager::symbolName(title), expected);
    }

    void icon_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("symbolKnown");
        QTest::addColumn<bool>("appIcon");
        QTest::addColumn<bool>("genericIcon");
        QTest::addColumn<QString>("expected"); // image name; empty: the empty image
        QTest::addColumn<bool>("isTemplate");

        const QString generic = FakeImages::genericIconName;
        // The rows walk down the order of choice: symbol, application icon, generic icon, empty
        // image. Each row takes away what the one before it relied on, and only the symbol is a
        // template image.
        QTest::newRow("symbol") << "Battery" << true << true << true << "battery.100" << true;
        QTest::newRow("unknown symbol falls to the app icon") << "Battery" << false << true << true << "app" << false;
        QTest::newRow("no symbol: app icon") << "zelk" << true << true << true << "app" << false;
        QTest::newRow("no app icon: generic") << "zelk" << true << false << true << generic << false;
        QTest::newRow("nothing: empty") << "zelk" << true << false << false << QString() << false;
    }
    void icon()
    {
        QFETCH(QString, title);
        QFETCH(bool, symbolKnown);
        QFETCH(bool, appIcon);
        QFETCH(bool, genericIcon);
        QFETCH(QString, expected);
        QFETCH(bool, isTemplate);
        // The title still maps to a symbol name, but the platform has no image for it, so the
        // choice must go on to the application icon and not end with an empty image.
        if (!symbolKnown)
            m_fake->images.knownSymbols.remove(QStringLiteral("battery.100"));
        m_fake->images.hasGenericIcon = genericIcon;
        auto app = m_fake->workspace.add(7, QStringLiteral("Other"));
        if (appIcon)
            app->iconImage = platform::Image{QIcon(), QStringLiteral("app"), false};

        const platform::Image image = MenuBarItemManager::icon(title, app);
        QCOMPARE(image.name, expected);
        QCOMPARE(image.isTemplate, isTemplate);
        // The empty image is the one without a name, so this check has to agree with the one on
        // the name.
        QCOMPARE(image.isEmpty(), expected.isEmpty());
    }

    void symbolImageIsDescribedByTheUnchangedTitle()
    {
        const QString title = QStringLiteral("Wi\u2011Fi, connected");
        // No application is needed, because the symbol is found before its icon would be asked
        // for.
        MenuBarItemManager::icon(title, nullptr);
        QCOMPARE(m_fake->images.symbolRequests.size(), 1);
        QCOMPARE(m_fake->images.symbolRequests.first().name, QStringLiteral("wifi"));
        // The non-breaking hyphen is still in the description: whatever is done to the title for
        // matching must not reach the text given to the image.
        QCOMPARE(m_fake->images.symbolRequests.first().accessibilityDescription, title);
    }

    void enumeratedItemsCarryTheirIcon()
    {
        auto app = m_fake->workspace.add(7, QStringLiteral("Other"));
        app->iconImage = platform::Image{QIcon(), QStringLiteral("other-app"), false};
        // "Volume" has a symbol and "zelk" has none, so the two items of one application get their
        // icons from different sources.
        m_fake->accessibility.setBar(7, {itemAt("Volume", 0), itemAt("zelk", 0)});
        const auto items = MenuBarItemManager::enumerate(false);
        QCOMPARE(labelsOf(items), (QStringList{"Other/Volume", "Other/zelk"}));
        QCOMPARE(items.at(0).icon.name, QStringLiteral("speaker.wave.2"));
        QCOMPARE(items.at(1).icon.name, QStringLiteral("other-app"));
    }

    // --- the manager ---

    void authorizedAtCreation_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted") << true;
        QTest::newRow("not trusted") << false;
    }
    void authorizedAtCreation()
    {
        QFETCH(bool, trusted);
        // Set before shared(), because the manager takes its first trust value when it is created.
        m_fake->accessibility.trusted = trusted;
        QCOMPARE(MenuBarItemManager::shared().authorized(), trusted);
        // Creation alone does not enumerate; items appear with the first refresh.
        QVERIFY(MenuBarItemManager::shared().items().isEmpty());
    }

    void refreshWithoutPermission()
    {
        m_fake->workspace.add(7, QStringLiteral("Other"));
        m_fake->accessibility.setBar(7, {itemAt("zelk", 0)});
        auto &manager = MenuBarItemManager::shared();
        // This first refresh, with trust, leaves an item and a cover behind, so that the second
        // one has something to clear.
        manager.refresh();
        QCOMPARE(manager.items().size(), 1);
        QCOMPARE(m_fake->windows.alive().size(), 1);

        m_fake->accessibility.trusted = false;
        // Taken after the first refresh, so that only calls made by the second one would show.
        const int reads = m_fake->workspace.runningApplicationsCalls;
        QStringList notices;
        connect(&manager, &MenuBarItemManager::authorizedChanged, this,
            [&] { notices.append(QStringLiteral("authorized=%1").arg(manager.authorized())); });
        connect(&manager, &MenuBarItemManager::itemsChanged, this,
            [&] { notices.append(QStringLiteral("items=%1").arg(manager.items().size())); });
        QSignalSpy hiding(&MenuBarHider::shared(), &MenuBarHider::isHidingChanged);
        manager.refresh();

        // The permission is published before the items, so whoever reacts to the empty list can
        // already see why it is empty.
        QCOMPARE(notices, (QStringList{"authorized=0", "items=0"}));
        QCOMPARE(m_fake->workspace.runningApplicationsCalls, reads); // no enumeration
        QCOMPARE(hiding.count(), 1); // apply was called
        QVERIFY(m_fake->windows.alive().isEmpty()); // with nothing to cover
    }

    void refreshPublishesOthersAndAvoidsTheOwnItem()
    {
        m_fake->workspace.add(ownPid, QStringLiteral("Lumarch"));
        m_fake->workspace.add(7, QStringLiteral("Other"));
        // Two hidden items close enough to share a cover, the program's own item between them.
        m_fake->accessibility.setBar(7,
            {FakeAccessibility::makeItem(QStringLiteral("a"), Rect(100, 0, 20, 24)),
                FakeAccessibility::makeItem(QStringLiteral("b"), Rect(124, 0, 20, 24))});
        // The shared cover would span x 100 to 144. The own item takes up 119 to 125, which leaves
        // 100 to 119 and 125 to 144, both 19 wide.
        m_fake->accessibility.setBar(
            ownPid, {FakeAccessibility::makeItem(QStringLiteral("menu"), Rect(119, 0, 6, 24))});
        auto &manager = MenuBarItemManager::shared();
        QStringList notices;
        connect(&manager, &MenuBarItemManager::authorizedChanged, this,
            [&] { notices.append(QStringLiteral("authorized=%1").arg(manager.authorized())); });
        connect(&manager, &MenuBarItemManager::itemsChanged, this,
            [&] { notices.append(QStringLiteral("items=%1").arg(manager.items().size())); });

        manager.refresh();
        QCOMPARE(notices, (QStringList{"authorized=1", "items=2"}));
        // The own item serves to cut the covers but is not among the published items.
        QCOMPARE(labelsOf(manager.items()), (QStringList{"Other/a", "Other/b"}));
        QCOMPARE(m_fake->windows.createdSettings.size(), 2);
        QCOMPARE(m_fake->windows.createdSettings.at(0).contentRect, Rect(100, 1056, 19, 24));
        QCOMPARE(m_fake->windows.createdSettings.at(1).contentRect, Rect(125, 1056, 19, 24));
    }

    void avoidIsTheFirstOwnItemOnly_data()
    {
        QTest::addColumn<bool>("firstHasFrame");
        QTest::addColumn<int>("windows");
        // The own items sort as "A menu" then "B menu"; only the first counts.
        QTest::newRow("first own item framed: cut") << true << 2;
        QTest::newRow("first own item without frame: nothing cut") << false << 1;
    }
    void avoidIsTheFirstOwnItemOnly()
    {
        QFETCH(bool, firstHasFrame);
        QFETCH(int, windows);
        m_fake->workspace.add(ownPid, QStringLiteral("Lumarch"));
        m_fake->workspace.add(7, QStringLiteral("Other"));
        m_fake->accessibility.setBar(7, {FakeAccessibility::makeItem(QStringLiteral("a"), Rect(100, 0, 100, 24))});
        auto first = FakeAccessibility::makeItem(QStringLiteral("A menu"), Rect(140, 0, 10, 24));
        if (!firstHasFrame)
            first->unset(Attr::Size);
        // Listed after the first among the children, but sorted after it too.
        auto second = FakeAccessibility::makeItem(QStringLiteral("B menu"), Rect(160, 0, 10, 24));
        // "B menu" is child 0 here, so it is the sort by title that makes "A menu" the first own
        // item, not the order in the bar.
        m_fake->accessibility.setBar(ownPid, {second, first});

        MenuBarItemManager::shared().refresh();
        QCOMPARE(m_fake->windows.createdSettings.size(), windows);
        if (firstHasFrame) {
            QCOMPARE(m_fake->windows.createdSettings.at(0).contentRect, Rect(100, 1056, 40, 24));
            QCOMPARE(m_fake->windows.createdSettings.at(1).contentRect, Rect(150, 1056, 50, 24));
        }
    }

    void startChecksTrustRefreshesThenObserves()
    {
        m_fake->accessibility.trusted = false;
        auto &manager = MenuBarItemManager::shared();
        // Trust is granted after the manager was created without it, so the true value checked
        // below must come from start().
        m_fake->accessibility.trusted = true;
        QSignalSpy authorized(&manager, &MenuBarItemManager::authorizedChanged);
        // -1 cannot be a real count, so the check for 0 also proves that the refresh took place.
        int observersAtRefresh = -1;
        connect(&manager, &MenuBarItemManager::itemsChanged, this,
            [&] { observersAtRefresh = int(m_fake->workspace.observers.size()); });
        manager.start();
        QCOMPARE(authorized.count(), 2); // start's own check, then the refresh's
        QCOMPARE(manager.authorized(), true);
        // The refresh runs before any observer is registered.
        QCOMPARE(observersAtRefresh, 0);
        QCOMPARE(m_fake->workspace.registeredNames(), allWorkspaceNotifications());
    }

    void oneRefreshPerNotification_data() { addWorkspaceNotificationRows(); }
    void oneRefreshPerNotification()
    {
        QFETCH(WorkspaceNotification, name);
        auto &manager = MenuBarItemManager::shared();
        manager.start();
        // Attached after start(), so the refresh made by start() itself is not counted.
        QSignalSpy refreshes(&manager, &MenuBarItemManager::itemsChanged);

        m_fake->workspace.add(7, QStringLiteral("Other"));
        m_fake->accessibility.setBar(7, {itemAt("new", 0)});
        m_fake->workspace.post(name);
        // Posting only queues the work; nothing is enumerated inside the platform's own callback.
        QCOMPARE(refreshes.count(), 0);
        // The return value is the number of tasks run, so one notification must queue exactly one.
        QCOMPARE(m_fake->mainQueue.runUntilIdle(), 1);
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(labelsOf(manager.items()), QStringList{"Other/new"});
    }

    void aBurstOfFiveGivesFiveRefreshes()
    {
        auto &manager = MenuBarItemManager::shared();
        manager.start();
        QSignalSpy refreshes(&manager, &MenuBarItemManager::itemsChanged);
        for (int i = 0; i < 5; ++i)
            m_fake->workspace.post(WorkspaceNotification::DidTerminateApplication);
        QCOMPARE(refreshes.count(), 0);
        m_fake->mainQueue.runUntilIdle();
        // Notifications are not merged: five in a row mean five full enumerations.
        QCOMPARE(refreshes.count(), 5);
    }

    // The panel lays its items out again when one joins: the manager enumerates
    // afresh, once per notice, after the platform's handler has returned.
    void movedItemsRefreshOnce()
    {
        auto &manager = MenuBarItemManager::shared();
        m_fake->workspace.add(7, QStringLiteral("Other"));
        m_fake->accessibility.setBar(7, {itemAt("old", 0)});
        manager.start();
        QCOMPARE(labelsOf(manager.items()), QStringList{"Other/old"});
        QSignalSpy refreshes(&manager, &MenuBarItemManager::itemsChanged);

        // Changing the bar tells nobody, so the manager still holds the old item until the notice
        // on the next line.
        m_fake->accessibility.setBar(7, {itemAt("moved", 1)});
        m_fake->accessibility.notifyItemsChanged();
        QCOMPARE(refreshes.count(), 0);
        QCOMPARE(m_fake->mainQueue.runUntilIdle(), 1);
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(labelsOf(manager.items()), QStringList{"Other/moved"});
    }

    void aLateTaskAfterTheManagerIsGoneDoesNothing()
    {
        MenuBarItemManager::shared().start();
        m_fake->workspace.post(WorkspaceNotification::DidHideApplication);
        // The manager goes away while its refresh is still queued, so the task may not use it
        // without first finding out whether it still exists.
        MenuBarItemManager::resetSharedForTesting();
        const int checks = m_fake->accessibility.trustChecks;
        // The task is still run, not removed from the queue; it just has no effect.
        QCOMPARE(m_fake->mainQueue.runUntilIdle(), 1);
        // A refresh begins with a trust check, so an unchanged count shows that none took place.
        QCOMPARE(m_fake->accessibility.trustChecks, checks);
    }

private:
    std::unique_ptr<FakePlatform> m_fake;
};

QTEST_GUILESS_MAIN(MenuBarItemsTest)
#include "tst_menubaritems.moc"
