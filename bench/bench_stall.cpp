// The running program's main-loop stall and popover open time, measured from
// outside in a virtual session with xfce4-panel, beside the no-peer baseline of
// the same run:
//
//   stall: a Properties.Get of Lumarch's own tray item's Id every 20 ms, which
//          Lumarch answers on its main thread; the reply's delay is the stall.
//   open:  Activate on that item until its window named "Lumarch" is visible
//          (through xdotool, whose own start is part of every figure alike).
//
// Scenarios: no peer; a hung peer that signals NewIcon/NewTitle/NewStatus at
// 10/s; 100 peers x 2 items arriving at once (LUMARCH_BENCH_CROWD sets the
// number of peers); a peer with a 61 MiB pixmap and a 100 KB title signalling
// at 2/s; a press on an item that never answers ("--diag-press" on a peer
// titled WireGuard), with the popover opened right after it. RSS is read
// before the crowd comes and after it has left.
// Goals: max stall <= 50 ms with the hung and the oversized peers, <= 100 ms with
// the crowd; RSS back within 10 MB of the baseline.

#include "BenchApp.h"
#include "VirtualSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

QString binaryDir() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("..")); }

struct Figures {
    double maxMs = 0, p95Ms = 0;
    int probes = 0, lost = 0;
};

// The watcher's list of registered items.
QStringList watcherEntries()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return {};
    QStringList entries;
    const QVariant v = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (v.metaType() == QMetaType::fromType<QDBusArgument>())
        v.value<QDBusArgument>() >> entries;
    else
        entries = v.toStringList();
    return entries;
}

// Lumarch's own item on the bus: "service path", found through the watcher.
std::pair<QString, QString> ownItem(qint64 pid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QStringList entries = watcherEntries();
    for (const QString &e : entries) {
        const qsizetype slash = e.indexOf(QLatin1Char('/'));
        const QString service = slash < 0 ? e : e.left(slash);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : e.mid(slash);
        QDBusMessage p = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetConnectionUnixProcessID"));
        p << service;
        const QDBusMessage r = bus.call(p, QDBus::Block, 1000);
        if (r.type() == QDBusMessage::ReplyMessage && qint64(r.arguments().value(0).toUInt()) == pid)
            return {service, path};
    }
    return {};
}

Figures summary(std::vector<double> delays, int lost)
{
    Figures f;
    f.lost = lost;
    f.probes = int(delays.size());
    if (!delays.empty()) {
        std::sort(delays.begin(), delays.end());
        f.maxMs = delays.back();
        f.p95Ms = delays[size_t(double(delays.size() - 1) * 0.95)];
    }
    return f;
}

// Probes every 20 ms for `ms`; a probe without answer in 5 s counts as lost.
// Each tick also pings the bus daemon: a peer that floods the bus (a panel
// reading a huge pixmap again and again) delays every message on it, and that
// part of a probe's delay is no stall of Lumarch's.
Figures probe(const std::pair<QString, QString> &item, int ms, Figures *bus = nullptr)
{
    QDBusConnection connection = QDBusConnection::sessionBus();
    std::vector<double> delays, busDelays;
    int lost = 0, busLost = 0, pending = 0;
    QElapsedTimer clock;
    clock.start();
    auto send = [&](const QDBusMessage &m, std::vector<double> &into, int &lostInto) {
        const qint64 sent = clock.nsecsElapsed();
        auto *w = new QDBusPendingCallWatcher(connection.asyncCall(m, 5000));
        ++pending;
        QObject::connect(w, &QDBusPendingCallWatcher::finished, [&, w, sent] {
            --pending;
            if (w->isError())
                ++lostInto;
            else
                into.push_back((clock.nsecsElapsed() - sent) / 1e6);
            w->deleteLater();
        });
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (clock.elapsed() >= ms)
            return;
        QDBusMessage get = QDBusMessage::createMethodCall(
            item.first, item.second, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Id");
        send(get, delays, lost);
        if (bus) {
            send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("GetId")),
                busDelays, busLost);
        }
    });
    tick.start(20);
    VirtualSession::waitFor([&] { return clock.elapsed() >= ms && pending == 0; }, ms + 10000);
    if (bus)
        *bus = summary(busDelays, busLost);
    return summary(delays, lost);
}

// Activate until the popover shows, then Activate again until it is gone; the
// worst of `rounds`; -1 when it cannot be told (a window of its name is up before).
double popoverOpenMs(VirtualSession &session, const std::pair<QString, QString> &item, qint64 pid, int rounds = 3)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto shown = [&] {
        return session.run(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                       QStringLiteral("^Lumarch$")},
                   5000)
            == 0;
    };
    auto activate = [&] {
        QDBusMessage m = QDBusMessage::createMethodCall(
            item.first, item.second, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        m << 10 << 10;
        bus.asyncCall(m, 5000);
    };
    double worst = 0;
    for (int i = 0; i < rounds; ++i) {
        // A window of that name already up would be taken for the popover.
        if (shown())
            return -1;
        QElapsedTimer t;
        t.start();
        activate();
        if (!VirtualSession::waitFor(shown, 10000))
            return -1;
        worst = std::max(worst, t.nsecsElapsed() / 1e6);
        activate();
        VirtualSession::waitFor([&] { return !shown(); }, 10000);
    }
    return worst;
}

double rssMb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

QString ownerOf(const QString &name)
{
    if (name.startsWith(QLatin1Char(':')))
        return name;
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("GetNameOwner"));
    m << name;
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
    return r.type() == QDBusMessage::ReplyMessage ? r.arguments().value(0).toString() : QString();
}

// Every unique name on the bus whose connection belongs to `pid` (Qt's tray icon has one of its own).
QStringList connectionsOf(qint64 pid)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage names = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
        QDBus::Block, 2000);
    QStringList found;
    for (const QString &name : names.arguments().value(0).toStringList()) {
        if (!name.startsWith(QLatin1Char(':')))
            continue;
        QDBusMessage p = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetConnectionUnixProcessID"));
        p << name;
        const QDBusMessage r = bus.call(p, QDBus::Block, 1000);
        if (r.type() == QDBusMessage::ReplyMessage && qint64(r.arguments().value(0).toUInt()) == pid)
            found.append(name);
    }
    return found;
}

// The GetAll calls a peer's items have had from the connection `name`, as the peer counts them.
int getAllsFrom(QProcess *peer, const QString &name)
{
    while (peer->canReadLine())
        peer->readLine();
    peer->write(("count " + name + "\n").toUtf8());
    QByteArray line;
    VirtualSession::waitFor(
        [&] {
            while (peer->canReadLine()) {
                line = peer->readLine();
                if (line.startsWith("getall "))
                    return true;
            }
            return false;
        },
        5000);
    return line.startsWith("getall ") ? line.split(' ').value(1).toInt() : -1;
}

struct Peers {
    std::vector<std::unique_ptr<QProcess>> list;
    bool start(const VirtualSession &session, const QStringList &arguments, int count = 1)
    {
        const QString path = QDir(binaryDir()).filePath(QStringLiteral("tests/desktop/peers/lumarch-test-sni-peer"));
        std::vector<QProcess *> started;
        for (int i = 0; i < count; ++i) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(session.processEnvironment());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(path, arguments + QStringList{QStringLiteral("--id"), QStringLiteral("bench-%1").arg(i)});
            started.push_back(p.get());
            list.push_back(std::move(p));
        }
        return VirtualSession::waitFor(
            [&] { return std::all_of(started.begin(), started.end(), [](QProcess *p) { return p->canReadLine(); }); },
            60000);
    }
    void stop()
    {
        for (auto &p : list)
            p->terminate();
        for (auto &p : list) {
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
        list.clear();
    }
    ~Peers() { stop(); }
};

void report(benchmark::State &state, const char *name, const Figures &f, double open, const Figures &base,
    double baseOpen, const Figures &bus)
{
    std::printf("%-28s stall max %7.1f ms  p95 %6.1f ms  (baseline max %6.1f, p95 %5.1f)  popover %7.1f ms "
                "(baseline %6.1f)  bus daemon max %6.1f p95 %5.1f  probes %d lost %d\n",
        name, f.maxMs, f.p95Ms, base.maxMs, base.p95Ms, open, baseOpen, bus.maxMs, bus.p95Ms, f.probes, f.lost);
    std::fflush(stdout);
    state.counters[std::string(name) + "_max_ms"] = f.maxMs;
    state.counters[std::string(name) + "_p95_ms"] = f.p95Ms;
    state.counters[std::string(name) + "_open_ms"] = open;
    state.counters[std::string(name) + "_bus_max_ms"] = bus.maxMs;
}

// A press on an item that never answers (Activate, its menu and ContextMenu
// all held), made by "--diag-press" 2 s after the start: once the stall around
// it, once the popover's opening right after it.
void hungPress(benchmark::State &state, VirtualSession &session, const Figures &base, double baseOpen)
{
    Peers peers;
    peers.start(session,
        {QStringLiteral("--title"), QStringLiteral("WireGuard"), QStringLiteral("--menu"), QStringLiteral("--hold"),
            QStringLiteral("Activate,GetLayout,ContextMenu")});
    Figures f, bus;
    double open = -1;
    for (const bool openPopover : {false, true}) {
        QProcess diag;
        diag.setProcessEnvironment(session.processEnvironment());
        diag.start(QDir(binaryDir()).filePath(QStringLiteral("lumarch")), {QStringLiteral("--diag-press")});
        QElapsedTimer sinceStart;
        sinceStart.start();
        std::pair<QString, QString> item;
        VirtualSession::waitFor(
            [&] {
                item = ownItem(diag.processId());
                return !item.first.isEmpty();
            },
            20000);
        if (item.first.isEmpty()) {
            std::printf("--diag-press: no tray item of its own\n");
            return;
        }
        if (!openPopover) {
            // From its item's arrival until the window dump at 3.5 s ends it.
            f = probe(item, int(std::max<qint64>(500, 3400 - sinceStart.elapsed())), &bus);
        } else {
            QByteArray err;
            VirtualSession::waitFor(
                [&] {
                    err += diag.readAllStandardError();
                    return err.contains("diag-press: pressing");
                },
                10000);
            if (err.contains("diag-press: pressing"))
                open = popoverOpenMs(session, item, diag.processId(), 1);
        }
        diag.waitForFinished(10000);
    }
    report(state, "press on a hung item", f, open, base, baseOpen, bus);
}

void MainLoopStall(benchmark::State &state)
{
    benchApplication();
    const int crowd = qEnvironmentVariableIsSet("LUMARCH_BENCH_CROWD")
        ? std::max(1, qEnvironmentVariableIntValue("LUMARCH_BENCH_CROWD"))
        : 100;
    const int probeMs = 6000;
    for (auto _ : state) {
        VirtualSession session;
        if (!session.start(QStringLiteral("xfce4"))) {
            state.SkipWithError(qPrintable(session.errorString()));
            return;
        }
        session.exportEnvironment();
        QProcess lumarch;
        lumarch.setProcessEnvironment(session.processEnvironment());
        lumarch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        lumarch.start(QDir(binaryDir()).filePath(QStringLiteral("lumarch")));
        std::pair<QString, QString> item;
        VirtualSession::waitFor(
            [&] {
                item = ownItem(lumarch.processId());
                return !item.first.isEmpty();
            },
            20000);
        if (item.first.isEmpty()) {
            state.SkipWithError("Lumarch's own tray item did not appear");
            return;
        }
        const qint64 pid = lumarch.processId();

        Figures bus;
        const Figures base = probe(item, probeMs, &bus);
        const double baseOpen = popoverOpenMs(session, item, pid);
        report(state, "no peer", base, baseOpen, base, baseOpen, bus);

        Peers peers;
        peers.start(session,
            {QStringLiteral("--mode"), QStringLiteral("hung"), QStringLiteral("--signal-rate"), QStringLiteral("10")});
        Figures f = probe(item, probeMs, &bus);
        report(state, "hung, signals 10/s", f, popoverOpenMs(session, item, pid), base, baseOpen, bus);
        peers.stop();

        peers.start(session, {QStringLiteral("--huge"), QStringLiteral("--signal-rate"), QStringLiteral("2")});
        f = probe(item, probeMs, &bus);
        report(state, "61 MiB pixmap, 2/s", f, popoverOpenMs(session, item, pid), base, baseOpen, bus);
        // Who moved the pixmap: each GetAll of that item sends all 61 MiB through the bus daemon.
        int byLumarch = 0;
        for (const QString &name : connectionsOf(pid))
            byLumarch += std::max(0, getAllsFrom(peers.list.front().get(), name));
        std::printf("%-28s GetAll of the oversized item: by Lumarch %d, by the panel's tray host %d\n", "", byLumarch,
            getAllsFrom(peers.list.front().get(), ownerOf(QStringLiteral("org.kde.StatusNotifierWatcher"))));
        peers.stop();

        const double rssBefore = rssMb(pid);
        const qsizetype itemsBefore = watcherEntries().size();
        // The crowd arrives while the probe runs.
        Figures crowdFigures;
        // Started by one shell, so this process's own loop stays free for the probe.
        QProcess crowdShell;
        crowdShell.setProcessEnvironment(session.processEnvironment());
        crowdShell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QString peer = QDir(binaryDir()).filePath(QStringLiteral("tests/desktop/peers/lumarch-test-sni-peer"));
        QTimer::singleShot(500, [&] {
            crowdShell.start(QStringLiteral("sh"),
                {QStringLiteral("-c"),
                    QStringLiteral("trap 'kill $pids 2>/dev/null; exit 0' TERM; pids=; i=0; while [ $i -lt %1 ]; do "
                                   "\"$0\" --count 2 --id crowd-$i >/dev/null & pids=\"$pids $!\"; i=$((i+1)); "
                                   "done; wait")
                        .arg(crowd),
                    peer});
        });
        crowdFigures = probe(item, probeMs, &bus);
        const std::string name = std::to_string(crowd) + " peers x 2 items";
        report(state, name.c_str(), crowdFigures, popoverOpenMs(session, item, pid), base, baseOpen, bus);
        crowdShell.terminate();
        crowdShell.waitForFinished(10000);
        if (!VirtualSession::waitFor([&] { return watcherEntries().size() <= itemsBefore; }, 30000))
            std::printf("the crowd did not leave: %lld items listed\n", qlonglong(watcherEntries().size()));
        // Some time for the departures to be heard and the memory returned.
        probe(item, 3000);
        const double rssAfter = rssMb(pid);
        std::printf("RSS before the crowd %.1f MB, after it left %.1f MB (%+.1f MB)\n", rssBefore, rssAfter,
            rssAfter - rssBefore);
        state.counters["rss_before_mb"] = rssBefore;
        state.counters["rss_after_mb"] = rssAfter;

        lumarch.terminate();
        if (!lumarch.waitForFinished(5000))
            lumarch.kill();

        hungPress(state, session, base, baseOpen);
    }
}

} // namespace

BENCHMARK(MainLoopStall)->Iterations(1)->Unit(benchmark::kSecond);
