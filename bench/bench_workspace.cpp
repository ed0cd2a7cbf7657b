// A refresh of the application list against a real X server: a virtual session
// with 50 managed windows (50 xterms), served by the X workspace.
//
// Workspace/refresh_cold drops the workspace's X snapshot before each refresh, so
// every refresh reads the client list, each window's properties and /proc again:
// what the first refresh after a burst of X events pays. Workspace/refresh_warm
// is a refresh with no X event since the last one (the application switches and
// popover openings that follow a quiet desktop).

#include "BenchApp.h"
#include "FakePlatform.h"
#include "VirtualSession.h"

#include "AppListModel/AppListModel.h"
#include "platform/freedesktop/x11/XConnection.h"
#include "platform/freedesktop/x11/XWorkspace.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int windowCount = 50;

struct WorkspaceSession {
    VirtualSession session;
    std::unique_ptr<XConnection> x;
    bool ok = false;

    WorkspaceSession()
    {
        benchApplication();
        if (!session.start(QStringLiteral("none"))) {
            std::fprintf(stderr, "bench_workspace: %s\n", qPrintable(session.errorString()));
            return;
        }
        x = XConnection::open(session.display().toLocal8Bit());
        if (!x)
            return;
        for (int i = 0; i < windowCount; ++i) {
            if (!session.startProcess(QStringLiteral("xterm"),
                    {QStringLiteral("-geometry"), QStringLiteral("20x4"), QStringLiteral("-T"),
                        QStringLiteral("term %1").arg(i)}))
                return;
        }
        ok = VirtualSession::waitFor(
            [&] { return x->windowListProperty(x->root(), x->atom("_NET_CLIENT_LIST")).size() >= windowCount; }, 30000);
        if (!ok)
            std::fprintf(stderr, "bench_workspace: the %d xterm windows did not all appear\n", windowCount);
    }
};

WorkspaceSession &workspaceSession()
{
    static WorkspaceSession s;
    return s;
}

void refresh(benchmark::State &state, bool cold)
{
    WorkspaceSession &s = workspaceSession();
    if (!s.ok) {
        state.SkipWithError("no virtual session with 50 windows");
        return;
    }
    FakePlatform fake;
    XWorkspace workspace(s.x.get());
    platform::Platform platform = fake.platform();
    platform::Platform live{workspace, platform.accessibility, platform.defaults, platform.images, platform.windows,
        platform.statusBar, platform.login, platform.log, platform.process, platform.mainQueue, platform.files,
        platform.application};
    platform::install(&live);
    auto &model = AppListModel::shared();
    model.refresh();
    const qint64 listed = model.regularApps().size() + model.backgroundApps().size();
    for (auto _ : state) {
        if (cold)
            workspace.invalidate();
        model.refresh();
    }
    state.counters["applications"] = double(listed);
    AppListModel::resetSharedForTesting();
    platform::install(&fake.platform());
}

} // namespace

BENCHMARK_CAPTURE(refresh, cold, true)->Name("Workspace/refresh_cold")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(refresh, warm, false)->Name("Workspace/refresh_warm")->Unit(benchmark::kMicrosecond)->UseRealTime();
