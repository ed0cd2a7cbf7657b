// In this process, in a virtual session with xfce4-panel, the main loop's
// longest stall (the largest gap between the ticks of a 2 ms timer):
//
// - PressBesideHungItem: an item that never answers (Activate, its menu and
//   ContextMenu all held) is pressed, and at once another item; also when the
//   other item's Activate reaches its peer. Rounds are 1.2 s apart, when the
//   hung item's calls have timed out.
// - FramesWhileTrayChanges: items join one by one, with the panel's
//   accessibility tree walked for their frames after each change.
//
// Run one at a time (--benchmark_filter): the program ends when the display
// of its first session goes.

#include "BenchApp.h"
#include "VirtualSession.h"

#include "platform/Accessibility.h"
#include "platform/freedesktop/TrayAccessibility.h"
#include "platform/freedesktop/x11/XConnection.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

QString peerPath()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("../tests/desktop/peers/lumarch-test-sni-peer"));
}

// A peer and the lines it printed, each with when it was read.
struct Peer {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    std::vector<std::pair<qint64, QString>> lines;

    bool start(const VirtualSession &session, const QStringList &arguments, const QElapsedTimer &clock)
    {
        process->setProcessEnvironment(session.processEnvironment());
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(process.get(), &QProcess::readyReadStandardOutput, [this, &clock] {
            while (process->canReadLine())
                lines.emplace_back(clock.elapsed(), QString::fromUtf8(process->readLine()).trimmed());
        });
        process->start(peerPath(), arguments);
        return VirtualSession::waitFor([&] { return !lines.empty(); }, 30000);
    }
    // When the first line starting with `prefix` after `since` was read; -1 when none.
    qint64 at(const QString &prefix, qint64 since) const
    {
        for (const auto &[t, line] : lines) {
            if (t >= since && line.startsWith(prefix))
                return t;
        }
        return -1;
    }
    ~Peer()
    {
        process->terminate();
        if (!process->waitForFinished(5000))
            process->kill();
    }
};

platform::ElementRef itemOf(platform::Accessibility &ax, qint64 pid)
{
    platform::ElementRef found;
    VirtualSession::waitFor(
        [&] {
            const auto bar
                = ax.copyAttributeValue(ax.createApplication(qint32(pid)), platform::Attribute::ExtrasMenuBar);
            if (!bar || !std::holds_alternative<platform::ElementRef>(*bar))
                return false;
            const auto children
                = ax.copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children);
            if (!children || !std::holds_alternative<platform::ElementList>(*children)
                || std::get<platform::ElementList>(*children).isEmpty())
                return false;
            found = std::get<platform::ElementList>(*children).first();
            return true;
        },
        20000);
    return found;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[size_t(double(v.size() - 1) * p)];
}

void PressBesideHungItem(benchmark::State &state)
{
    benchApplication();
    const int rounds = 10;
    for (auto _ : state) {
        VirtualSession session;
        if (!session.start(QStringLiteral("xfce4"))) {
            state.SkipWithError(qPrintable(session.errorString()));
            return;
        }
        session.exportEnvironment();
        TrayAccessibility ax(XConnection::instance(), QDBusConnection::sessionBus());
        ax.start();
        QElapsedTimer clock;
        clock.start();
        Peer hung, other;
        if (!hung.start(session,
                {QStringLiteral("--title"), QStringLiteral("Hung"), QStringLiteral("--menu"), QStringLiteral("--hold"),
                    QStringLiteral("Activate,GetLayout,ContextMenu")},
                clock)
            || !other.start(session, {QStringLiteral("--title"), QStringLiteral("Other")}, clock)) {
            state.SkipWithError("a peer did not start");
            return;
        }
        const platform::ElementRef hungItem = itemOf(ax, hung.process->processId());
        const platform::ElementRef otherItem = itemOf(ax, other.process->processId());
        if (!hungItem || !otherItem) {
            state.SkipWithError("the peers' items did not come");
            return;
        }

        std::vector<double> gaps, pressCalls, otherArrivals;
        // Rounds where the other press arrived while the hung item's Activate
        // was surely still out: sooner after the press than the timeout it has.
        const int heldMs = 250;
        int otherFirst = 0;
        qint64 lastTick = clock.nsecsElapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back((now - lastTick) / 1e6);
            lastTick = now;
        });
        lastTick = clock.nsecsElapsed();
        tick.start(2);
        for (int i = 0; i < rounds; ++i) {
            const qint64 start = clock.elapsed();
            QElapsedTimer call;
            call.start();
            ax.performAction(hungItem, platform::Action::Press);
            ax.performAction(otherItem, platform::Action::Press);
            pressCalls.push_back(call.nsecsElapsed() / 1e6);
            VirtualSession::waitFor([&] { return other.at(QStringLiteral("activate "), start) >= 0; }, 5000);
            // The hung item's calls time out on our side; the next round starts well after.
            VirtualSession::waitFor([&] { return clock.elapsed() - start > 1200; }, 5000);
            const qint64 arrived = other.at(QStringLiteral("activate "), start);
            if (arrived >= 0)
                otherArrivals.push_back(double(arrived - start));
            // The peers' lines are read by this loop: the hung peer's own line
            // of its Activate tells nothing of when it came.
            if (arrived >= 0 && arrived - start < heldMs)
                ++otherFirst;
        }
        tick.stop();
        const double maxStall = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        std::printf("press beside a hung item, %d rounds: main-loop stall max %.1f ms, p95 %.1f ms; both press calls "
                    "max %.1f ms; other item's Activate arrives after max %.1f ms, median %.1f ms; while the hung "
                    "Activate was out in %d of %d rounds\n",
            rounds, maxStall, percentile(gaps, 0.95),
            pressCalls.empty() ? 0 : *std::max_element(pressCalls.begin(), pressCalls.end()),
            otherArrivals.empty() ? -1 : *std::max_element(otherArrivals.begin(), otherArrivals.end()),
            percentile(otherArrivals, 0.5), otherFirst, rounds);
        std::fflush(stdout);
        state.counters["stall_max_ms"] = maxStall;
        state.counters["stall_p95_ms"] = percentile(gaps, 0.95);
        state.counters["other_arrival_max_ms"]
            = otherArrivals.empty() ? -1 : *std::max_element(otherArrivals.begin(), otherArrivals.end());
    }
}

// The panel's accessibility tree is walked again after every change of the
// tray: peers join one by one, and each time the items observer fires every
// item's position is read, as an enumeration does. Prints the main loop's
// longest stall and how many items had a position at the end.
void FramesWhileTrayChanges(benchmark::State &state)
{
    benchApplication();
    const int joining = 12;
    for (auto _ : state) {
        VirtualSession session;
        if (!session.start(QStringLiteral("xfce4"), {}, true)) {
            state.SkipWithError(qPrintable(session.errorString()));
            return;
        }
        session.exportEnvironment();
        TrayAccessibility ax(XConnection::instance(), QDBusConnection::sessionBus());
        ax.start();
        QElapsedTimer clock;
        clock.start();
        std::vector<std::unique_ptr<Peer>> peers;
        auto placed = [&] {
            int n = 0;
            for (const auto &p : peers) {
                const auto bar = ax.copyAttributeValue(
                    ax.createApplication(qint32(p->process->processId())), platform::Attribute::ExtrasMenuBar);
                if (!bar || !std::holds_alternative<platform::ElementRef>(*bar))
                    continue;
                const auto children
                    = ax.copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children);
                if (!children || !std::holds_alternative<platform::ElementList>(*children))
                    continue;
                for (const auto &item : std::get<platform::ElementList>(*children))
                    n += ax.copyAttributeValue(item, platform::Attribute::Position) ? 1 : 0;
            }
            return n;
        };
        int reads = 0;
        ax.addItemsObserver([&] {
            ++reads;
            placed();
        });
        std::vector<double> gaps;
        qint64 lastTick = clock.nsecsElapsed();
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gaps.push_back((now - lastTick) / 1e6);
            lastTick = now;
        });
        lastTick = clock.nsecsElapsed();
        tick.start(2);
        for (int i = 0; i < joining; ++i) {
            auto peer = std::make_unique<Peer>();
            if (!peer->start(session,
                    {QStringLiteral("--id"), QStringLiteral("bench-join-%1").arg(i), QStringLiteral("--title"),
                        QStringLiteral("Joining %1").arg(i)},
                    clock)) {
                state.SkipWithError("a peer did not start");
                return;
            }
            peers.push_back(std::move(peer));
            const qint64 since = clock.elapsed();
            VirtualSession::waitFor([&] { return clock.elapsed() - since > 300; }, 5000);
        }
        // The panel's last layout and its walk.
        VirtualSession::waitFor([&] { return placed() == joining; }, 10000);
        tick.stop();
        const double maxStall = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
        std::printf("frames while %d items join: main-loop stall max %.1f ms, p95 %.1f ms; %d reads; %d of %d "
                    "items placed at the end\n",
            joining, maxStall, percentile(gaps, 0.95), reads, placed(), joining);
        std::fflush(stdout);
        state.counters["stall_max_ms"] = maxStall;
        state.counters["stall_p95_ms"] = percentile(gaps, 0.95);
    }
}

} // namespace

BENCHMARK(FramesWhileTrayChanges)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PressBesideHungItem)->Iterations(1)->Unit(benchmark::kSecond);
