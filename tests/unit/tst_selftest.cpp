/*
 * Runs the program's self-test against a fake platform and compares its printed report, line by
 * line, with the expected one. The two constant lists hold the fixed check lines, and each test
 * joins them around a line of application counts and adds its own closing lines. runSelfTest()
 * takes no arguments, so a test builds and fills its FakePlatform first, makes the call, then
 * reads the output, exit record and other traces from the same fake.
 */
#include "FakePlatform.h"

#include "SelfTest/SelfTest.h"

#include <QTest>

using platform::ActivationPolicy;

namespace {

// These lines come before the application counts, which is why the checks are split into two
// lists. Order and wording matter, since the lists are compared as a whole.
const QStringList checksOneToSeven = {
    QStringLiteral("PASS: clamp caps at total"),
    QStringLiteral("PASS: clamp floors at zero"),
    QStringLiteral("PASS: clamp keeps valid value"),
    QStringLiteral("PASS: show more pages forward"),
    QStringLiteral("PASS: show more stops at total"),
    QStringLiteral("PASS: show more is a no-op at the end"),
    QStringLiteral("PASS: overflow count hides the tail"),
};

// Position matters here too: oneFailingCheck() replaces one of these lines by its index in the
// joined list.
const QStringList checksEightToTwentyFive = {
    QStringLiteral("PASS: every running app is classified"),
    QStringLiteral("PASS: no extras bar on a non-app element"),
    QStringLiteral("PASS: no children on a non-app element"),
    QStringLiteral("PASS: menu bar items compare by id and title"),
    QStringLiteral("PASS: different ids are not equal"),
    QStringLiteral("PASS: wi-fi maps to wifi symbol"),
    QStringLiteral("PASS: battery maps to battery symbol"),
    QStringLiteral("PASS: now playing maps to play symbol"),
    QStringLiteral("PASS: control center maps to switch symbol"),
    QStringLiteral("PASS: search maps to magnifier symbol"),
    QStringLiteral("PASS: unknown titles fall back to the app icon"),
    QStringLiteral("PASS: adjacent frames merge into one cover"),
    QStringLiteral("PASS: distant frames stay separate covers"),
    QStringLiteral("PASS: third-party apps are covered"),
    QStringLiteral("PASS: wi-fi stays visible"),
    QStringLiteral("PASS: battery stays visible"),
    QStringLiteral("PASS: now playing is covered"),
    QStringLiteral("PASS: AX frame flips Y for NSWindow"),
};

// Splitting "a\nb\n" gives "a", "b" and an empty string, so one empty entry is dropped from the
// end. Just one is removed: an extra blank line in the output would still show up as a difference.
// Empty output gives an empty list.
QStringList outputLines(const FakeProcess &process)
{
    QStringList lines = process.standardOutput.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Five applications: one regular and one background with identifiers, one of
// each without, and one more regular that carries the program's identifier.
void addApplications(FakeWorkspace &workspace)
{
    workspace.add(10, QStringLiteral("Editor"), QStringLiteral("org.example.Editor"), ActivationPolicy::Regular);
    workspace.add(11, QStringLiteral("Clipboard"), QStringLiteral("org.example.Clip"), ActivationPolicy::Accessory);
    workspace.add(12, QStringLiteral("Terminal"), std::nullopt, ActivationPolicy::Regular);
    workspace.add(13, QStringLiteral("Agent"), std::nullopt, ActivationPolicy::Prohibited);
    workspace.add(14, QStringLiteral("Lumarch"), QStringLiteral("org.lumarch.Lumarch"), ActivationPolicy::Regular);
}

} // namespace

class SelfTestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wholeOutput_data();
    void wholeOutput();
    void oneFailingCheck();
    void leavesEverythingElseAlone();
};

// The counts follow from addApplications(). Without an own identifier, 12 and 13 drop out, leaving
// 10 and 14 as regular and 11 as background: 3, 2, 1. With the own identifier set, only 14 drops
// out, leaving 10 and 12 as regular and 11 and 13 as background: 4, 2, 2.
void SelfTestTest::wholeOutput_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<std::optional<QString>>("ownBundle");
    QTest::addColumn<QString>("runningLine");
    QTest::addColumn<QStringList>("closingLines");

    // Run outside the installed copy, the program has no identifier, and the
    // applications without one are left out with it.
    QTest::newRow("trusted, no own identifier")
        << true << std::optional<QString>() << QStringLiteral("running=3 regular=2 background=1")
        << QStringList{QStringLiteral("accessibility authorized=true"), QStringLiteral("menu bar items discovered=2"),
               QStringLiteral("ALL PASS")};
    QTest::newRow("trusted, installed copy")
        << true << std::optional<QString>(QStringLiteral("org.lumarch.Lumarch"))
        << QStringLiteral("running=4 regular=2 background=2")
        << QStringList{QStringLiteral("accessibility authorized=true"), QStringLiteral("menu bar items discovered=2"),
               QStringLiteral("ALL PASS")};
    QTest::newRow("not trusted: no discovered line")
        << false << std::optional<QString>() << QStringLiteral("running=3 regular=2 background=1")
        << QStringList{QStringLiteral("accessibility authorized=false"), QStringLiteral("ALL PASS")};
}

void SelfTestTest::wholeOutput()
{
    // The types named here must match those given to addColumn(), because Qt Test checks them at
    // run time.
    QFETCH(bool, trusted);
    QFETCH(std::optional<QString>, ownBundle);
    QFETCH(QString, runningLine);
    QFETCH(QStringList, closingLines);

    FakePlatform fake;
    fake.accessibility.trusted = trusted;
    fake.process.bundleId = ownBundle;
    addApplications(fake.workspace);
    // One item each for 10 and 11, which are counted in every row, gives the 2 in the discovered
    // line when access is trusted.
    fake.accessibility.setBar(
        10, {FakeAccessibility::makeItem(QStringLiteral("Sync"), platform::Rect(300, 0, 20, 20))});
    fake.accessibility.setBar(
        11, {FakeAccessibility::makeItem(QStringLiteral("Clips"), platform::Rect(330, 0, 20, 20))});

    runSelfTest();

    const QStringList expected = checksOneToSeven + QStringList{runningLine} + checksEightToTwentyFive + closingLines;
    QCOMPARE(outputLines(fake.process), expected);
    // outputLines() gives the same list with or without a final newline, so the newline needs its
    // own check.
    QVERIFY(fake.process.standardOutput.endsWith(QLatin1Char('\n')));
    // A count of 1 rules out both a missing exit and a second one.
    QCOMPARE(fake.process.exitCount, 1);
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
}

void SelfTestTest::oneFailingCheck()
{
    FakePlatform fake;
    fake.accessibility.trusted = false;
    // A system-wide element that claims an extras bar makes the check fail for real.
    fake.accessibility.systemWide->set(
        platform::Attribute::ExtrasMenuBar, platform::ElementRef(std::make_shared<FakeElement>(QStringLiteral("bar"))));

    runSelfTest();

    // No applications are added, so all three counts are 0.
    QStringList expected = checksOneToSeven + QStringList{QStringLiteral("running=0 regular=0 background=0")}
        + checksEightToTwentyFive
        + QStringList{QStringLiteral("accessibility authorized=false"), QStringLiteral("1 FAILURE(S)")};
    // Index 9 is the second line of the later list: 0 to 6 are the first seven checks, 7 is the
    // counts line and 8 is the classification check. The failure takes the place of its PASS line,
    // and the others stay as they were.
    expected[9] = QStringLiteral("FAIL: no extras bar on a non-app element");
    QCOMPARE(outputLines(fake.process), expected);
    QCOMPARE(fake.process.exitCount, 1);
    QCOMPARE(fake.process.exitStatus, std::optional<int>(1));
}

void SelfTestTest::leavesEverythingElseAlone()
{
    FakePlatform fake;
    fake.accessibility.trusted = false;
    // The returned handle is kept so that calls made on this application, which carries the
    // program's own identifier, can be inspected afterwards.
    auto other = fake.workspace.add(99, QStringLiteral("Lumarch"), QStringLiteral("org.lumarch.Lumarch"));

    runSelfTest();

    QVERIFY(other->calls.isEmpty());
    // Trust is off in this test, so this shows that the self-test reports the missing access
    // without asking for it.
    QCOMPARE(fake.accessibility.requestTrustCount, 0);
    QVERIFY(fake.statusBar.items.isEmpty());
    QVERIFY(fake.workspace.observers.isEmpty());
    QVERIFY(fake.defaults.writes.isEmpty());
    QVERIFY(fake.files.writtenPaths.isEmpty());
    // Work left in the queue would run after the self-test had finished, so none may be pending.
    QCOMPARE(fake.mainQueue.pendingCount(), 0);
}

QTEST_GUILESS_MAIN(SelfTestTest)
#include "tst_selftest.moc"
