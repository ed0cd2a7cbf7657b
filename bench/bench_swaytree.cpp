// The cost, on the main thread, of one read of sway's tree: the reply parsed
// from its bytes and its windows taken out, for desktops of 20, 200 and 2000
// windows (each sway event costs one such read).

#include "platform/wayland/sway/SwayTree.h"

#include <QJsonArray>
#include <QJsonObject>
#include <benchmark/benchmark.h>

namespace {

QByteArray tree(int windows)
{
    auto rect = [](int x, int y, int w, int h) { return QJsonObject{{"x", x}, {"y", y}, {"width", w}, {"height", h}}; };
    QJsonArray workspaces;
    for (int ws = 0; ws < 10; ++ws) {
        QJsonArray views;
        for (int i = 0; i < windows / 10; ++i) {
            views.append(QJsonObject{{"id", ws * 10000 + i}, {"type", "con"}, {"pid", 1000 + i},
                {"app_id", QStringLiteral("org.example.App%1").arg(i)}, {"name", QStringLiteral("Window %1").arg(i)},
                {"focused", false}, {"visible", ws == 0}, {"rect", rect(0, 34, 1280, 686)},
                {"window_rect", rect(0, 0, 1280, 686)}, {"nodes", QJsonArray()}, {"floating_nodes", QJsonArray()},
                {"marks", QJsonArray()}, {"shell", "xdg_shell"}});
        }
        workspaces.append(QJsonObject{{"type", "workspace"}, {"name", QString::number(ws + 1)}, {"nodes", views},
            {"floating_nodes", QJsonArray()}, {"rect", rect(0, 34, 1280, 686)}});
    }
    const QJsonObject output{{"type", "output"}, {"name", "HEADLESS-1"}, {"nodes", workspaces}};
    return QJsonDocument(QJsonObject{{"type", "root"}, {"name", "root"}, {"nodes", QJsonArray{output}}})
        .toJson(QJsonDocument::Compact);
}

void readTree(benchmark::State &state)
{
    const QByteArray bytes = tree(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(SwayTree::windows(QJsonDocument::fromJson(bytes)));
    state.counters["bytes"] = double(bytes.size());
}

} // namespace

BENCHMARK(readTree)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);
