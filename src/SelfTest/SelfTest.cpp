/*
 * Checks the list model, tray item and cover code inside the running program, without a test
 * framework. The checks run in one pass and report through Run, which counts failures; a failed
 * check does not stop the later ones, and the count decides the exit status at the end. Most
 * compare fixed inputs with fixed answers. Figures that depend on the machine, such as the number
 * of running applications, are printed for information without a verdict of their own.
 */
#include "SelfTest.h"

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarItemManager.h"
#include "Overlay/MenuBarCover.h"

#include "platform/Platform.h"

namespace {

class Run {
public:
    explicit Run(platform::Platform &p)
        : m_p(p)
    { }

    // The label is read as Latin-1, so it should stay plain ASCII.
    void check(bool passed, const char *label)
    {
        if (!passed)
            ++m_failures;
        line((passed ? QStringLiteral("PASS: ") : QStringLiteral("FAIL: ")) + QLatin1String(label));
    }
    void line(const QString &text) { m_p.process.writeStandardOutput(text + QLatin1Char('\n')); }
    int failures() const { return m_failures; }

private:
    platform::Platform &m_p;
    int m_failures = 0;
};

// Everything except id and title is filled in alike. No frame or bar is set, so these items suit
// equality and title checks but not coverRuns, which reads both.
MenuBarItem testItem(platform::Platform &p, const QString &id, const QString &title)
{
    MenuBarItem item;
    item.id = id;
    item.pid = 1;
    item.appName = QStringLiteral("Self Test");
    item.title = title;
    item.icon = p.images.emptyImage();
    item.element = p.accessibility.createSystemWide();
    return item;
}

} // namespace

void runSelfTest()
{
    platform::Platform &p = platform::current();
    Run run(p);

    run.check(AppListModel::clampedVisibleCount(25, 12) == 12, "clamp caps at total");
    run.check(AppListModel::clampedVisibleCount(-3, 12) == 0, "clamp floors at zero");
    run.check(AppListModel::clampedVisibleCount(7, 12) == 7, "clamp keeps valid value");
    // 5 plus a page has to stay within the total of 12, so a page size above 7 would run into the
    // cap and fail here.
    run.check(
        AppListModel::pagedVisibleCount(5, 12) == 5 + AppListModel::backgroundPageSize, "show more pages forward");
    run.check(AppListModel::pagedVisibleCount(10, 12) == 12, "show more stops at total");
    run.check(AppListModel::pagedVisibleCount(12, 12) == 12, "show more is a no-op at the end");

    QList<RunningApp> records;
    for (qint32 i = 0; i < 12; ++i) {
        RunningApp app;
        app.id = i + 1;
        app.name = QStringLiteral("App ") + QString::number(i);
        app.icon = p.images.emptyImage();
        records.append(app);
    }
    // The 7 is a literal, unlike the paging check above: 12 records less a page of 5. A change of
    // page size therefore needs a new number here.
    run.check(AppListModel::hiddenCount(records.size(), AppListModel::backgroundPageSize) == 7,
        "overflow count hides the tail");

    // Unlike the list model, two absent identifiers count as the same here.
    const std::optional<QString> ownBundle = p.process.bundleIdentifier();
    qint64 total = 0, regular = 0, background = 0;
    for (const auto &app : p.workspace.runningApplications()) {
        if (!app || app->bundleIdentifier() == ownBundle)
            continue;
        ++total;
        // Every policy other than Regular counts as background, so each counted application lands
        // in exactly one of the two.
        if (app->activationPolicy() == platform::ActivationPolicy::Regular)
            ++regular;
        else
            ++background;
    }
    run.line(QStringLiteral("running=%1 regular=%2 background=%3").arg(total).arg(regular).arg(background));
    run.check(regular + background == total, "every running app is classified");

    // The system-wide element stands for no single application, which exercises the paths where an
    // attribute is absent.
    const platform::ElementRef systemWide = p.accessibility.createSystemWide();
    run.check(!MenuBarItemManager::extrasMenuBar(systemWide), "no extras bar on a non-app element");
    // Tests for an absent result, not an empty list; the two are different answers from
    // children().
    run.check(!MenuBarItemManager::children(systemWide).has_value(), "no children on a non-app element");

    run.check(testItem(p, QStringLiteral("1-0"), QStringLiteral("Clock"))
            == testItem(p, QStringLiteral("1-0"), QStringLiteral("Clock")),
        "menu bar items compare by id and title");
    run.check(!(testItem(p, QStringLiteral("1-0"), QStringLiteral("Clock"))
                  == testItem(p, QStringLiteral("1-1"), QStringLiteral("Clock"))),
        "different ids are not equal");

    // Wraps the lookup to keep the checks below short.
    const auto symbol = [](const QString &title) { return MenuBarItemManager::symbolName(title); };
    run.check(
        symbol(QStringLiteral("Wi\u2011Fi, connected, 3 bars")) == QStringLiteral("wifi"), "wi-fi maps to wifi symbol");
    run.check(symbol(QStringLiteral("Battery")) == QStringLiteral("battery.100"), "battery maps to battery symbol");
    run.check(
        symbol(QStringLiteral("Now Playing")) == QStringLiteral("play.circle"), "now playing maps to play symbol");
    run.check(
        symbol(QStringLiteral("Control Center")) == QStringLiteral("switch.2"), "control center maps to switch symbol");
    run.check(symbol(QStringLiteral("Search")) == QStringLiteral("magnifyingglass"), "search maps to magnifier symbol");
    run.check(!symbol(QStringLiteral("zelk")).has_value(), "unknown titles fall back to the app icon");

    using platform::Rect;
    // With a gap of 6, the second frame starts at 12, within 10 + 6, and the union spans 0..22. In
    // the next check 100 lies beyond 16, so two runs remain.
    run.check(MenuBarCover::runs({Rect(0, 0, 10, 20), Rect(12, 0, 10, 20)}, 6) == QList<Rect>{Rect(0, 0, 22, 20)},
        "adjacent frames merge into one cover");
    run.check(MenuBarCover::runs({Rect(0, 0, 10, 20), Rect(100, 0, 10, 20)}, 6).size() == 2,
        "distant frames stay separate covers");

    // The id is arbitrary, as shouldHide looks at the title alone.
    const auto hides
        = [&p](const QString &title) { return MenuBarCover::shouldHide(testItem(p, QStringLiteral("1-0"), title)); };
    run.check(hides(QStringLiteral("zelk")), "third-party apps are covered");
    run.check(!hides(QStringLiteral("Wi\u2011Fi, connected")), "wi-fi stays visible");
    run.check(!hides(QStringLiteral("Battery")), "battery stays visible");
    // Having a symbol does not keep an item in sight: this title maps to one above and is still
    // covered.
    run.check(hides(QStringLiteral("Now Playing")), "now playing is covered");

    // The new y is 1000 - (0 + 24) = 976; x and the size are unchanged.
    run.check(
        MenuBarCover::windowFrame(Rect(10, 0, 30, 24), 1000) == Rect(10, 976, 30, 24), "AX frame flips Y for NSWindow");

    // Whether permission is held depends on the machine, so it is reported and not checked, and
    // the run can pass without it. Items are enumerated only when it is held.
    const bool trusted = p.accessibility.isProcessTrusted();
    run.line(
        QStringLiteral("accessibility authorized=") + (trusted ? QStringLiteral("true") : QStringLiteral("false")));
    if (trusted)
        run.line(QStringLiteral("menu bar items discovered=")
            + QString::number(MenuBarItemManager::enumerate(false).size()));

    run.line(run.failures() == 0 ? QStringLiteral("ALL PASS")
                                 : QString::number(run.failures()) + QStringLiteral(" FAILURE(S)"));
    // The status is 1 whatever the number of failures; passing the count itself could wrap, as
    // POSIX keeps only the low 8 bits and 256 would read as 0.
    p.process.exit(run.failures() > 0 ? 1 : 0);
}
