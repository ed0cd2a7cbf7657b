// Time to the tray and to the first frame, beside the anchor applications
// (bench/anchors), in one virtual session with xfce4-panel, yad and copyq:
//
//   registered: the program's start to its StatusNotifierItem appearing at the
//               panel's watcher (the watcher's signal, heard by this process);
//   click:      Activate on that item to the first painted frame of the window
//               it opens ("frame <ns>" on the program's standard error, on
//               CLOCK_MONOTONIC; Lumarch prints it with LUMARCH_FRAME_TIMES);
//               the first open apart, then the median of later ones;
//   refresh:    Lumarch's main-thread CPU per application switch (two of the
//               one-window programs activated in turn), when nothing else changes:
//               measured once the program is quiet, after the CPU it took from
//               its start to then ("CPU until quiet");
//   RSS:        resident set 1.5 s after the item registered, and 1 s after the
//               first open.
// Each program starts once the session's X server, window manager and panel
// are quiet (300 windows just mapped keep the window manager busy for seconds).
//
// For anchors A, B, B-lazy and Lumarch; then Lumarch with 2 or 200 tray items and
// 10, 100 or 300 running applications (bench/tools/one_window, one window each).
// Ratios are to the anchor or to the smallest case of the same run.
// LUMARCH_BENCH_CASE=ITEMS,APPS runs only that case of Lumarch (for profiling);
// LUMARCH_BENCH_ROUNDS=N clicks N times instead of 7 for each median.
// Goals: click <= 16.7 ms with 100 apps and 200 items and <= 1.5 x the 2-item,
// 10-app case; registered <= 1.2 x B and <= 150 ms with 300 apps; refresh
// <= 20 us per application and per tray item; RSS <= 1.1 x B-lazy after
// start-up and <= 1.1 x B after the first open.

#include "BenchApp.h"
#include "VirtualSession.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

QString binaryDir() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("..")); }

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The watcher's registrations as they come, with the time each was heard.
class Registrations : public QObject {
    Q_OBJECT
public:
    std::vector<std::pair<QString, long long>> seen;
    void listen()
    {
        QDBusConnection::sessionBus().connect(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("StatusNotifierItemRegistered"), this, SLOT(onRegistered(QString)));
    }
    // The first registration since `from` whose service belongs to `pid`: "service path" and its time.
    std::optional<std::pair<std::pair<QString, QString>, long long>> of(qint64 pid, size_t from) const
    {
        for (size_t i = from; i < seen.size(); ++i) {
            const QString &e = seen[i].first;
            const qsizetype slash = e.indexOf(QLatin1Char('/'));
            const QString service = slash < 0 ? e : e.left(slash);
            QDBusMessage p = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"));
            p << service;
            const QDBusMessage r = QDBusConnection::sessionBus().call(p, QDBus::Block, 2000);
            if (r.type() == QDBusMessage::ReplyMessage && qint64(r.arguments().value(0).toUInt()) == pid)
                return std::make_pair(
                    std::make_pair(service, slash < 0 ? QStringLiteral("/StatusNotifierItem") : e.mid(slash)),
                    seen[i].second);
        }
        return std::nullopt;
    }
public Q_SLOTS:
    void onRegistered(const QString &entry) { seen.emplace_back(entry, nowNs()); }
};

struct Figures {
    double registeredMs = -1, firstClickMs = -1, clickMs = -1;
    double rssStartMiB = -1, rssOpenMiB = -1; // resident set after start-up, after the first open
};

double rssMiB(qint64 pid)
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

// A tray program under test: started, its item found, clicked.
struct TrayProgram {
    QProcess process;
    QByteArray stderrBuffer;
    std::vector<long long> frames;
    std::pair<QString, QString> item;

    void readFrames()
    {
        stderrBuffer += process.readAllStandardError();
        qsizetype nl;
        while ((nl = stderrBuffer.indexOf('\n')) >= 0) {
            const QByteArray line = stderrBuffer.left(nl);
            stderrBuffer.remove(0, nl + 1);
            if (line.startsWith("frame "))
                frames.push_back(line.mid(6).toLongLong());
        }
    }
    // Activate, then the time to the next frame line; -1 when none came in 5 s.
    double click()
    {
        const size_t before = frames.size();
        const long long sent = nowNs();
        QDBusMessage m = QDBusMessage::createMethodCall(
            item.first, item.second, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        m << 10 << 10;
        QDBusConnection::sessionBus().asyncCall(m, 5000);
        if (!VirtualSession::waitFor(
                [&] {
                    readFrames();
                    return frames.size() > before;
                },
                5000))
            return -1;
        return double(frames[before] - sent) / 1e6;
    }
    void toggleClosed()
    {
        QDBusMessage m = QDBusMessage::createMethodCall(
            item.first, item.second, QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
        m << 10 << 10;
        QDBusConnection::sessionBus().asyncCall(m, 5000);
        // Lumarch takes a click within 400 ms of a close for the closing click itself.
        VirtualSession::waitFor([] { return false; }, 600);
    }
    ~TrayProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(2000);
        }
    }
};

Figures measureProgram(VirtualSession &session, Registrations &regs, const QString &program, int rounds,
    std::unique_ptr<TrayProgram> *keep = nullptr)
{
    auto p = std::make_unique<TrayProgram>();
    QProcessEnvironment env = session.processEnvironment();
    env.insert(QStringLiteral("LUMARCH_FRAME_TIMES"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    p->process.setProcessEnvironment(env);
    Figures f;
    const size_t from = regs.seen.size();
    const long long started = nowNs();
    p->process.start(program);
    if (!p->process.waitForStarted(5000))
        return f;
    const qint64 pid = p->process.processId();
    std::optional<std::pair<std::pair<QString, QString>, long long>> found;
    VirtualSession::waitFor(
        [&] {
            p->readFrames();
            found = regs.of(pid, from);
            return found.has_value();
        },
        20000);
    if (!found)
        return f;
    f.registeredMs = double(found->second - started) / 1e6;
    p->item = found->first;
    // Settled: what start-up left running in the background is done.
    VirtualSession::waitFor([] { return false; }, 1500);
    f.rssStartMiB = rssMiB(pid);
    f.firstClickMs = p->click();
    VirtualSession::waitFor([] { return false; }, 1000);
    f.rssOpenMiB = rssMiB(pid);
    p->toggleClosed();
    std::vector<double> clicks;
    for (int i = 0; i < rounds; ++i) {
        clicks.push_back(p->click());
        p->toggleClosed();
    }
    f.clickMs = median(clicks);
    if (keep)
        *keep = std::move(p);
    return f;
}

// How many items the panel's watcher lists now.
int registeredItems()
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    m << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage r = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
    if (r.type() != QDBusMessage::ReplyMessage)
        return -1;
    return int(qvariant_cast<QDBusVariant>(r.arguments().value(0)).variant().toStringList().size());
}

// The main thread's CPU time, from the scheduler, in ns.
long long mainThreadCpuNs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/task/%1/schedstat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong();
}

// Waits until the session's own processes are quiet (the X server, the window
// manager and the panel together under 5 % of a core over 250 ms), at most
// 30 s: 300 windows just mapped keep openbox busy for seconds, and a start
// measured meanwhile would share the cores with it.
void waitSessionQuiet(const VirtualSession &session)
{
    std::vector<qint64> pids;
    for (const QString &name : {QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xfce4-panel")}) {
        if (const qint64 pid = session.pidOf(name))
            pids.push_back(pid);
    }
    const auto busy = [&] {
        long long sum = 0;
        for (qint64 pid : pids)
            sum += std::max(0LL, mainThreadCpuNs(pid));
        return sum;
    };
    long long last = busy();
    for (int i = 0; i < 120; ++i) {
        VirtualSession::waitFor([] { return false; }, 250);
        const long long now = busy();
        if (now - last < 12500000LL)
            return;
        last = now;
    }
}

struct Windows {
    std::vector<std::unique_ptr<QProcess>> list;
    std::vector<QString> ids;
    bool growTo(VirtualSession &session, int n)
    {
        const QString tool = QDir(binaryDir()).filePath(QStringLiteral("bench/lumarch-bench-window"));
        std::vector<QProcess *> started;
        while (int(list.size()) < n) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(session.processEnvironment());
            p->start(tool, {QStringLiteral("app-%1").arg(list.size())});
            started.push_back(p.get());
            list.push_back(std::move(p));
        }
        const bool ok = VirtualSession::waitFor(
            [&] { return std::all_of(started.begin(), started.end(), [](QProcess *p) { return p->canReadLine(); }); },
            60000);
        for (QProcess *p : started)
            ids.push_back(QString::fromLatin1(p->readLine().trimmed().split(' ').value(1)));
        // Running means managed: the window manager has listed every one.
        return ok
            && VirtualSession::waitFor(
                [&] {
                    QByteArray out;
                    session.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")},
                        5000, &out);
                    return out.count(',') + 1 >= n;
                },
                60000);
    }
    ~Windows()
    {
        for (auto &p : list)
            p->terminate();
        for (auto &p : list)
            p->waitForFinished(2000);
    }
};

// Waits until the program's main thread is quiet (under 20 ms of CPU in a
// second), at most 30 s: what start-up left to do (the pixel looks at a tray
// of many items take seconds) is no cost of a switch. The CPU it took, in ms.
double settleCpuMs(qint64 pid)
{
    long long last = mainThreadCpuNs(pid);
    for (int i = 0; i < 30; ++i) {
        VirtualSession::waitFor([] { return false; }, 1000);
        const long long now = mainThreadCpuNs(pid);
        if (now - last < 20000000LL)
            break;
        last = now;
    }
    return double(mainThreadCpuNs(pid)) / 1e6;
}

// Main-thread CPU per application switch, over `switches` switches.
double refreshCpuUs(VirtualSession &session, qint64 pid, const Windows &windows, int switches)
{
    if (windows.ids.size() < 2)
        return -1;
    auto activate = [&](const QString &id) {
        session.run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    };
    activate(windows.ids[0]);
    VirtualSession::waitFor([] { return false; }, 500);
    const long long before = mainThreadCpuNs(pid);
    for (int i = 0; i < switches; ++i)
        activate(windows.ids[size_t(1 - i % 2)]);
    VirtualSession::waitFor([] { return false; }, 500);
    return double(mainThreadCpuNs(pid) - before) / 1e3 / switches;
}

void TrayTiming(benchmark::State &state)
{
    benchApplication();
    // LUMARCH_BENCH_ROUNDS: more clicks a program, for a steadier median on a busy machine.
    const int asked = qEnvironmentVariableIntValue("LUMARCH_BENCH_ROUNDS");
    const int rounds = asked > 0 ? asked : 7, switches = 20;
    for (auto _ : state) {
        VirtualSession session;
        if (!session.start(QStringLiteral("xfce4"), {QStringLiteral("yad"), QStringLiteral("copyq")})) {
            state.SkipWithError(qPrintable(session.errorString()));
            return;
        }
        session.exportEnvironment();
        Registrations regs;
        regs.listen();
        const QString dir = binaryDir();
        std::map<std::string, Figures> anchors;
        for (const auto &[name, file] : qEnvironmentVariableIsSet("LUMARCH_BENCH_CASE")
                ? std::vector<std::pair<std::string, QString>>{}
                : std::vector<std::pair<std::string, QString>>{{"A", QStringLiteral("bench/lumarch-anchor-a")},
                    {"B", QStringLiteral("bench/lumarch-anchor-b")},
                    {"B-lazy", QStringLiteral("bench/lumarch-anchor-b-lazy")}}) {
            waitSessionQuiet(session);
            anchors[name] = measureProgram(session, regs, QDir(dir).filePath(file), rounds);
            const Figures &f = anchors[name];
            std::printf("%-8s registered %6.1f ms  first click->frame %6.1f ms  click->frame %6.1f ms  "
                        "RSS %5.1f MiB, after the first open %5.1f MiB\n",
                name.c_str(), f.registeredMs, f.firstClickMs, f.clickMs, f.rssStartMiB, f.rssOpenMiB);
            std::fflush(stdout);
        }
        const Figures &b = anchors["B"];

        Windows windows;
        QProcess items;
        struct Case {
            int items, apps;
        };
        const Case cases[] = {{2, 10}, {200, 10}, {2, 100}, {200, 100}, {2, 300}};
        std::map<std::pair<int, int>, std::pair<Figures, double>> results;
        const QStringList only = qEnvironmentVariable("LUMARCH_BENCH_CASE").split(QLatin1Char(','));
        for (const Case &c : cases) {
            if (only.size() == 2 && (only[0].toInt() != c.items || only[1].toInt() != c.apps))
                continue;
            if (!windows.growTo(session, c.apps)) {
                state.SkipWithError("the one-window programs did not all map");
                return;
            }
            // yad and copyq are the two; a peer adds the other 198.
            if (c.items > 2 && items.state() == QProcess::NotRunning) {
                items.setProcessEnvironment(session.processEnvironment());
                items.start(QDir(dir).filePath(QStringLiteral("tests/desktop/peers/lumarch-test-sni-peer")),
                    {QStringLiteral("--count"), QString::number(c.items - 2), QStringLiteral("--id"),
                        QStringLiteral("many")});
                VirtualSession::waitFor([&] { return items.canReadLine(); }, 20000);
            } else if (c.items <= 2 && items.state() != QProcess::NotRunning) {
                items.terminate();
                items.waitForFinished(5000);
                // The panel takes a while to drop 198 items; a start measured
                // meanwhile would time the panel, not the program.
                VirtualSession::waitFor([] { return registeredItems() <= 2; }, 20000);
            }
            waitSessionQuiet(session);
            std::unique_ptr<TrayProgram> lumarch;
            const Figures f
                = measureProgram(session, regs, QDir(dir).filePath(QStringLiteral("lumarch")), rounds, &lumarch);
            const double settled = lumarch ? settleCpuMs(lumarch->process.processId()) : -1;
            const double cpu = lumarch ? refreshCpuUs(session, lumarch->process.processId(), windows, switches) : -1;
            results[{c.items, c.apps}] = {f, cpu};
            std::printf("Lumarch, %3d items %3d apps: registered %6.1f ms  first click->frame %6.1f ms  "
                        "click->frame %6.1f ms  refresh CPU %7.1f us a switch  RSS %5.1f / %5.1f MiB  "
                        "(CPU until quiet %.0f ms)\n",
                c.items, c.apps, f.registeredMs, f.firstClickMs, f.clickMs, cpu, f.rssStartMiB, f.rssOpenMiB, settled);
            std::fflush(stdout);
        }
        if (items.state() != QProcess::NotRunning) {
            items.terminate();
            items.waitForFinished(5000);
        }

        const auto &small = results[{2, 10}];
        const auto &big = results[{200, 100}];
        const auto &many = results[{2, 300}];
        std::printf("\n");
        std::printf("registered: Lumarch %.1f ms = %.2f x B (goal <= 1.2); with 300 apps %.1f ms (goal <= 150)\n",
            small.first.registeredMs, small.first.registeredMs / b.registeredMs, many.first.registeredMs);
        std::printf("click->frame: Lumarch %.1f ms = %.2f x B, %.2f x A; 200 items 100 apps %.1f ms = %.2f x the "
                    "2/10 case (goals <= 16.7 ms, <= 1.5 x)\n",
            small.first.clickMs, small.first.clickMs / b.clickMs, small.first.clickMs / anchors["A"].clickMs,
            big.first.clickMs, big.first.clickMs / small.first.clickMs);
        std::printf("RSS after start-up: Lumarch %.1f MiB = %.2f x B-lazy (goal <= 1.1), %.2f x B; after the first "
                    "open %.1f MiB = %.2f x B (goal <= 1.1)\n",
            small.first.rssStartMiB, small.first.rssStartMiB / anchors["B-lazy"].rssStartMiB,
            small.first.rssStartMiB / b.rssStartMiB, small.first.rssOpenMiB, small.first.rssOpenMiB / b.rssOpenMiB);
        std::printf("first click->frame (scene built): Lumarch %.1f ms, B-lazy %.1f ms = %.2f x\n",
            small.first.firstClickMs, anchors["B-lazy"].firstClickMs,
            small.first.firstClickMs / anchors["B-lazy"].firstClickMs);
        const double perApp = (many.second - small.second) / 290.0;
        const double perItem = (results[{200, 10}].second - small.second) / 198.0;
        std::printf("refresh CPU a switch: %.1f us at 2 items 10 apps; %.2f us more per app (10 -> 300), %.2f us "
                    "more per item (2 -> 200) (goals <= 20 us each)\n",
            small.second, perApp, perItem);
        state.counters["click_ms"] = small.first.clickMs;
        state.counters["click_200i_100a_ms"] = big.first.clickMs;
        state.counters["registered_ms"] = small.first.registeredMs;
        state.counters["rss_start_mib"] = small.first.rssStartMiB;
        state.counters["rss_open_mib"] = small.first.rssOpenMiB;
        state.counters["registered_300a_ms"] = many.first.registeredMs;
        state.counters["refresh_us_per_app"] = perApp;
        state.counters["refresh_us_per_item"] = perItem;
    }
}

} // namespace

BENCHMARK(TrayTiming)->Iterations(1)->Unit(benchmark::kSecond);

#include "bench_timing.moc"
