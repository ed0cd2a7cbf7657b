// The logic's per-refresh costs on the fake platform, where every platform
// call is a hash lookup: what is left is the logic's own work.

#include "FakePlatform.h"

#include "AppListModel/AppListModel.h"
#include "MenuBarItems/MenuBarItemManager.h"

#include <QLocale>
#include <benchmark/benchmark.h>

namespace {
// A desktop-like spread of names: mixed case, shared prefixes, some without a name.
QString appName(int i)
{
    // The eight stems repeat with a rising number, so names stay distinct: 10 gives "terminal 1".
    static const char *const stems[] = {"mail", "Browser", "terminal", "Notes", "player", "Chat", "editor", "Files"};
    return QStringLiteral("%1 %2").arg(QLatin1String(stems[i % 8])).arg(i / 8);
}

void enumerate(benchmark::State &state)
{
    // Fixes the default locale, so locale-dependent work does not vary with the machine's
    // settings.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    FakePlatform fake;
    fake.accessibility.recordReads = false;
    const int apps = int(state.range(0));
    const int itemsPerApp = int(state.range(1));
    static const char *const titles[] = {"Wi-Fi", "Battery", "Volume", "zelk", "Clipboard", "Updates", "Sync"};
    for (int a = 0; a < apps; ++a) {
        const qint32 pid = 1000 + a;
        // With 100 apps, 6 have no name (0, 17, ... 85) and 34 are Regular, the multiples of 3.
        auto app = fake.workspace.add(pid, a % 17 == 0 ? std::optional<QString>() : appName(a),
            QStringLiteral("org.example.app%1").arg(a),
            a % 3 ? platform::ActivationPolicy::Accessory : platform::ActivationPolicy::Regular);
        app->iconImage = platform::Image{QIcon(), QStringLiteral("app-%1").arg(a), false};
        QList<FakeElementPtr> children;
        // Items sit 26 px apart and apps 130 px, so five items fill an app's stretch exactly; a
        // sixth would land on the next app's first. The appended index keeps titles distinct
        // within an app: app 3, item 4 is "Wi-Fi4".
        for (int i = 0; i < itemsPerApp; ++i)
            children.append(FakeAccessibility::makeItem(QString::fromLatin1(titles[(a + i) % 7]) + QString::number(i),
                platform::Rect(a * 130 + i * 26, 0, 24, 24)));
        fake.accessibility.setBar(pid, children);
    }
    // Setup stays outside the loop, so only the enumeration and the release of its result are
    // timed.
    for (auto _ : state) {
        auto items = MenuBarItemManager::enumerate(true);
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * apps * itemsPerApp);
}
BENCHMARK(enumerate)->Args({100, 5})->Unit(benchmark::kMicrosecond);

void appListRefresh(benchmark::State &state)
{
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    FakePlatform fake;
    fake.process.bundleId = QStringLiteral("org.lumarch.Lumarch");
    const int apps = int(state.range(0));
    for (int a = 0; a < apps; ++a) {
        // Of 200 apps, 9 are nameless and 50 Regular.
        auto app = fake.workspace.add(2000 + a, a % 23 == 0 ? std::optional<QString>() : appName(a),
            QStringLiteral("org.example.app%1").arg(a),
            a % 4 ? platform::ActivationPolicy::Accessory : platform::ActivationPolicy::Regular);
        // Every fifth app keeps the icon state that add() gave it.
        if (a % 5)
            app->iconImage = platform::Image{QIcon(), QStringLiteral("app-%1").arg(a), false};
    }
    // One model serves all passes, so every pass after the first refreshes an already refreshed
    // model over unchanged apps.
    auto &model = AppListModel::shared();
    for (auto _ : state)
        model.refresh();
    state.SetItemsProcessed(state.iterations() * apps);
}
BENCHMARK(appListRefresh)->Arg(200)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
