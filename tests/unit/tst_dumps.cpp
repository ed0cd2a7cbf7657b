/*
 * Runs dumpMenuBarItems and dumpWindows against a fake platform and compares their text exactly.
 * Each data row describes a world: for the item dump a Scene that build() turns into running
 * applications and menu bar elements, for the window dump a raw window list. The test creates the
 * fake, fills it, calls the dump, then reads back what the fake recorded: the file written, the
 * standard output and the exit. The fake has to be filled before the call, because the checks
 * follow it directly.
 */
#include "FakePlatform.h"

#include "SelfTest/Dumps.h"

#include <QTest>

#include <cmath>
#include <limits>

using platform::Point;
using platform::Rect;

namespace {

// An invalid QVariant leaves its key out of the dictionary, so a row can tell a missing entry from
// one of the wrong type: window(25, 7, full) has a number for an owner, window(25, QVariant(),
// full) has no owner at all.
QVariantMap window(const QVariant &layer, const QVariant &owner, const QVariant &bounds)
{
    QVariantMap w;
    if (layer.isValid())
        w.insert(platform::WindowKey::Layer, layer);
    if (owner.isValid())
        w.insert(platform::WindowKey::OwnerName, owner);
    if (bounds.isValid())
        w.insert(platform::WindowKey::Bounds, bounds);
    return w;
}

// Takes QVariant rather than double so that a row can omit a side or give it as text, as the
// "Partial" row does with x as "3" and no width.
QVariantMap bounds(QVariant x, QVariant y, QVariant width, QVariant height)
{
    QVariantMap b;
    if (x.isValid())
        b.insert(platform::WindowKey::X, x);
    if (y.isValid())
        b.insert(platform::WindowKey::Y, y);
    if (width.isValid())
        b.insert(platform::WindowKey::Width, width);
    if (height.isValid())
        b.insert(platform::WindowKey::Height, height);
    return b;
}

// Rows carry only this name, because the fake to be filled does not exist until the test function
// runs.
enum class Scene { Empty, OthersAndOwn, Untrusted, PeerTexts };

// The fake's process is pid 4242; the program's own bar belongs to it.
void build(FakePlatform &fake, Scene scene)
{
    auto &ax = fake.accessibility;
    switch (scene) {
    case Scene::Empty:
        // The application runs but is given no bar, so both counts are expected to be 0.
        fake.workspace.add(4242, QStringLiteral("Lumarch"));
        break;
    case Scene::OthersAndOwn: {
        // zeta is added first yet expected last, so the dump cannot simply follow workspace order.
        fake.workspace.add(30, QStringLiteral("zeta"), QStringLiteral("org.zeta"));
        fake.workspace.add(4242, QStringLiteral("Lumarch"), QStringLiteral("org.lumarch.Lumarch"));
        // Without a name the bundle id takes its place in the printed lines, while zeta, which has
        // both, is printed by name.
        fake.workspace.add(20, std::nullopt, QStringLiteral("org.example.Alpha"));
        // Fractions truncate toward zero, on both sides of it.
        auto sync = FakeAccessibility::makeItem(QStringLiteral("Sync"), Rect(1500.9, 3.7, 22, 22));
        // x -10.9 is expected as -10, where rounding down would give -11, and y -0.5 as plain 0
        // without a minus sign.
        auto vpn = FakeAccessibility::makeItem(QStringLiteral("VPN"), Rect(-10.9, -0.5, 22, 22));
        ax.setBar(30, {sync, vpn});
        // A position without a size: no stored frame, yet the dump reads the position itself.
        auto clip = FakeAccessibility::makeItem(QStringLiteral("Clips"));
        clip->set(platform::Attribute::Position, Point{1400, 2});
        // No position at all: "?".
        auto mute = FakeAccessibility::makeItem(QStringLiteral("Mute"));
        // A position that is no point reads as none.
        auto odd = FakeAccessibility::makeItem(QStringLiteral("Odd"));
        odd->set(platform::Attribute::Position, QStringLiteral("12,3"));
        ax.setBar(20, {clip, mute, odd});
        // The program's own item does not enter count=; it is expected in the section after
        // own-status-items=, on a line that starts with OWN.
        ax.setBar(4242, {FakeAccessibility::makeItem(QStringLiteral("Lumarch"), Rect(1600, 0, 24, 24))});
        break;
    }
    case Scene::Untrusted:
        // Missing trust is reported but does not stop the listing: the row expects
        // authorized=false together with count=1.
        fake.accessibility.trusted = false;
        fake.process.bundleId = QStringLiteral("org.lumarch.Lumarch");
        fake.workspace.add(30, QStringLiteral("zeta"));
        ax.setBar(30, {FakeAccessibility::makeItem(QStringLiteral("Sync"), Rect(1, 2, 3, 4))});
        break;
    case Scene::PeerTexts: {
        // The name holds a line break followed by the word that opens an own-item line. Printed as
        // it is, it would start a new line reading "OWN Fake".
        fake.workspace.add(30, QStringLiteral("Tool\nOWN Fake"));
        // Each breaking character turns into one space of its own, so "\r\n" gives two spaces and
        // U+2028 gives one.
        auto multi = FakeAccessibility::makeItem(QStringLiteral("Line one\r\nLine two\u2028three"));
        // Both values lie outside the signed 64-bit range of about -9.2e18 to 9.2e18, and C++
        // leaves the conversion of such a double to an integer undefined, so the range must be
        // tested before converting.
        multi->set(platform::Attribute::Position, Point{1e300, -3e19});
        ax.setBar(30, {multi});
        break;
    }
    }
}

} // namespace

class DumpsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void itemDump_data();
    void itemDump();
    void itemDumpPrintsEvenWhenTheFileCannotBeWritten();
    void windowDump_data();
    void windowDump();
};

void DumpsTest::itemDump_data()
{
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("nothing found") << Scene::Empty
                                   << QStringList{QStringLiteral("bundle=?"), QStringLiteral("authorized=true"),
                                          QStringLiteral("count=0"), QStringLiteral("own-status-items=0")};
    // The count of 5 is three items of pid 20 plus two of pid 30. The number after the dash in an
    // id starts again at 0 for each application.
    QTest::newRow("others and own") << Scene::OthersAndOwn
                                    << QStringList{
                                           QStringLiteral("bundle=?"),
                                           QStringLiteral("authorized=true"),
                                           QStringLiteral("count=5"),
                                           QStringLiteral("org.example.Alpha | Clips | pid=20 | id=20-0 | pos=1400,2"),
                                           QStringLiteral("org.example.Alpha | Mute | pid=20 | id=20-1 | pos=?"),
                                           QStringLiteral("org.example.Alpha | Odd | pid=20 | id=20-2 | pos=?"),
                                           QStringLiteral("zeta | Sync | pid=30 | id=30-0 | pos=1500,3"),
                                           QStringLiteral("zeta | VPN | pid=30 | id=30-1 | pos=-10,0"),
                                           QStringLiteral("own-status-items=1"),
                                           QStringLiteral("OWN Lumarch | Lumarch | id=4242-0 | pos=1600,0"),
                                       };
    QTest::newRow("not trusted, installed copy")
        << Scene::Untrusted
        << QStringList{QStringLiteral("bundle=org.lumarch.Lumarch"), QStringLiteral("authorized=false"),
               QStringLiteral("count=1"), QStringLiteral("zeta | Sync | pid=30 | id=30-0 | pos=1,2"),
               QStringLiteral("own-status-items=0")};
    // A line break from another program cannot split a line or forge one; a
    // coordinate that is not a finite 64-bit number is written as 0.
    QTest::newRow("texts and numbers from other programs")
        << Scene::PeerTexts
        << QStringList{QStringLiteral("bundle=?"), QStringLiteral("authorized=true"), QStringLiteral("count=1"),
               QStringLiteral("Tool OWN Fake | Line one  Line two three | pid=30 | id=30-0 | pos=0,0"),
               QStringLiteral("own-status-items=0")};
}

void DumpsTest::itemDump()
{
    QFETCH(Scene, scene);
    QFETCH(QStringList, lines);

    FakePlatform fake;
    build(fake, scene);

    dumpMenuBarItems();

    const QString text = lines.join(QLatin1Char('\n'));
    QCOMPARE(fake.files.writtenPaths, QStringList{itemDumpPath});
    QCOMPARE(fake.files.files.value(itemDumpPath), text);
    // Standard output ends with a newline, the file does not; the same text serves for both
    // checks.
    QCOMPARE(fake.process.standardOutput, text + QLatin1Char('\n'));
    // The fake records the exit and lets the call return, which is why these checks can run. The
    // count catches a second exit request that the status alone would not show.
    QCOMPARE(fake.process.exitCount, 1);
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
}

void DumpsTest::itemDumpPrintsEvenWhenTheFileCannotBeWritten()
{
    FakePlatform fake;
    build(fake, Scene::Empty);
    // The attempt is still recorded in writtenPaths, so the checks prove that the dump tried the
    // file, then printed and exited with 0 all the same.
    fake.files.failWrites = true;

    dumpMenuBarItems();

    QCOMPARE(fake.files.writtenPaths, QStringList{itemDumpPath});
    QCOMPARE(fake.process.standardOutput, QStringLiteral("bundle=?\nauthorized=true\ncount=0\nown-status-items=0\n"));
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
}

void DumpsTest::windowDump_data()
{
    QTest::addColumn<std::optional<QVariant>>("list");
    QTest::addColumn<QString>("text");

    const QVariantMap full = bounds(0.0, 0.0, 1920.0, 24.0);
    QTest::newRow("no window list") << std::optional<QVariant>() << QString();
    QTest::newRow("empty list") << std::optional<QVariant>(QVariantList()) << QString();
    QTest::newRow("not a list") << std::optional<QVariant>(window(25, QStringLiteral("Panel"), full)) << QString();
    // One element that is no dictionary voids the whole list: the valid Panel window beside it is
    // not printed either.
    QTest::newRow("a list with something else in it")
        << std::optional<QVariant>(QVariantList{window(25, QStringLiteral("Panel"), full), QStringLiteral("x")})
        << QString();

    // Layer 20 is left out and 21 is kept, so the limit is exclusive. Layer 26 stays ahead of 21
    // because nothing is sorted.
    QTest::newRow("layer filter, in list order") << std::optional<QVariant>(QVariantList{
        window(0, QStringLiteral("Editor"), full),
        window(26, QStringLiteral("Lumarch"), bounds(100.0, 0.0, 60.0, 24.0)),
        window(20, QStringLiteral("Menu level"), full),
        window(21, QStringLiteral("Just above"), full),
        window(101, QStringLiteral("Tooltip"), bounds(5, 6, 7, 8)),
    })
                                                 << QStringLiteral("Lumarch layer=26 frame=100,0 60x24\n"
                                                                   "Just above layer=21 frame=0,0 1920x24\n"
                                                                   "Tooltip layer=101 frame=5,6 7x8");
    // Only integer types count as a layer. The text "25", the double 25.0 and true would all
    // convert to a number through QVariant, so the type has to be checked before the value; the
    // 64-bit 24 passes.
    QTest::newRow("layer that is no integer") << std::optional<QVariant>(QVariantList{
        window(QStringLiteral("25"), QStringLiteral("Text layer"), full),
        window(25.0, QStringLiteral("Double layer"), full),
        window(true, QStringLiteral("Bool layer"), full),
        window(QVariant(), QStringLiteral("No layer"), full),
        window(qlonglong(24), QStringLiteral("Wide layer"), full),
    }) << QStringLiteral("Wide layer layer=24 frame=0,0 1920x24");
    // Only the layer decides whether a window is printed; other gaps are filled, an unusable owner
    // with "?" and an unusable side with 0. In "Partial" the text x and the absent width give 0,
    // and height 9.5 gives 9.
    QTest::newRow("missing owner and bounds") << std::optional<QVariant>(QVariantList{
        window(25, QVariant(), full),
        window(25, 7, full),
        window(25, QStringLiteral("No bounds"), QVariant()),
        window(25, QStringLiteral("Bounds not a dictionary"), QStringLiteral("0,0,1,1")),
        window(25, QStringLiteral("Partial"), bounds(QStringLiteral("3"), 4, QVariant(), 9.5)),
    })
                                              << QStringLiteral("? layer=25 frame=0,0 1920x24\n"
                                                                "? layer=25 frame=0,0 1920x24\n"
                                                                "No bounds layer=25 frame=0,0 0x0\n"
                                                                "Bounds not a dictionary layer=25 frame=0,0 0x0\n"
                                                                "Partial layer=25 frame=0,4 0x9");
    // -0.5 and 0.99 both lose their fraction and become 0. Infinity, NaN and 1e19 in either sign
    // have no 64-bit integer value and are written as 0 too.
    QTest::newRow("coordinates truncate toward zero; others are 0") << std::optional<QVariant>(QVariantList{
        window(25, QStringLiteral("Fractions"), bounds(-10.9, 10.9, -0.5, 0.99)),
        window(25, QStringLiteral("Huge"), bounds(std::numeric_limits<double>::infinity(), std::nan(""), 1e19, -1e19)),
        window(25, QStringLiteral("Line\nbreak"), bounds(1, 2, 3, 4)),
    })
                                                                    << QStringLiteral(
                                                                           "Fractions layer=25 frame=-10,10 0x0\n"
                                                                           "Huge layer=25 frame=0,0 0x0\n"
                                                                           "Line break layer=25 frame=1,2 3x4");
}

void DumpsTest::windowDump()
{
    // The outer optional says whether there is a window list at all; the inner QVariant may then
    // hold something that is no list.
    QFETCH(std::optional<QVariant>, list);
    QFETCH(QString, text);

    FakePlatform fake;
    fake.windows.windowList = list;

    dumpWindows();

    // This check is the one that proves an empty dump was written: looking up a missing path below
    // would also give an empty string, which compares equal to the expected text.
    QCOMPARE(fake.files.writtenPaths, QStringList{windowDumpPath});
    QCOMPARE(fake.files.files.value(windowDumpPath), text);
    QVERIFY(fake.process.standardOutput.isEmpty());
    QCOMPARE(fake.process.exitCount, 1);
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
}

// This main function creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(DumpsTest)
#include "tst_dumps.moc"
