// One enumeration of 50 StatusNotifierItems served by 25 peer processes in a
// virtual session (xfce4-panel's watcher), beside the bare round trips for the
// same items: their 50 GetAll calls issued together and awaited together.
//
// TrayEnumeration/fresh builds a new mirror each time (what a one-shot mode
// pays); TrayEnumeration/mirror reads a mirror that is already filled (every
// refresh after start). Each reports round_trips_us and ratio = enumeration / round trips.
// TrayRoundTrips/50_GetAll_and_owner_pids is the floor of a fresh mirror: the
// same calls with the owner's process id that each item needs.

#include "BenchApp.h"
#include "VirtualSession.h"

#include "platform/freedesktop/sni/SniHost.h"
#include "platform/freedesktop/TrayAccessibility.h"
#include "platform/freedesktop/x11/XConnection.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>

namespace {

constexpr int peerCount = 25;
constexpr int itemsPerPeer = 2;

struct TraySession {
    VirtualSession session;
    std::vector<std::unique_ptr<QProcess>> peers;
    QList<qint32> pids;
    QStringList services;
    bool ok = false;

    TraySession()
    {
        benchApplication();
        if (!session.start(QStringLiteral("xfce4"))) {
            std::fprintf(stderr, "bench_tray: %s\n", qPrintable(session.errorString()));
            return;
        }
        session.exportEnvironment();
        const QString peer = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("../tests/desktop/peers/lumarch-test-sni-peer"));
        for (int i = 0; i < peerCount; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(session.processEnvironment());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(peer,
                {QStringLiteral("--title"), QStringLiteral("Peer%1").arg(i), QStringLiteral("--tooltip"),
                    QStringLiteral("Tip %1").arg(i), QStringLiteral("--count"), QString::number(itemsPerPeer)});
            if (!p->waitForStarted(5000))
                return;
            peers.push_back(std::move(p));
        }
        for (auto &p : peers) {
            if (!VirtualSession::waitFor([&] { return p->canReadLine(); }, 10000))
                return;
            const QList<QByteArray> ready = p->readLine().trimmed().split(' ');
            if (ready.value(0) != "ready")
                return;
            for (int k = 1; k < ready.size(); ++k)
                services << QString::fromLatin1(ready.at(k));
            pids << qint32(p->processId());
        }
        ok = services.size() == peerCount * itemsPerPeer;
    }
    ~TraySession()
    {
        for (auto &p : peers) {
            p->terminate();
            if (!p->waitForFinished(2000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }

    // The 50 GetAll calls, issued together and awaited together; with `pids`
    // also each owner's process id from the bus, as a mirror needs it.
    void roundTrips(bool pids = false) const
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QList<QDBusPendingCall> calls;
        for (const QString &s : services) {
            QDBusMessage m = QDBusMessage::createMethodCall(s, QStringLiteral("/StatusNotifierItem"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
            m << QStringLiteral("org.kde.StatusNotifierItem");
            calls.append(bus.asyncCall(m, SniHost::callTimeoutMs));
            if (pids) {
                QDBusMessage p = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("GetConnectionUnixProcessID"));
                p << s;
                calls.append(bus.asyncCall(p, SniHost::callTimeoutMs));
            }
        }
        for (auto &c : calls)
            c.waitForFinished();
    }
};

TraySession &traySession()
{
    static TraySession s;
    return s;
}

// The reads the enumeration makes of each application.
int enumerate(platform::Accessibility &ax, const QList<qint32> &pids)
{
    int found = 0;
    for (qint32 pid : pids) {
        auto bar = ax.copyAttributeValue(ax.createApplication(pid), platform::Attribute::ExtrasMenuBar);
        if (!bar || !std::holds_alternative<platform::ElementRef>(*bar))
            continue;
        // The bar's top: item positions count from it.
        ax.copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Position);
        auto children = ax.copyAttributeValue(std::get<platform::ElementRef>(*bar), platform::Attribute::Children);
        if (!children || !std::holds_alternative<platform::ElementList>(*children))
            continue;
        for (const auto &child : std::get<platform::ElementList>(*children)) {
            ax.copyAttributeValue(child, platform::Attribute::Position);
            auto d = ax.copyAttributeValue(child, platform::Attribute::Description);
            if (!d)
                ax.copyAttributeValue(child, platform::Attribute::Title);
            ax.copyAttributeValue(child, platform::Attribute::Size);
            ++found;
        }
    }
    return found;
}

void trayEnumeration(benchmark::State &state, bool fresh)
{
    TraySession &s = traySession();
    if (!s.ok) {
        state.SkipWithError("the virtual session or its peers did not come up");
        return;
    }
    std::unique_ptr<TrayAccessibility> kept;
    if (!fresh) {
        kept = std::make_unique<TrayAccessibility>(XConnection::instance(), QDBusConnection::sessionBus());
        // Let the mirror fill, as it has long before any refresh after start.
        VirtualSession::waitFor([&] { return enumerate(*kept, s.pids) == int(s.services.size()); }, 5000);
    }
    // The round trips are timed beside each enumeration, under the same load,
    // so the ratio does not drift with what else the machine is doing.
    qint64 ns = 0, roundTripNs = 0;
    qint64 runs = 0;
    int found = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        if (fresh) {
            TrayAccessibility ax(XConnection::instance(), QDBusConnection::sessionBus());
            found = enumerate(ax, s.pids);
        } else {
            found = enumerate(*kept, s.pids);
        }
        const qint64 spent = t.nsecsElapsed();
        benchmark::DoNotOptimize(found);
        t.restart();
        s.roundTrips();
        roundTripNs += t.nsecsElapsed();
        ns += spent;
        ++runs;
        state.SetIterationTime(double(spent) / 1e9);
    }
    const double enumeration = runs ? double(ns) / 1000.0 / double(runs) : 0;
    const double roundTrips = runs ? double(roundTripNs) / 1000.0 / double(runs) : 0;
    state.counters["items"] = found;
    state.counters["enumeration_us"] = enumeration;
    state.counters["round_trips_us"] = roundTrips;
    state.counters["ratio"] = roundTrips > 0 ? enumeration / roundTrips : 0;
}

void roundTripsOnly(benchmark::State &state, bool pids)
{
    TraySession &s = traySession();
    if (!s.ok) {
        state.SkipWithError("the virtual session or its peers did not come up");
        return;
    }
    for (auto _ : state)
        s.roundTrips(pids);
    state.counters["items"] = double(s.services.size());
}

// Filling a new StatusNotifierItem mirror alone: the watcher's list, then one batch for every item.
void sniMirrorFill(benchmark::State &state)
{
    TraySession &s = traySession();
    if (!s.ok) {
        state.SkipWithError("the virtual session or its peers did not come up");
        return;
    }
    for (auto _ : state) {
        SniHost host(QDBusConnection::sessionBus());
        host.ensureCurrent();
        benchmark::DoNotOptimize(host.items().size());
    }
}

} // namespace

BENCHMARK(sniMirrorFill)->Name("TrayMirrorFill/sni_only")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(roundTripsOnly, getall, false)
    ->Name("TrayRoundTrips/50_GetAll")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(roundTripsOnly, pids, true)
    ->Name("TrayRoundTrips/50_GetAll_and_owner_pids")
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(trayEnumeration, fresh, true)
    ->Name("TrayEnumeration/fresh")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
BENCHMARK_CAPTURE(trayEnumeration, mirror, false)
    ->Name("TrayEnumeration/mirror")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();
