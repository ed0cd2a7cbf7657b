/*
 * Drives the running-application list model against a fake desktop. Each test function and data
 * row starts on a new fake platform, puts applications in its workspace, then calls refresh,
 * start, toggle or show-more on the shared model and reads the lists, counts and signals back.
 * Notifications take a longer path: the fake workspace posts one, the model queues a task on the
 * fake main queue, and the refresh happens when the test runs that queue. Sorting, equality and
 * count arithmetic are checked directly, without the shared model. Tests that expect starting
 * values need a model untouched by earlier rows.
 */
#include "FakePlatform.h"
#include "WorkspaceNotificationRows.h"

#include "AppListModel/AppListModel.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using platform::ActivationPolicy;
using platform::WorkspaceNotification;
using OptText = std::optional<QString>;
using Ids = QList<qint32>;

// Data columns are stored by meta-type, so addColumn and QFETCH need these types known to it. The
// macro specialises a Qt template and therefore has to stand at global scope, before the anonymous
// namespace opens.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(platform::ActivationPolicy)

namespace {
platform::Image namedImage(const QString &name)
{
    platform::Image image;
    image.name = name;
    return image;
}

// Keeps the list order, so one comparison against the expected ids checks both which applications
// are present and how they are sorted.
Ids idsOf(const QList<RunningApp> &apps)
{
    Ids ids;
    for (const auto &app : apps)
        ids.append(app.id);
    return ids;
}

// Leaves bundle id, icon and both flags at their defaults. Such a bare record still equals a model
// entry that has an icon or bundle id, because equality ignores those two fields.
RunningApp record(qint32 id, const QString &name)
{
    RunningApp app;
    app.id = id;
    app.name = name;
    return app;
}

// Every notice of the model, with the value the field held when it came.
class NoticeLog : public QObject {
public:
    // The model lives on the test's thread, so each lambda runs inside the emit and reads the
    // value as it stands at that moment. A signal sent before its field was updated would
    // therefore log the old number. Passing this as context drops the connections when the log
    // goes out of scope, even if the model lives on.
    explicit NoticeLog(AppListModel &model)
    {
        connect(&model, &AppListModel::regularAppsChanged, this,
            [this, &model] { notices.append(QStringLiteral("regular=%1").arg(model.regularApps().size())); });
        connect(&model, &AppListModel::backgroundAppsChanged, this,
            [this, &model] { notices.append(QStringLiteral("background=%1").arg(model.backgroundApps().size())); });
        connect(&model, &AppListModel::backgroundExpandedChanged, this, [this, &model] {
            notices.append(QStringLiteral("expanded=%1").arg(model.backgroundExpanded() ? "true" : "false"));
        });
        connect(&model, &AppListModel::backgroundVisibleCountChanged, this,
            [this, &model] { notices.append(QStringLiteral("visible=%1").arg(model.backgroundVisibleCount())); });
    }
    QStringList notices;
};
} // namespace

class AppListModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of a data-driven one,
    // so rows don't inherit applications, observers or queued tasks from the fake of the row
    // before.
    void init() { m_fake = std::make_unique<FakePlatform>(); }
    void cleanup()
    {
        m_fake.reset();
        // The default locale belongs to the whole process. Without this reset, a Swedish row of
        // sorted() would decide the order of names in the tests after it.
        QLocale::setDefault(QLocale::c());
    }

    // Obtaining the model has no effect on the desktop: it reads no applications and registers no
    // observers until refresh() or start() is called. The visible count begins at a full page of 5
    // even though there is nothing to show; the first refresh brings it down.
    void initialState()
    {
        auto &model = AppListModel::shared();
        QVERIFY(model.regularApps().isEmpty());
        QVERIFY(model.backgroundApps().isEmpty());
        QCOMPARE(model.backgroundExpanded(), false);
        QCOMPARE(model.backgroundVisibleCount(), 5);
        QCOMPARE(m_fake->workspace.runningApplicationsCalls, 0);
        QVERIFY(m_fake->workspace.observers.isEmpty());
    }

    // A missing name falls back to the bundle id and then to the word Unknown; a missing icon
    // falls back to the generic one and then to an empty image.
    void recordFallbacks_data()
    {
        QTest::addColumn<OptText>("name");
        QTest::addColumn<OptText>("bundleId");
        QTest::addColumn<OptText>("icon");
        QTest::addColumn<bool>("genericIcon");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedIcon"); // empty: the empty image

        const QString generic = FakeImages::genericIconName;
        QTest::newRow("everything") << OptText("Mail") << OptText("org.example.Mail") << OptText("mail") << true
                                    << "Mail"
                                    << "mail";
        QTest::newRow("no name: bundle id")
            << OptText() << OptText("org.example.Mail") << OptText("mail") << true << "org.example.Mail"
            << "mail";
        QTest::newRow("neither: Unknown") << OptText() << OptText() << OptText("mail") << true << "Unknown"
                                          << "mail";
        // The fallback depends on the name being absent, not on it being blank: an optional
        // holding an empty string counts as a name, although a bundle id is available here.
        QTest::newRow("empty name stays") << OptText("") << OptText("org.example.Mail") << OptText("mail") << true << ""
                                          << "mail";
        QTest::newRow("no icon: generic") << OptText("Mail") << OptText() << OptText() << true << "Mail" << generic;
        QTest::newRow("no icon, no generic: empty")
            << OptText("Mail") << OptText() << OptText() << false << "Mail" << QString();
    }
    void recordFallbacks()
    {
        QFETCH(OptText, name);
        QFETCH(OptText, bundleId);
        QFETCH(OptText, icon);
        QFETCH(bool, genericIcon);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedIcon);

        auto app = m_fake->workspace.add(31, name, bundleId);
        if (icon)
            app->iconImage = namedImage(*icon);
        // Hidden is set while active keeps its default, so the two flags differ and the checks
        // below would notice if they were swapped.
        app->hidden = true;
        m_fake->images.hasGenericIcon = genericIcon;

        auto &model = AppListModel::shared();
        model.refresh();
        QCOMPARE(model.regularApps().size(), 1);
        const RunningApp &r = model.regularApps().first();
        QCOMPARE(r.id, 31);
        QCOMPARE(r.name, expectedName);
        // The id is passed on as the workspace gave it. In the row with neither name nor id the
        // name becomes Unknown, but the bundle id stays empty.
        QCOMPARE(r.bundleID, bundleId);
        QCOMPARE(r.icon.name, expectedIcon);
        QCOMPARE(r.icon.isEmpty(), expectedIcon.isEmpty());
        QCOMPARE(r.isHidden, true);
        QCOMPARE(r.isActive, false);
    }

    void ownBundleIsSkipped_data()
    {
        QTest::addColumn<OptText>("ownBundleId");
        QTest::addColumn<Ids>("expected");

        // Running: 1 has the program's id, 2 has none, 3 another id.
        QTest::newRow("own id known") << OptText("org.lumarch.Lumarch") << Ids{2, 3};
        // Application 2 has no bundle id, and here the program has none either. Two empty
        // optionals compare equal, so a plain comparison of the ids would drop application 2; the
        // expected list keeps all three.
        QTest::newRow("own id absent: nothing skipped") << OptText() << Ids{1, 2, 3};
    }
    void ownBundleIsSkipped()
    {
        QFETCH(OptText, ownBundleId);
        QFETCH(Ids, expected);
        m_fake->process.bundleId = ownBundleId;
        // The names begin with a, b and c so that the sorted order equals the id order and the
        // expected lists can be written as ascending ids.
        m_fake->workspace.add(1, QStringLiteral("a Lumarch"), QStringLiteral("org.lumarch.Lumarch"));
        m_fake->workspace.add(2, QStringLiteral("b no id"));
        m_fake->workspace.add(3, QStringLiteral("c other"), QStringLiteral("org.example.Other"));

        auto &model = AppListModel::shared();
        model.refresh();
        QCOMPARE(idsOf(model.regularApps()), expected);
        QVERIFY(model.backgroundApps().isEmpty());
    }

    // Regular applications go to one list, and both other policies go to the background list.
    void classification_data()
    {
        QTest::addColumn<ActivationPolicy>("policy");
        QTest::addColumn<bool>("regular");

        QTest::newRow("regular") << ActivationPolicy::Regular << true;
        QTest::newRow("accessory") << ActivationPolicy::Accessory << false;
        QTest::newRow("prohibited") << ActivationPolicy::Prohibited << false;
    }
    void classification()
    {
        QFETCH(ActivationPolicy, policy);
        QFETCH(bool, regular);
        m_fake->workspace.add(5, QStringLiteral("Subject"), std::nullopt, policy);
        m_fake->workspace.add(6, QStringLiteral("Window app"), std::nullopt, ActivationPolicy::Regular);
        m_fake->workspace.add(7, QStringLiteral("Tray app"), std::nullopt, ActivationPolicy::Accessory);

        auto &model = AppListModel::shared();
        model.refresh();
        // contains() uses the record's own equality, which compares id, name and the two flags.
        // That is why a record built from id and name alone finds the entry whatever icon the
        // refresh gave it.
        QCOMPARE(model.regularApps().contains(record(5, QStringLiteral("Subject"))), regular);
        QCOMPARE(model.backgroundApps().contains(record(5, QStringLiteral("Subject"))), !regular);
        // The sizes must add up to the three applications added, which rules out one being dropped
        // or placed in both lists.
        QCOMPARE(model.regularApps().size() + model.backgroundApps().size(), 3);
    }

    // Names are compared by the rules of the default locale with case ignored, and names that tie
    // are ordered by ascending id.
    void sorted_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Ids>("ids");
        QTest::addColumn<Ids>("expected");

        // Alpha (7) and alpha (3) tie once case is ignored, so the ids decide and 3 comes before
        // 7; beta (42) follows.
        QTest::newRow("case ties by id") << "en_US" << QStringList{"beta", "Alpha", "alpha"} << Ids{42, 7, 3}
                                         << Ids{3, 7, 42};
        // All three names tie. The id -2 comes first because ids compare as signed numbers; read
        // as unsigned it would be the largest and come last.
        QTest::newRow("ties by signed id")
            << "en_US" << QStringList{"same", "Same", "SAME"} << Ids{5, -2, 0} << Ids{-2, 0, 5};
        // By code point the accented letter lies after Z and would end up last. Locale rules place
        // it near E, between apple (3) and Zebra (1).
        QTest::newRow("accents sort with their letter")
            << "en_US" << QStringList{"Zebra", "\u00c9clair", "apple"} << Ids{1, 2, 3} << Ids{3, 2, 1};
        // The same names order differently by the user's language: Swedish puts Ö after Z.
        QTest::newRow("german umlaut") << "de_DE" << QStringList{"Zebra", "\u00d6l"} << Ids{1, 2} << Ids{2, 1};
        QTest::newRow("swedish umlaut") << "sv_SE" << QStringList{"Zebra", "\u00d6l"} << Ids{1, 2} << Ids{1, 2};
        // A (3) and a (2) tie and are ordered by id, giving 2, 3, 1. A comparison by code unit
        // would put the capital first and give 3, 2, 1.
        QTest::newRow("c locale ignores case") << "C" << QStringList{"b", "A", "a"} << Ids{1, 3, 2} << Ids{2, 3, 1};
    }
    void sorted()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(Ids, ids);
        QFETCH(Ids, expected);
        // sorted() is static and receives nothing but the list, so the locale reaches it through
        // the process default, which has to be set before the call.
        QLocale::setDefault(QLocale(locale));
        QList<RunningApp> apps;
        // Names and ids are paired by position, so a row needs at least as many ids as names.
        for (qsizetype i = 0; i < names.size(); ++i)
            apps.append(record(ids.at(i), names.at(i)));
        QCOMPARE(idsOf(AppListModel::sorted(apps)), expected);
    }

    void refreshOrdersBothListsAndKeepsTheActiveAppInPlace()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        m_fake->workspace.add(42, QStringLiteral("beta"));
        m_fake->workspace.add(7, QStringLiteral("Alpha"))->active = true;
        m_fake->workspace.add(3, QStringLiteral("alpha"));
        // The two background applications have different policies but share one list sorted by
        // name, so Yak (8) comes before zed (9).
        m_fake->workspace.add(9, QStringLiteral("zed"), std::nullopt, ActivationPolicy::Accessory);
        m_fake->workspace.add(8, QStringLiteral("Yak"), std::nullopt, ActivationPolicy::Prohibited);

        auto &model = AppListModel::shared();
        model.refresh();
        QCOMPARE(idsOf(model.regularApps()), (Ids{3, 7, 42}));
        QCOMPARE(idsOf(model.backgroundApps()), (Ids{8, 9}));
        // The active application is at index 1, where its name and id put it, and is not moved to
        // the front.
        QCOMPARE(model.regularApps().at(1).isActive, true);

        // Activating another application only moves the flags.
        m_fake->workspace.find(7)->active = false;
        m_fake->workspace.find(42)->active = true;
        model.refresh();
        QCOMPARE(idsOf(model.regularApps()), (Ids{3, 7, 42}));
        QCOMPARE(model.regularApps().at(2).isActive, true);
        QCOMPARE(model.regularApps().at(1).isActive, false);
    }

    // Two records are equal when id, name and both flags match; icon and bundle id don't count.
    // Unlike sorting, equality respects case: Mail and mail differ.
    void equality_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("equal");

        QTest::newRow("icon") << "icon" << true;
        QTest::newRow("bundle id") << "bundleID" << true;
        QTest::newRow("active") << "isActive" << false;
        QTest::newRow("hidden") << "isHidden" << false;
        QTest::newRow("name") << "name" << false;
        QTest::newRow("id") << "id" << false;
    }
    void equality()
    {
        QFETCH(QString, change);
        QFETCH(bool, equal);
        RunningApp a = record(1, QStringLiteral("Mail"));
        a.bundleID = QStringLiteral("org.example.Mail");
        a.icon = namedImage(QStringLiteral("mail"));
        // Copying the fully filled record first means that a row changes exactly one field, so the
        // result can be traced to that field.
        RunningApp b = a;
        if (change == "icon")
            b.icon = namedImage(QStringLiteral("other"));
        else if (change == "bundleID")
            b.bundleID.reset();
        else if (change == "isActive")
            b.isActive = true;
        else if (change == "isHidden")
            b.isHidden = true;
        else if (change == "name")
            b.name = QStringLiteral("mail");
        else if (change == "id")
            b.id = 2;
        QCOMPARE(a == b, equal);
    }

    // The meaning of a and b depends on the rule. For clamp and paged, a is a visible count and b
    // the total; for hidden the order is reversed, with the total first and the visible count
    // second.
    void countRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<qint64>("a");
        QTest::addColumn<qint64>("b");
        QTest::addColumn<qint64>("expected");

        constexpr qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("clamp caps at total") << "clamp" << qint64(20) << qint64(12) << qint64(12);
        QTest::newRow("clamp floors at zero") << "clamp" << qint64(-3) << qint64(12) << qint64(0);
        QTest::newRow("clamp keeps valid") << "clamp" << qint64(5) << qint64(12) << qint64(5);
        QTest::newRow("clamp to empty") << "clamp" << qint64(5) << qint64(0) << qint64(0);
        // A page adds 5 to the current count and is then capped at the total: 5 becomes 10, and 10
        // becomes 12 rather than 15.
        QTest::newRow("page forward") << "paged" << qint64(5) << qint64(12) << qint64(10);
        QTest::newRow("page stops at total") << "paged" << qint64(10) << qint64(12) << qint64(12);
        QTest::newRow("page at the end") << "paged" << qint64(12) << qint64(12) << qint64(12);
        // Adding 5 to max - 2 would overflow a signed 64-bit integer, which is undefined behaviour
        // in C++. The sum must therefore not be formed before the cap is applied; the result is
        // the total, max.
        QTest::newRow("page without overflow") << "paged" << max - 2 << max << max;
        QTest::newRow("hidden tail") << "hidden" << qint64(12) << qint64(5) << qint64(7);
        // With 3 applications and a visible count of 5 the difference is -2, and the result is
        // held at zero. The model reaches this state after collapsing a short list.
        QTest::newRow("hidden never negative") << "hidden" << qint64(3) << qint64(5) << qint64(0);
        QTest::newRow("hidden none") << "hidden" << qint64(12) << qint64(12) << qint64(0);
    }
    void countRules()
    {
        QFETCH(QString, rule);
        QFETCH(qint64, a);
        QFETCH(qint64, b);
        QFETCH(qint64, expected);
        qint64 actual = -1;
        if (rule == "clamp")
            actual = AppListModel::clampedVisibleCount(a, b);
        else if (rule == "paged")
            actual = AppListModel::pagedVisibleCount(a, b);
        else
            actual = AppListModel::hiddenCount(a, b);
        QCOMPARE(actual, expected);
    }

    // A refresh limits the visible count to the number of background applications but doesn't
    // raise it again.
    void refreshClampsTheVisibleCount_data()
    {
        QTest::addColumn<QList<int>>("backgroundCounts"); // one refresh each, in order
        QTest::addColumn<QList<qint64>>("expected"); // the visible count after each

        QTest::newRow("3 background") << QList<int>{3} << QList<qint64>{3};
        QTest::newRow("none") << QList<int>{0} << QList<qint64>{0};
        QTest::newRow("12 keeps 5") << QList<int>{12} << QList<qint64>{5};
        // The first refresh lowers 5 to 3. The second sees 12 applications, but 3 is already
        // within range and stays, so the other nine are reached by paging or by collapsing.
        QTest::newRow("stays down when more appear") << QList<int>{3, 12} << QList<qint64>{3, 3};
    }
    void refreshClampsTheVisibleCount()
    {
        QFETCH(QList<int>, backgroundCounts);
        QFETCH(QList<qint64>, expected);
        auto &model = AppListModel::shared();
        for (qsizetype step = 0; step < backgroundCounts.size(); ++step) {
            setBackgroundApps(backgroundCounts.at(step));
            model.refresh();
            QCOMPARE(model.backgroundVisibleCount(), expected.at(step));
            QCOMPARE(model.backgroundExpanded(), false);
        }
    }

    // Follows the count through a list of twelve: 5, 10, 12, then no further change. The visible
    // list depends on the expanded flag as well as the count, whereas the hidden count ignores the
    // flag.
    void pagingTwelve()
    {
        setBackgroundApps(12);
        auto &model = AppListModel::shared();
        model.refresh();
        QCOMPARE(model.hiddenBackgroundCount(), 7);
        QVERIFY(model.visibleBackgroundApps().isEmpty()); // collapsed, yet the count reports

        model.toggleBackgroundExpanded();
        QCOMPARE(model.visibleBackgroundApps(), model.backgroundApps().first(5));
        QCOMPARE(model.hiddenBackgroundCount(), 7);

        model.showMoreBackgroundApps();
        QCOMPARE(model.backgroundVisibleCount(), 10);
        QCOMPARE(model.visibleBackgroundApps(), model.backgroundApps().first(10));
        model.showMoreBackgroundApps();
        QCOMPARE(model.backgroundVisibleCount(), 12);
        // A further page at the end is harmless, because 12 plus 5 is capped at 12 again.
        model.showMoreBackgroundApps();
        QCOMPARE(model.backgroundVisibleCount(), 12);
        QCOMPARE(model.hiddenBackgroundCount(), 0);
        QCOMPARE(model.visibleBackgroundApps(), model.backgroundApps());

        // Collapsing resets to one page; expanding again shows at most five.
        model.toggleBackgroundExpanded();
        QCOMPARE(model.backgroundVisibleCount(), 5);
        model.toggleBackgroundExpanded();
        QCOMPARE(model.visibleBackgroundApps().size(), 5);
    }

    // Collapsing sets the count to 5 without looking at the list, so with three applications it is
    // too large until a refresh clamps it. Code that reads the count has to allow for this.
    void collapsingWithFewAppsOvershootsUntilTheNextRefresh()
    {
        setBackgroundApps(3);
        auto &model = AppListModel::shared();
        model.refresh();
        QCOMPARE(model.backgroundVisibleCount(), 3);
        model.toggleBackgroundExpanded();
        model.toggleBackgroundExpanded();
        QCOMPARE(model.backgroundVisibleCount(), 5);
        model.toggleBackgroundExpanded();
        // With a count of 5 and three applications the visible list must stop at the list's end,
        // and the hidden count is held at 0 instead of becoming -2.
        QCOMPARE(model.visibleBackgroundApps(), model.backgroundApps());
        QCOMPARE(model.hiddenBackgroundCount(), 0);
        // The refresh brings 5 back to 3 and leaves the list expanded, so a desktop event doesn't
        // close a section the user has opened.
        model.refresh();
        QCOMPARE(model.backgroundVisibleCount(), 3);
        QCOMPARE(model.backgroundExpanded(), true);
    }

    // Fixes which signals an action sends and in what order. Values are logged as each signal
    // arrives, so a row also shows the state that listeners find.
    void notices_data()
    {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("expected");

        // Two regular and three background applications are running.
        QTest::newRow("refresh") << QStringList{"refresh"} << QStringList{"regular=2", "background=3", "visible=3"};
        QTest::newRow("expand") << QStringList{"toggle"} << QStringList{"expanded=true"};
        // Expanding announces the flag alone. Collapsing announces the flag first and then the
        // count, which is 5 because no refresh has clamped it.
        QTest::newRow("collapse") << QStringList{"toggle", "toggle"}
                                  << QStringList{"expanded=true", "expanded=false", "visible=5"};
        // Three plus a page is capped at 3, so the value doesn't change, yet the signal is sent
        // again. Listeners can't take this signal as proof of a new value.
        QTest::newRow("show more, unchanged value")
            << QStringList{"refresh", "more"} << QStringList{"regular=2", "background=3", "visible=3", "visible=3"};
        // Before any refresh the model holds no background applications.
        QTest::newRow("show more before a refresh") << QStringList{"more"} << QStringList{"visible=0"};
    }
    void notices()
    {
        QFETCH(QStringList, actions);
        QFETCH(QStringList, expected);
        m_fake->workspace.add(1, QStringLiteral("r1"));
        m_fake->workspace.add(2, QStringLiteral("r2"));
        // Removes and adds background applications without touching the two regular ones added
        // just above.
        setBackgroundApps(3);
        auto &model = AppListModel::shared();
        NoticeLog log(model);
        for (const auto &action : actions) {
            if (action == "refresh")
                model.refresh();
            else if (action == "toggle")
                model.toggleBackgroundExpanded();
            else
                model.showMoreBackgroundApps();
        }
        QCOMPARE(log.notices, expected);
    }

    // start() fills the lists before it registers for notifications. The handler records how many
    // observers exist at the moment of the refresh, which makes that order visible: it must find
    // none.
    void startRefreshesThenObserves()
    {
        m_fake->workspace.add(1, QStringLiteral("r1"));
        auto &model = AppListModel::shared();
        QStringList order;
        connect(&model, &AppListModel::regularAppsChanged, this,
            [&] { order.append(QStringLiteral("refresh, %1 observers").arg(m_fake->workspace.observers.size())); });
        model.start();
        QCOMPARE(order, QStringList{"refresh, 0 observers"});
        QCOMPARE(m_fake->workspace.registeredNames(), allWorkspaceNotifications());
    }

    void oneRefreshPerNotification_data() { addWorkspaceNotificationRows(); }
    void oneRefreshPerNotification()
    {
        QFETCH(WorkspaceNotification, name);
        auto &model = AppListModel::shared();
        model.start();
        // The spy is attached after start(), so the refresh that start() makes itself isn't
        // counted.
        QSignalSpy refreshes(&model, &AppListModel::regularAppsChanged);

        m_fake->workspace.add(1, QStringLiteral("launched"));
        m_fake->workspace.post(name);
        QCOMPARE(refreshes.count(), 0); // nothing inside the desktop's callback
        QCOMPARE(m_fake->mainQueue.pendingCount(), 1);

        // runUntilIdle() returns the number of tasks it ran. Exactly one means that the refresh
        // didn't queue another task behind itself.
        QCOMPARE(m_fake->mainQueue.runUntilIdle(), 1);
        QCOMPARE(refreshes.count(), 1);
        QCOMPARE(idsOf(model.regularApps()), Ids{1}); // the refresh read the workspace as it is now
    }

    // Notifications aren't merged: five posts queue five tasks, and each task makes a full
    // refresh. One refresh sends three signals, which gives 15 entries, even though the lists are
    // empty before and after.
    void aBurstOfFiveGivesFiveRefreshes()
    {
        auto &model = AppListModel::shared();
        model.start();
        NoticeLog log(model);
        for (int i = 0; i < 5; ++i)
            m_fake->workspace.post(WorkspaceNotification::DidActivateApplication);
        QCOMPARE(m_fake->mainQueue.pendingCount(), 5);
        m_fake->mainQueue.runUntilIdle();
        QCOMPARE(log.notices.count(QStringLiteral("regular=0")), 5);
        QCOMPARE(log.notices.size(), 15);
    }

    // A queued task can outlive the model it was meant for. It must notice this and finish without
    // reading the workspace.
    void aLateTaskAfterTheModelIsGoneDoesNothing()
    {
        AppListModel::shared().start();
        m_fake->workspace.post(WorkspaceNotification::DidLaunchApplication);
        AppListModel::resetSharedForTesting();
        // Taken after the model is dropped, because start() has already read the workspace once.
        // The task still runs, as the returned 1 shows, but this number must not grow.
        const int reads = m_fake->workspace.runningApplicationsCalls;
        QCOMPARE(m_fake->mainQueue.runUntilIdle(), 1);
        QCOMPARE(m_fake->workspace.runningApplicationsCalls, reads);
    }

private:
    // Replaces the background applications instead of adding to them: calling it with 3 and then
    // 12 leaves 12, not 15. Regular applications stay as they are.
    void setBackgroundApps(int count)
    {
        m_fake->workspace.applications.removeIf(
            [](const FakeApplicationPtr &app) { return app->policy != ActivationPolicy::Regular; });
        // Numbers are padded to two digits so that names sort in the order they are added.
        // Unpadded, "bg 10" would come before "bg 2" in a plain text comparison.
        for (int i = 0; i < count; ++i)
            m_fake->workspace.add(100 + i, QStringLiteral("bg %1").arg(i, 2, 10, QLatin1Char('0')), std::nullopt,
                ActivationPolicy::Accessory);
    }

    std::unique_ptr<FakePlatform> m_fake;
};

// Runs the tests with a core application, so no display is needed. The moc file is included
// afterwards because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AppListModelTest)
#include "tst_applistmodel.moc"
