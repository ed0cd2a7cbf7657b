/*
 * Checks how AppDelegate starts, builds its status item and popover, and shuts down, using fake
 * platform services in place of a real menu bar. Each test builds a Rig, which installs its
 * platform globally, prepares the fakes, and then calls launch() with command-line flags. Delayed
 * work waits until the test advances the fake main queue's clock, so times are exact and nothing
 * sleeps. Two watching services record what the defaults held when they were called, which lets a
 * test check the order of a write and the act after it. Since the installed platform is global,
 * Rigs are used one after another.
 */
#include "FakePlatform.h"
#include "WorkspaceNotificationRows.h"

#include "App/AppDelegate.h"
#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarHider.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"
#include "SelfTest/Dumps.h"

#include <QTest>

using platform::DefaultsValue;
using platform::Rect;

namespace {

const qint32 ownPid = 4242; // the fake process's pid

// Sees what the defaults hold at the moment the status item is made, and can
// make the program's own tray item appear then, as a real panel would.
class WatchingStatusBar : public FakeStatusBar {
public:
    // Keeps a reference, so the defaults must outlive this object; Rig sees to that by declaring
    // its fake first.
    explicit WatchingStatusBar(FakeDefaults &defaults)
        : m_defaults(defaults)
    { }

    // Two levels of optional tell two cases apart: the outer one is empty while no item has been
    // made, the inner one is empty when an item was made but the key was absent.
    std::optional<std::optional<DefaultsValue>> positionWhenItemMade;
    std::function<void()> onItemMade;

    platform::StatusItemRef statusItem(double length) override
    {
        // Read before the base class makes the item, so a position written only afterwards would
        // show up here as an absent key.
        positionWhenItemMade = m_defaults.object(AppDelegate::preferredPositionKey);
        // Runs before the new item is returned, so whatever the hook adds is already in place when
        // the delegate goes on.
        if (onItemMade)
            onItemMade();
        return FakeStatusBar::statusItem(length);
    }

private:
    FakeDefaults &m_defaults;
};

// Sees what the defaults hold at the moment the prompt is requested.
class WatchingAccessibility : public FakeAccessibility {
public:
    explicit WatchingAccessibility(FakeDefaults &defaults)
        : m_defaults(defaults)
    { }

    // One entry per request, in order, so its length also tells how often the prompt was asked
    // for.
    QList<bool> flagAtEachRequest;

    void requestTrust() override
    {
        // The flag is read before the request is passed on; a delegate that asked first and stored
        // afterwards would leave false here.
        flagAtEachRequest.append(m_defaults.boolForKey(AppDelegate::didRequestAccessibilityKey));
        FakeAccessibility::requestTrust();
    }

private:
    FakeDefaults &m_defaults;
};

// The fake platform with the two watching services in place.
struct Rig {
    // Declared first because the two watching services and the platform below take references into
    // it; members are built in this order and destroyed in reverse.
    FakePlatform fake;
    WatchingStatusBar statusBar{fake.defaults};
    WatchingAccessibility accessibility{fake.defaults};
    // The watching services stand where the fake's own would be. Tests must therefore set up and
    // inspect rig.accessibility and rig.statusBar; the remaining services are reached through
    // rig.fake.
    platform::Platform platform{fake.workspace, accessibility, fake.defaults, fake.images, fake.windows, statusBar,
        fake.login, fake.log, fake.process, fake.mainQueue, fake.files, fake.application};
    // Parent of the views the factory makes. It owns them, and its child count tells how many were
    // built.
    QObject views;
    QList<QObject *> viewModels; // the three models each root view was built over

    Rig() { platform::install(&platform); }
    // The body of a destructor runs before the members go, so the fake's own platform is installed
    // by the time the delegate is destroyed, and no pointer to this Rig's platform member stays
    // installed.
    ~Rig() { platform::install(&fake.platform()); }

    AppDelegate::RootViewFactory factory(bool makesView = true)
    {
        // The lambda captures this Rig by pointer, so it must not be called after the Rig is gone.
        // Recording the models on each call also shows whether the factory has run at all:
        // viewModels stays empty until then.
        return [this, makesView](AppListModel &apps, MenuBarItemManager &items, MenuBarHider &hider) -> QObject * {
            viewModels = {&apps, &items, &hider};
            return makesView ? new QObject(&views) : nullptr;
        };
    }

    // Puts the flags behind a program path, as a real argument list has them, then builds the
    // delegate and runs its start. Anything the start should find, such as stored defaults or
    // running applications, has to be set before this call.
    void launch(const QStringList &flags, bool makesView = true)
    {
        fake.process.args = QStringList{QStringLiteral("/usr/bin/lumarch")} + flags;
        delegate = std::make_unique<AppDelegate>(factory(makesView));
        delegate->applicationDidFinishLaunching();
    }

    // Declared last and so destroyed first, while the fakes and the views it may refer to still
    // exist.
    std::unique_ptr<AppDelegate> delegate;
};

// What a start did, told from what can be seen of it afterwards.
QString observedMode(Rig &rig)
{
    // Works by elimination: first the modes that make no status item, then a start that has
    // already exited, then the timed modes by their due times and the file they write. It advances
    // the clock, so it can be asked only once per start.
    auto &fake = rig.fake;
    // Self-test and item dump finish without a status item, so only the beginning of their output
    // tells them apart.
    if (rig.statusBar.items.isEmpty()) {
        if (fake.process.standardOutput.startsWith(QLatin1String("PASS: clamp caps at total\n")))
            return QStringLiteral("self-test");
        if (fake.process.standardOutput.startsWith(QLatin1String("bundle=")))
            return QStringLiteral("dump-items");
        return QStringLiteral("nothing");
    }
    // Checked before the clock moves, because the timed modes also exit, but only once their time
    // has come.
    if (fake.process.exitStatus)
        return QStringLiteral("ended at once");
    // Taken before advancing, which runs the pending work. The prompt count is taken here too, so
    // it covers the launch alone.
    const QList<double> due = fake.mainQueue.pendingDueTimes();
    const int prompts = rig.accessibility.requestTrustCount;
    // Ten seconds lie well past the latest due time expected below, 3.5, so every expected dump
    // has been written by then.
    fake.mainQueue.advance(10);
    const QString dumped = fake.files.writtenPaths.value(0);
    // No timer and no file means an ordinary start. Since the tests run it without permission,
    // exactly one prompt belongs to it.
    if (due.isEmpty() && dumped.isEmpty())
        return prompts == 1 ? QStringLiteral("interactive") : QStringLiteral("interactive without prompt");
    // A timed mode must not prompt. If one did, the prefix would make the result differ from the
    // plain mode name in the table.
    const QString prefix = prompts ? QStringLiteral("prompted, ") : QString();
    // This mode has two timers: the press at 2.0 and the dump at 3.5. The size check makes sure
    // that only one file was written.
    if (due == QList<double>{2.0, 3.5} && dumped == windowDumpPath && fake.files.writtenPaths.size() == 1)
        return prefix + QStringLiteral("diag-press");
    // This mode and the hiding one are both due at 3.0, so the path of the dump has to decide
    // between them.
    if (due == QList<double>{3.0} && dumped == windowDumpPath)
        return prefix + QStringLiteral("diag-cover");
    if (due == QList<double>{2.5} && dumped == itemDumpPath)
        return prefix + QStringLiteral("diag");
    if (due == QList<double>{3.0} && dumped == itemDumpPath)
        return prefix + QStringLiteral("diag-hide");
    return QStringLiteral("unknown");
}

} // namespace

// Qt Test calls each private slot as a test. A slot with a partner ending in _data runs once for
// every row that partner adds, and the rows here each start from a new Rig.
class AppDelegateTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void flagPrecedence_data();
    void flagPrecedence();
    void singleInstance_data();
    void singleInstance();
    void promptOnce_data();
    void promptOnce();
    void promptAtMostOncePerAccount();
    void timedModes_data();
    void timedModes();
    void diagPressPressesTheFirstWireGuardItemOnly();
    void diagPressWithoutMatch();
    void diagHideTurnsTheSwitchOn_data();
    void diagHideTurnsTheSwitchOn();
    void ownItemStaysUncovered();
    void termination();
    void setupStatusItem();
    void preferredPositionIsNeverOverwritten_data();
    void preferredPositionIsNeverOverwritten();
    void itemWithoutButtonOrSymbol();
    void togglePopover_data();
    void togglePopover();
};

void AppDelegateTest::flagPrecedence_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("mode");

    // Takes the mode as a plain literal and converts it, so that the rows stay short and the
    // column keeps its QString type.
    const auto row = [](const char *name, QStringList flags, const char *mode) {
        QTest::newRow(name) << flags << QString::fromLatin1(mode);
    };
    row("no flag", {}, "interactive");
    row("--self-test", {"--self-test"}, "self-test");
    // The losing flag comes first in the list here and in the other precedence rows but one, so a
    // parser that took the first flag it met would fail. The winner is set by rank, not by
    // position.
    row("--self-test beats --dump-items", {"--dump-items", "--self-test"}, "self-test");
    row("--dump-items", {"--dump-items"}, "dump-items");
    row("--dump-items beats the timed modes", {"--diag-press", "--dump-items"}, "dump-items");
    row("--diag-press", {"--diag-press"}, "diag-press");
    row("--diag-press beats --diag", {"--diag", "--diag-press"}, "diag-press");
    row("--diag-press beats --diag-cover", {"--diag-cover", "--diag-press"}, "diag-press");
    row("--diag-cover alone is not --diag", {"--diag-cover"}, "diag-cover");
    row("--diag-cover beats --diag", {"--diag", "--diag-cover"}, "diag-cover");
    row("--diag", {"--diag"}, "diag");
    row("--diag beats --diag-hide", {"--diag-hide", "--diag"}, "diag");
    row("--diag-hide", {"--diag-hide"}, "diag-hide");
    // Flags have to match a whole argument exactly. With a value attached, in other letter case or
    // cut short, an argument counts as unknown and the start is interactive.
    row("--diag=1 is no flag", {"--diag=1"}, "interactive");
    row("--self-test=1 is no flag", {"--self-test=1"}, "interactive");
    row("flags are case-sensitive", {"--DIAG", "--Self-Test"}, "interactive");
    row("a prefix is no flag", {"--diag-", "--dump"}, "interactive");
    row("unknown arguments are ignored", {"--verbose", "--diag-hide"}, "diag-hide");
}

void AppDelegateTest::flagPrecedence()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, mode);

    Rig rig;
    // Without permission an interactive start has to prompt, which gives observedMode() one more
    // sign to tell the modes by.
    rig.accessibility.trusted = false;
    rig.launch(flags);
    QCOMPARE(observedMode(rig), mode);
}

void AppDelegateTest::singleInstance_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QList<qint32>>("ended");

    // Only 100 and 300 carry the program's exact identifier and a foreign pid. The own pid is
    // spared, as are 200 with a longer identifier and 400 with none, although its name is alike.
    QTest::newRow("interactive") << QStringList() << QList<qint32>{100, 300};
    QTest::newRow("timed") << QStringList{QStringLiteral("--diag")} << QList<qint32>{100, 300};
    QTest::newRow("self-test leaves them") << QStringList{QStringLiteral("--self-test")} << QList<qint32>();
    QTest::newRow("item dump leaves them") << QStringList{QStringLiteral("--dump-items")} << QList<qint32>();
}

void AppDelegateTest::singleInstance()
{
    QFETCH(QStringList, flags);
    QFETCH(QList<qint32>, ended);

    Rig rig;
    auto &ws = rig.fake.workspace;
    // Run outside the installed copy, the program reports no identifier of its
    // own; the rule goes by the constant all the same.
    rig.fake.process.bundleId = std::nullopt;
    const QList<FakeApplicationPtr> apps{
        ws.add(100, QStringLiteral("Lumarch"), QStringLiteral("org.lumarch.Lumarch")),
        ws.add(ownPid, QStringLiteral("Lumarch"), QStringLiteral("org.lumarch.Lumarch")),
        ws.add(200, QStringLiteral("Other"), QStringLiteral("org.lumarch.Lumarch.Helper")),
        ws.add(300, QStringLiteral("Lumarch"), QStringLiteral("org.lumarch.Lumarch")),
        ws.add(400, QStringLiteral("lumarch"), std::nullopt),
    };
    apps[0]->actionResult = false; // one that does not end is left; the launch goes on

    rig.launch(flags);

    QList<qint32> forced;
    for (const auto &app : apps) {
        // At most once per application; the pid is printed on failure to show which one was ended
        // twice.
        QVERIFY2(app->count(QStringLiteral("forceTerminate")) <= 1, qPrintable(QString::number(app->pid)));
        if (app->count(QStringLiteral("forceTerminate")))
            forced.append(app->pid);
        // The polite request must not be used at all, not even before the forced one or on an
        // application that refuses to end.
        QCOMPARE(app->count(QStringLiteral("terminate")), 0);
    }
    QCOMPARE(forced, ended);
    // A status item proves that the start went on after pid 100 refused. The two modes that end
    // nothing make no item, so they are left out of this check.
    if (!ended.isEmpty())
        QCOMPARE(rig.statusBar.items.size(), 1);
}

void AppDelegateTest::promptOnce_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<std::optional<DefaultsValue>>("stored");
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<int>("requests");
    QTest::addColumn<std::optional<DefaultsValue>>("storedAfter");

    using V = std::optional<DefaultsValue>;
    // An empty optional stands for a key that is absent, which differs from a stored false: the
    // granted rows expect each to stay just as it was.
    const V none;
    const V yes = DefaultsValue(true);
    const V no = DefaultsValue(false);
    const V text = DefaultsValue(QStringLiteral("true"));

    QTest::newRow("first start without permission") << false << none << QStringList() << 1 << yes;
    QTest::newRow("already asked") << false << yes << QStringList() << 0 << yes;
    QTest::newRow("stored false") << false << no << QStringList() << 1 << yes;
    // The text "true" does not count as having asked, so the prompt comes and a real boolean
    // replaces the text.
    QTest::newRow("stored text is no boolean") << false << text << QStringList() << 1 << yes;
    QTest::newRow("granted: key never made") << true << none << QStringList() << 0 << none;
    QTest::newRow("granted: key left as it is") << true << no << QStringList() << 0 << no;
    QTest::newRow("timed mode asks nothing")
        << false << none << QStringList{QStringLiteral("--diag-cover")} << 0 << none;
    QTest::newRow("switch mode asks nothing")
        << false << none << QStringList{QStringLiteral("--diag-hide")} << 0 << none;
}

void AppDelegateTest::promptOnce()
{
    QFETCH(bool, trusted);
    QFETCH(std::optional<DefaultsValue>, stored);
    QFETCH(QStringList, flags);
    QFETCH(int, requests);
    QFETCH(std::optional<DefaultsValue>, storedAfter);

    Rig rig;
    rig.accessibility.trusted = trusted;
    if (stored)
        rig.fake.defaults.values.insert(AppDelegate::didRequestAccessibilityKey, *stored);

    rig.launch(flags);
    // Moves past every delay the modes use, so a prompt that was merely postponed would be counted
    // too.
    rig.fake.mainQueue.advance(10);

    QCOMPARE(rig.accessibility.requestTrustCount, requests);
    QCOMPARE(rig.fake.defaults.object(AppDelegate::didRequestAccessibilityKey), storedAfter);
    // Written before asking, and written only to be set.
    QCOMPARE(rig.accessibility.flagAtEachRequest, QList<bool>(requests, true));
    int flagWrites = 0;
    // The comparison adds 0 or 1. Together with the check below this means one write for each
    // request and none otherwise, even where the value would not change.
    for (const auto &write : rig.fake.defaults.writes)
        flagWrites += write.first == AppDelegate::didRequestAccessibilityKey;
    QCOMPARE(flagWrites, requests);
}

void AppDelegateTest::promptAtMostOncePerAccount()
{
    // Plays the part of the stored settings of one user, carried from one start to the next while
    // everything else is new.
    QHash<QString, DefaultsValue> account;
    int requests = 0;
    for (int start = 0; start < 3; ++start) {
        Rig rig;
        rig.accessibility.trusted = false;
        // Has to be in place before launch(), which decides about the prompt from it.
        rig.fake.defaults.values = account;
        rig.launch({});
        requests += rig.accessibility.requestTrustCount;
        // Copied out before the Rig ends with this pass. The first start stores the flag, so the
        // three passes add 1, 0 and 0 requests.
        account = rig.fake.defaults.values;
    }
    QCOMPARE(requests, 1);
}

void AppDelegateTest::timedModes_data()
{
    QTest::addColumn<QString>("flag");
    QTest::addColumn<double>("dumpAt");
    QTest::addColumn<QString>("dumpPath");
    QTest::addColumn<bool>("printed");

    QTest::newRow("--diag-press") << QStringLiteral("--diag-press") << 3.5 << windowDumpPath << false;
    QTest::newRow("--diag-cover") << QStringLiteral("--diag-cover") << 3.0 << windowDumpPath << false;
    QTest::newRow("--diag") << QStringLiteral("--diag") << 2.5 << itemDumpPath << true;
    QTest::newRow("--diag-hide") << QStringLiteral("--diag-hide") << 3.0 << itemDumpPath << true;
}

void AppDelegateTest::timedModes()
{
    QFETCH(QString, flag);
    QFETCH(double, dumpAt);
    QFETCH(QString, dumpPath);
    QFETCH(bool, printed);

    Rig rig;
    auto &fake = rig.fake;
    // The program is listed as running but has no bar items yet; these appear through the hook
    // below, when the status item is made.
    fake.workspace.add(ownPid, QStringLiteral("Lumarch"));
    rig.statusBar.onItemMade = [&] {
        fake.workspace.add(50, QStringLiteral("WireGuard"));
        rig.accessibility.setBar(50, {FakeAccessibility::makeItem(QStringLiteral("WireGuard"), Rect(900, 0, 20, 20))});
        rig.accessibility.setBar(
            ownPid, {FakeAccessibility::makeItem(QStringLiteral("Lumarch"), Rect(950, 0, 20, 20))});
    };
    rig.launch({flag});

    // Stops just short of the due time, for example at 3.49 for a dump at 3.5, to prove that
    // nothing is written or ended early.
    fake.mainQueue.advance(dumpAt - 0.01);
    QVERIFY(fake.files.writtenPaths.isEmpty());
    QVERIFY(!fake.process.exitStatus);

    fake.mainQueue.advance(0.01);
    QCOMPARE(fake.files.writtenPaths, QStringList{dumpPath});
    QCOMPARE(fake.process.exitCount, 1);
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
    // Nothing may be left waiting after the exit, such as a second dump or a repeating timer.
    QCOMPARE(fake.mainQueue.pendingCount(), 0);
    if (printed) {
        // Run after the status item exists, the item dump lists it as the program's own.
        QVERIFY(fake.process.standardOutput.contains(
            QLatin1String("\nown-status-items=1\nOWN Lumarch | Lumarch | id=4242-0 | pos=950,0\n")));
    } else {
        QVERIFY(fake.process.standardOutput.isEmpty());
    }
}

void AppDelegateTest::diagPressPressesTheFirstWireGuardItemOnly()
{
    Rig rig;
    auto &fake = rig.fake;
    auto &ax = rig.accessibility;
    // Enumeration order is by application name: "Beta%s Tunnel%n" comes before "wg-tray".
    fake.workspace.add(60, QStringLiteral("wg-tray"));
    // The percent signs would be taken as conversions if the name were used as a format string.
    // The log line checked below must show them unchanged.
    fake.workspace.add(61, QStringLiteral("Beta%s Tunnel%n"));
    fake.workspace.add(62, QStringLiteral("Alpha"));
    // Comes first in the enumeration but must be passed over, because the space breaks the word
    // that is looked for.
    auto alpha = FakeAccessibility::makeItem(QStringLiteral("Wire Guard"));
    // Would match as well, but belongs to the application enumerated last, so it must stay
    // unpressed.
    auto second = FakeAccessibility::makeItem(QStringLiteral("wireguard: down"));
    // The title alone says nothing of WireGuard; the match comes from the third argument, and its
    // capitals show that letter case does not matter.
    auto first = FakeAccessibility::makeItem(QStringLiteral("VPN"), std::nullopt, QStringLiteral("WIREGUARD up"));
    ax.setBar(62, {alpha});
    ax.setBar(60, {second});
    // The item to press stands second in its bar, so the search has to go through all items of an
    // application and not just look at the first.
    ax.setBar(61, {FakeAccessibility::makeItem(QStringLiteral("Other")), first});

    rig.launch({QStringLiteral("--diag-press")});

    // Just before the press is due at 2.0, neither the press nor its log line may have happened.
    fake.mainQueue.advance(1.99);
    QVERIFY(ax.performed.isEmpty());
    QVERIFY(fake.log.lines.isEmpty());

    fake.mainQueue.advance(0.01);
    QCOMPARE(ax.performed.size(), 1);
    QCOMPARE(ax.performed.first().element, platform::ElementRef(first));
    QCOMPARE(ax.performed.first().action, QStringLiteral("AXPress"));
    QCOMPARE(fake.log.lines, QStringList{QStringLiteral("diag-press: pressing Beta%s Tunnel%n")});
    // The press alone writes no file; the dump follows 1.5 seconds later, at 3.5 in all.
    QVERIFY(fake.files.writtenPaths.isEmpty());

    fake.mainQueue.advance(1.5);
    QCOMPARE(ax.performed.size(), 1);
    QCOMPARE(fake.log.lines.size(), 1);
    QCOMPARE(fake.files.writtenPaths, QStringList{windowDumpPath});
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
}

void AppDelegateTest::diagPressWithoutMatch()
{
    Rig rig;
    auto &fake = rig.fake;
    fake.workspace.add(60, QStringLiteral("Tunnel"));
    // "Wire" is only a part of the word and so no match, which leaves this start with nothing to
    // press. The dump and the exit with status 0 must come all the same.
    rig.accessibility.setBar(60, {FakeAccessibility::makeItem(QStringLiteral("Wire"))});
    // The program's own item is never pressed, whatever its title.
    fake.workspace.add(ownPid, QStringLiteral("wireguard"));
    rig.accessibility.setBar(ownPid, {FakeAccessibility::makeItem(QStringLiteral("wireguard"))});

    rig.launch({QStringLiteral("--diag-press")});
    fake.mainQueue.advance(3.5);

    QVERIFY(rig.accessibility.performed.isEmpty());
    QVERIFY(fake.log.lines.isEmpty());
    QCOMPARE(fake.files.writtenPaths, QStringList{windowDumpPath});
    QCOMPARE(fake.process.exitStatus, std::optional<int>(0));
}

void AppDelegateTest::diagHideTurnsTheSwitchOn_data()
{
    QTest::addColumn<std::optional<DefaultsValue>>("stored");
    QTest::addColumn<int>("switchWrites");

    // Only a stored false calls for a write. Where the switch is on already, or absent and so on
    // by default, the defaults must stay untouched.
    QTest::newRow("off: turned on and stored") << std::optional<DefaultsValue>(false) << 1;
    QTest::newRow("already on") << std::optional<DefaultsValue>(true) << 0;
    QTest::newRow("absent means on") << std::optional<DefaultsValue>() << 0;
}

void AppDelegateTest::diagHideTurnsTheSwitchOn()
{
    QFETCH(std::optional<DefaultsValue>, stored);
    QFETCH(int, switchWrites);

    Rig rig;
    if (stored)
        rig.fake.defaults.values.insert(MenuBarHider::defaultsKey, *stored);

    rig.launch({QStringLiteral("--diag-hide")});

    // At once, before the dump.
    QVERIFY(!rig.fake.process.exitStatus);
    QVERIFY(MenuBarHider::shared().enabled());
    QVERIFY(MenuBarHider::shared().isHiding());
    int writes = 0;
    // Looks at each write and not just at the final value, so a switch that was set to false for a
    // moment would be noticed.
    for (const auto &write : rig.fake.defaults.writes) {
        if (write.first == MenuBarHider::defaultsKey) {
            ++writes;
            QCOMPARE(write.second, DefaultsValue(true));
        }
    }
    QCOMPARE(writes, switchWrites);
}

void AppDelegateTest::ownItemStaysUncovered()
{
    Rig rig;
    auto &fake = rig.fake;
    fake.workspace.add(ownPid, QStringLiteral("Lumarch"));
    fake.workspace.add(70, QStringLiteral("Sync"));
    // Spans 100 to 180, with the program's own item due to appear inside it at 130 to 140.
    rig.accessibility.setBar(70, {FakeAccessibility::makeItem(QStringLiteral("Sync"), Rect(100, 0, 80, 24))});
    // The panel shows the program's own icon only once the status item exists.
    rig.statusBar.onItemMade = [&] {
        rig.accessibility.setBar(
            ownPid, {FakeAccessibility::makeItem(QStringLiteral("Lumarch"), Rect(130, 0, 10, 24))});
    };

    rig.launch({});

    QList<Rect> covers;
    for (const auto &settings : fake.windows.onScreenSettings())
        covers.append(settings.contentRect);
    // The own item cuts the cover in two: 100 to 130 is 30 wide, 140 to 180 is 40 wide. Heights
    // count from the bottom of a 1080 high screen, hence 1080 - 24.
    QCOMPARE(covers, (QList<Rect>{Rect(100, 1080 - 24, 30, 24), Rect(140, 1080 - 24, 40, 24)}));
    // Both models observe every notification.
    QCOMPARE(fake.workspace.observers.size(), 2 * allWorkspaceNotifications().size());
}

void AppDelegateTest::termination()
{
    Rig rig;
    auto &fake = rig.fake;
    fake.workspace.add(70, QStringLiteral("Sync"));
    // The items are 180 apart, too far to share a cover, which is why two windows are expected
    // below.
    rig.accessibility.setBar(70,
        {FakeAccessibility::makeItem(QStringLiteral("Sync"), Rect(100, 0, 20, 24)),
            FakeAccessibility::makeItem(QStringLiteral("Notes"), Rect(300, 0, 20, 24))});
    rig.launch({});
    QVERIFY(MenuBarHider::shared().isHiding());
    QCOMPARE(fake.windows.alive().size(), 2);
    // Remembered so that the end can be shown to write nothing: storing the switch as off on the
    // way out would keep the hiding off at the next start.
    const auto writesBefore = fake.defaults.writes.size();

    int hidingNotices = 0;
    connect(&MenuBarHider::shared(), &MenuBarHider::isHidingChanged, this, [&] { ++hidingNotices; });
    rig.delegate->applicationWillTerminate();

    QVERIFY(!MenuBarHider::shared().isHiding());
    // Exactly one notice, so the state changes once and does not flicker while the covers are
    // taken down.
    QCOMPARE(hidingNotices, 1);
    QVERIFY(fake.windows.alive().isEmpty());
    QVERIFY(fake.windows.onScreenSettings().isEmpty());
    // The stored switch keeps its value for the next start.
    QVERIFY(MenuBarHider::shared().enabled());
    QCOMPARE(fake.defaults.writes.size(), writesBefore);
}

void AppDelegateTest::setupStatusItem()
{
    Rig rig;
    rig.launch({});

    // Written before the item was made.
    QCOMPARE(rig.statusBar.positionWhenItemMade, std::optional<std::optional<DefaultsValue>>(DefaultsValue(100.0)));
    QCOMPARE(rig.fake.defaults.object(AppDelegate::preferredPositionKey), std::optional<DefaultsValue>(100.0));

    QCOMPARE(rig.statusBar.items.size(), 1);
    const auto item = rig.statusBar.lastItem();
    QCOMPARE(item->length, -1.0);
    QCOMPARE(item->autosaveName, QStringLiteral("Lumarch"));
    QVERIFY(item->image);
    QCOMPARE(item->image->name, QStringLiteral("line.3.horizontal"));
    QVERIFY(item->image->isTemplate);
    QCOMPARE(rig.fake.images.symbolRequests.size(), 1);
    QCOMPARE(rig.fake.images.symbolRequests.first().accessibilityDescription, QStringLiteral("Lumarch"));
    QCOMPARE(item->accessibilityLabel, QStringLiteral("Lumarch"));
    QVERIFY(item->action);
    QCOMPARE(rig.delegate->statusItem(), platform::StatusItemRef(item));

    QCOMPARE(rig.statusBar.popovers.size(), 1);
    const auto popover = rig.statusBar.lastPopover();
    QCOMPARE(popover->behavior, std::optional<platform::PopoverBehavior>(platform::PopoverBehavior::Transient));
    QCOMPARE(popover->animates, std::optional<bool>(false));
    QCOMPARE(rig.delegate->popover(), platform::PopoverRef(popover));
    QVERIFY(!popover->shown);
    // The views are built when the popover first opens, once, over the three models.
    QVERIFY(!popover->contentView);
    // An empty list means that the factory has not been called, so launching alone builds no view.
    QVERIFY(rig.viewModels.isEmpty());
    item->click();
    QVERIFY(popover->shown);
    QVERIFY(popover->contentView);
    // The view still belongs to the Rig's parent object, so showing it in the popover has not
    // moved its ownership.
    QCOMPARE(popover->contentView->parent(), &rig.views);
    QCOMPARE(rig.viewModels,
        (QList<QObject *>{&AppListModel::shared(), &MenuBarItemManager::shared(), &MenuBarHider::shared()}));
    QObject *view = popover->contentView;
    // This click closes the popover and the next opens it again. The same pointer and a single
    // child afterwards show that the view was kept and not rebuilt.
    item->click();
    item->click();
    QCOMPARE(popover->contentView.data(), view);
    QCOMPARE(rig.views.children().size(), 1);
}

void AppDelegateTest::preferredPositionIsNeverOverwritten_data()
{
    QTest::addColumn<DefaultsValue>("stored");

    // What counts is that a value exists, whatever its type. Even a text or false, which are no
    // usable positions, must stay as stored.
    QTest::newRow("moved by the user") << DefaultsValue(412.5);
    QTest::newRow("a text") << DefaultsValue(QStringLiteral("left"));
    QTest::newRow("a boolean") << DefaultsValue(false);
}

void AppDelegateTest::preferredPositionIsNeverOverwritten()
{
    QFETCH(DefaultsValue, stored);

    Rig rig;
    rig.fake.defaults.values.insert(AppDelegate::preferredPositionKey, stored);
    rig.launch({});

    QCOMPARE(rig.fake.defaults.object(AppDelegate::preferredPositionKey), std::optional<DefaultsValue>(stored));
    // Checking the writes as well catches a start that overwrites the key and then puts the old
    // value back.
    for (const auto &write : rig.fake.defaults.writes)
        QVERIFY(write.first != AppDelegate::preferredPositionKey);
}

void AppDelegateTest::itemWithoutButtonOrSymbol()
{
    {
        // The inner scopes end the first Rig before the second is built, so its platform is no
        // longer installed when the next start begins.
        Rig rig;
        rig.statusBar.itemsHaveButton = false;
        rig.launch({});
        const auto item = rig.statusBar.lastItem();
        QCOMPARE(item->autosaveName, QStringLiteral("Lumarch"));
        // Tells "no image was ever set" from "an empty image was set", which is what the second
        // half of this test expects.
        QVERIFY(!item->imageSet);
        QVERIFY(!item->action);
        QVERIFY(item->accessibilityLabel.isEmpty());
        // Called directly because an item without a button has no action to click. With nothing to
        // attach to, it must not build the view, show the popover or activate the application.
        rig.delegate->togglePopover();
        QVERIFY(!rig.statusBar.lastPopover()->contentView);
        QVERIFY(rig.statusBar.lastPopover()->showCalls.isEmpty());
        QCOMPARE(rig.fake.application.activateCount, 0);
    }
    {
        Rig rig;
        // With the symbol unknown the image comes out empty, yet the item must still get its
        // action and its label, or it could not be used.
        rig.fake.images.knownSymbols.remove(QStringLiteral("line.3.horizontal"));
        rig.launch({});
        const auto item = rig.statusBar.lastItem();
        QVERIFY(item->imageSet);
        QVERIFY(!item->image);
        QVERIFY(item->action);
        QCOMPARE(item->accessibilityLabel, QStringLiteral("Lumarch"));
    }
}

void AppDelegateTest::togglePopover_data()
{
    QTest::addColumn<bool>("hasContent");
    QTest::newRow("with its view") << true;
    QTest::newRow("without a view") << false;
}

void AppDelegateTest::togglePopover()
{
    QFETCH(bool, hasContent);

    Rig rig;
    // Passing false makes the factory return null, as a start without a root view would.
    rig.launch({}, hasContent);
    const auto item = rig.statusBar.lastItem();
    const auto popover = rig.statusBar.lastPopover();
    QVERIFY(!popover->hasContentView());

    item->click();
    QCOMPARE(popover->hasContentView(), hasContent);
    // The popover opens in both rows; only making its window the key window depends on there being
    // a view.
    QVERIFY(popover->shown);
    QCOMPARE(rig.fake.application.activateCount, 1);
    QCOMPARE(popover->showCalls.size(), 1);
    QCOMPARE(popover->showCalls.first().relativeTo, platform::StatusItemRef(item));
    QCOMPARE(popover->showCalls.first().edge, platform::RectEdge::MinY);
    QCOMPARE(popover->makeKeyWindowCount, hasContent ? 1 : 0);
    QCOMPARE(popover->closeCount, 0);

    // Closing neither shows the popover again nor activates the application, so those counts stay
    // at 1.
    item->click();
    QVERIFY(!popover->shown);
    QCOMPARE(popover->closeCount, 1);
    QCOMPARE(popover->showCalls.size(), 1);
    QCOMPARE(rig.fake.application.activateCount, 1);

    // A click after the delegate has gone does nothing.
    rig.delegate.reset();
    // The popover is closed at this point, so a click that still reached a delegate would show it
    // and raise the count to 2. The test's own handles keep the item and the popover usable.
    item->click();
    QCOMPARE(popover->showCalls.size(), 1);
}

QTEST_GUILESS_MAIN(AppDelegateTest)
#include "tst_appdelegate.moc"
