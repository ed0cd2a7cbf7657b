// The running program's main-loop stall and popover open time, measured from
// outside in a virtual session with xfce4-panel, beside the no-peer baseline of
// the same run:
//
//   stall: a Properties.Get of Lumarch's own tray item's Id every 20 ms, which
//          Lumarch answers on its main thread; the reply's delay is the stall.
//          It crosses the session bus daemon, so whatever loads the daemon
//          (a panel fetching a huge pixmap) shows in it too. Beside it:
//   x:     a _NET_WM_PING to one of Lumarch's windows every 20 ms, from this
//          process's own X connection; Qt answers it on the main thread, and
//          no bus daemon is in the way, so it tells Lumarch's own stall
//          unless the X server itself is busy. Beside it:
//   server: a GetInputFocus round trip on the same connection, which only the
//          X server answers: an X ping's delay that shows here too is the
//          server's (a panel uploading a huge image), not Lumarch's. Each
//          tick's ping less its own round trip is printed too ("ping less
//          server"): what is left is Lumarch's part, its threads' waits for
//          a core included, which a machine busy moving a peer's megabytes
//          (the bus daemon, the panel's tray host) makes long;
//   bus:   a GetId to the bus daemon itself, the daemon's own latency.
//   open:  Activate on that item until its window named "Lumarch" is visible
//          (through xdotool, whose own start is part of every figure alike).
//
// Scenarios: no peer; a hung peer that signals NewIcon/NewTitle/NewStatus at
// 10/s; 100 peers x 2 items arriving at once (LUMARCH_BENCH_CROWD sets the
// number of peers); a peer with a 61 MiB pixmap and a 100 KB title signalling
// at 2/s; a press on an item that never answers ("--diag-press" on a peer
// titled WireGuard), with the popover opened right after it. RSS is read
// before the crowd comes and after it has left. The X server stopped (SIGSTOP
// on the session's Xvfb) for 3 s right after it sent a burst of events that
// make Lumarch read X (40 new windows carrying _XEMBED_INFO); the D-Bus probe
// runs meanwhile, the X ping does not (the server answers nothing). Last, the oversized peer once
// more with Lumarch stopped: the daemon's latency then is no doing of Lumarch's.
// LUMARCH_BENCH_SCENARIOS picks some of hung, huge, crowd, xstop, alone, press (all by
// default); LUMARCH_BENCH_PANEL another panel of the virtual session (lxqt).
// Goals: max stall <= 50 ms with the hung and the oversized peers, <= 100 ms with
// the crowd; RSS back within 10 MB of the baseline. The stall is judged on the
// X ping; with the oversized peer the D-Bus probe mostly tells the daemon's
// latency. Neither sorts out the time Lumarch's threads wait for a core while
// other processes run: on a machine of few cores that is part of every figure.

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
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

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

// _NET_WM_PING from an X connection of our own. Qt lists the protocol in
// WM_PROTOCOLS on every window it makes and answers on the main thread by
// sending the message back to the root window for StructureNotify (and the
// window manager's SubstructureRedirect), which is what we listen for there.
class XPing {
public:
    explicit XPing(const QString &display)
    {
        m_c = xcb_connect(qPrintable(display), nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        m_pid = atom("_NET_WM_PID");
        const quint32 mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_c), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~XPing()
    {
        m_notifier.reset();
        if (m_c)
            xcb_disconnect(m_c);
    }
    bool isOpen() const { return m_c && !xcb_connection_has_error(m_c); }

    // A window of `pid` that takes _NET_WM_PING; 0 when it has none (yet).
    xcb_window_t findWindow(qint64 pid)
    {
        if (!isOpen())
            return 0;
        std::vector<xcb_window_t> pending{m_root};
        while (!pending.empty()) {
            const xcb_window_t w = pending.back();
            pending.pop_back();
            if (w != m_root && cardinal(w, m_pid) == quint32(pid) && takesPing(w))
                return w;
            xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr);
            if (!tree)
                continue;
            const xcb_window_t *children = xcb_query_tree_children(tree);
            pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
            free(tree);
        }
        return 0;
    }

    // Sends one ping; `answered` gets its delay in ms when the answer comes.
    void ping(xcb_window_t window, std::function<void(double)> answered)
    {
        // Far above the server times a window manager's own pings carry.
        const quint32 token = 0x7f000000u + ++m_sent;
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = window;
        e.type = m_protocols;
        e.data.data32[0] = m_ping;
        e.data.data32[1] = token;
        e.data.data32[2] = window;
        m_waiting[token] = {m_clock.nsecsElapsed(), std::move(answered)};
        xcb_send_event(m_c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(m_c);
        drain();
    }
    // A GetInputFocus, answered by the server alone; `answered` gets its delay in ms.
    void roundTrip(std::function<void(double)> answered)
    {
        const unsigned int sequence = xcb_get_input_focus(m_c).sequence;
        m_trips.push_back({sequence, m_clock.nsecsElapsed(), std::move(answered)});
        xcb_flush(m_c);
        drain();
    }
    size_t pending() const { return m_waiting.size() + m_trips.size(); }
    size_t pendingPings() const { return m_waiting.size(); }
    size_t pendingTrips() const
    {
        return size_t(std::count_if(m_trips.cbegin(), m_trips.cend(), [](const Trip &t) { return bool(t.answered); }));
    }
    void forgetPending()
    {
        m_waiting.clear();
        // Their replies are still read (and dropped), so xcb keeps no cookie waiting.
        for (Trip &t : m_trips)
            t.answered = nullptr;
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r
            = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    }
    quint32 cardinal(xcb_window_t w, xcb_atom_t property)
    {
        xcb_get_property_reply_t *r
            = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        quint32 v = 0;
        if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
            v = *static_cast<const quint32 *>(xcb_get_property_value(r));
        free(r);
        return v;
    }
    bool takesPing(xcb_window_t w)
    {
        xcb_get_property_reply_t *r
            = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, m_protocols, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool found = false;
        if (r && r->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            found = std::find(atoms, atoms + n, m_ping) != atoms + n;
        }
        free(r);
        return found;
    }
    void drain()
    {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(m_c)) {
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(ev);
                if (m->type == m_protocols && m->data.data32[0] == m_ping) {
                    const auto it = m_waiting.find(m->data.data32[1]);
                    if (it != m_waiting.end()) {
                        const double ms = (m_clock.nsecsElapsed() - it->second.first) / 1e6;
                        auto answered = std::move(it->second.second);
                        m_waiting.erase(it);
                        answered(ms);
                    }
                }
            }
            free(ev);
        }
        // Replies come in order: the first one not in yet holds the rest back.
        while (!m_trips.empty()) {
            void *reply = nullptr;
            xcb_generic_error_t *error = nullptr;
            if (!xcb_poll_for_reply(m_c, m_trips.front().sequence, &reply, &error))
                break;
            free(reply);
            free(error);
            Trip t = std::move(m_trips.front());
            m_trips.erase(m_trips.begin());
            if (t.answered)
                t.answered((m_clock.nsecsElapsed() - t.sent) / 1e6);
        }
    }

    struct Trip {
        unsigned int sequence = 0;
        qint64 sent = 0;
        std::function<void(double)> answered;
    };
    std::vector<Trip> m_trips;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_protocols = 0, m_ping = 0, m_pid = 0;
    quint32 m_sent = 0;
    std::map<quint32, std::pair<qint64, std::function<void(double)>>> m_waiting;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// What probe() sends besides the item's Get.
struct ProbeExtras {
    Figures *bus = nullptr; // the daemon's GetId
    Figures *x = nullptr; // the X ping, when `xping` and `window` are set
    Figures *server = nullptr; // the X server's own round trip, with `x`
    Figures *own = nullptr; // each tick's X ping less its round trip, with `server`
    XPing *xping = nullptr;
    xcb_window_t window = 0;
};

// Probes every 20 ms for `ms`; a probe without answer in 5 s counts as lost.
// Each tick also pings the bus daemon: a peer that floods the bus (a panel
// reading a huge pixmap again and again) delays every message on it, and that
// part of a probe's delay is no stall of Lumarch's.
Figures probe(const std::pair<QString, QString> &item, int ms, const ProbeExtras &extras = {})
{
    QDBusConnection connection = QDBusConnection::sessionBus();
    std::vector<double> delays, busDelays, xDelays, serverDelays;
    // Each tick's ping and round trip, to tell what the server's own delay leaves of the ping's.
    std::map<int, double> pingOf, tripOf;
    int ticks = 0;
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
    const bool withX = extras.x && extras.xping && extras.window;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (clock.elapsed() >= ms)
            return;
        if (!item.first.isEmpty()) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                item.first, item.second, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Id");
            send(get, delays, lost);
        }
        if (extras.bus) {
            send(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                     QStringLiteral("GetId")),
                busDelays, busLost);
        }
        if (withX) {
            const int t = ticks++;
            extras.xping->ping(extras.window, [&, t](double delay) {
                xDelays.push_back(delay);
                pingOf[t] = delay;
            });
            if (extras.server) {
                extras.xping->roundTrip([&, t](double delay) {
                    serverDelays.push_back(delay);
                    tripOf[t] = delay;
                });
            }
        }
    });
    tick.start(20);
    VirtualSession::waitFor(
        [&] { return clock.elapsed() >= ms && pending == 0 && (!withX || extras.xping->pending() == 0); }, ms + 10000);
    if (extras.bus)
        *extras.bus = summary(busDelays, busLost);
    if (withX) {
        *extras.x = summary(xDelays, int(extras.xping->pendingPings()));
        if (extras.server)
            *extras.server = summary(serverDelays, int(extras.xping->pendingTrips()));
        if (extras.own) {
            std::vector<double> own;
            for (const auto &[t, ping] : pingOf) {
                if (const auto trip = tripOf.find(t); trip != tripOf.end())
                    own.push_back(std::max(0.0, ping - trip->second));
            }
            *extras.own = summary(own, 0);
        }
        extras.xping->forgetPending();
    } else if (extras.x) {
        *extras.x = Figures{};
    }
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

// What the peer counts of the calls from the connection `name`: "count" gives
// the GetAll calls, "pixmaps" the Get calls of a pixmap property.
int peerCount(QProcess *peer, const QString &name, const char *question = "count", const char *answer = "getall ")
{
    while (peer->canReadLine())
        peer->readLine();
    peer->write((QByteArray(question) + ' ' + name.toUtf8() + '\n'));
    QByteArray line;
    VirtualSession::waitFor(
        [&] {
            while (peer->canReadLine()) {
                line = peer->readLine();
                if (line.startsWith(answer))
                    return true;
            }
            return false;
        },
        5000);
    return line.startsWith(answer) ? line.split(' ').value(1).toInt() : -1;
}

int getAllsFrom(QProcess *peer, const QString &name) { return peerCount(peer, name); }
int pixmapsTo(QProcess *peer, const QString &name) { return peerCount(peer, name, "pixmaps", "pixmaps "); }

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

// The figures of one scenario, with those of the no-peer run beside them.
struct Row {
    Figures dbus, x, server, own, daemon;
    double open = -1;
};

void report(benchmark::State &state, const char *name, const Row &r, const Row &base)
{
    auto xFigure = [](const Figures &x) {
        return x.probes == 0 ? std::string("      -") : QString::asprintf("%7.1f", x.maxMs).toStdString();
    };
    std::printf("%-24s D-Bus probe max %6.1f p95 %5.1f | X ping max %s p95 %5.1f | X server max %s p95 %5.1f | "
                "ping less server max %s p95 %5.1f | daemon max %6.1f p95 %5.1f | "
                "popover %6.1f ms | baseline D-Bus %.1f/%.1f, X %.1f/%.1f, popover %.1f | probes %d/%d lost %d/%d\n",
        name, r.dbus.maxMs, r.dbus.p95Ms, xFigure(r.x).c_str(), r.x.p95Ms, xFigure(r.server).c_str(), r.server.p95Ms,
        xFigure(r.own).c_str(), r.own.p95Ms, r.daemon.maxMs, r.daemon.p95Ms, r.open, base.dbus.maxMs, base.dbus.p95Ms,
        base.x.maxMs, base.x.p95Ms, base.open, r.dbus.probes, r.x.probes, r.dbus.lost, r.x.lost);
    std::fflush(stdout);
    state.counters[std::string(name) + "_max_ms"] = r.dbus.maxMs;
    state.counters[std::string(name) + "_p95_ms"] = r.dbus.p95Ms;
    state.counters[std::string(name) + "_x_max_ms"] = r.x.maxMs;
    state.counters[std::string(name) + "_x_p95_ms"] = r.x.p95Ms;
    state.counters[std::string(name) + "_xserver_max_ms"] = r.server.maxMs;
    state.counters[std::string(name) + "_x_own_max_ms"] = r.own.maxMs;
    state.counters[std::string(name) + "_open_ms"] = r.open;
    state.counters[std::string(name) + "_bus_max_ms"] = r.daemon.maxMs;
}

bool wanted(const char *scenario)
{
    const QString chosen = qEnvironmentVariable("LUMARCH_BENCH_SCENARIOS");
    return chosen.isEmpty() || chosen.split(QLatin1Char(',')).contains(QLatin1String(scenario));
}

// The probes of a scenario on a running Lumarch: the window to ping is looked
// for each time, since the popover's appears only once it has opened.
Row measure(const std::pair<QString, QString> &item, qint64 pid, XPing &xping, int ms)
{
    Row r;
    const ProbeExtras extras{&r.daemon, &r.x, &r.server, &r.own, &xping, xping.findWindow(pid)};
    r.dbus = probe(item, ms, extras);
    return r;
}

// A press on an item that never answers (Activate, its menu and ContextMenu
// all held), made by "--diag-press" 2 s after the start: once the stall around
// it, once the popover's opening right after it.
void hungPress(benchmark::State &state, VirtualSession &session, XPing &xping, const Row &base)
{
    Peers peers;
    peers.start(session,
        {QStringLiteral("--title"), QStringLiteral("WireGuard"), QStringLiteral("--menu"), QStringLiteral("--hold"),
            QStringLiteral("Activate,GetLayout,ContextMenu")});
    Row row;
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
            const double open = row.open;
            row = measure(item, diag.processId(), xping, int(std::max<qint64>(500, 3400 - sinceStart.elapsed())));
            row.open = open;
        } else {
            QByteArray err;
            VirtualSession::waitFor(
                [&] {
                    err += diag.readAllStandardError();
                    return err.contains("diag-press: pressing");
                },
                10000);
            if (err.contains("diag-press: pressing"))
                row.open = popoverOpenMs(session, item, diag.processId(), 1);
        }
        diag.waitForFinished(10000);
    }
    report(state, "press on a hung item", row, base);
}

// The X server stopped for 3 s just after it sent the events of 40 new
// windows that carry _XEMBED_INFO, each of which Lumarch looks at.
void stoppedServer(
    benchmark::State &state, VirtualSession &session, const std::pair<QString, QString> &item, const Row &base)
{
    const qint64 server = session.pidOf(QStringLiteral("Xvfb"));
    xcb_connection_t *c = xcb_connect(session.display().toLocal8Bit().constData(), nullptr);
    if (server <= 0 || xcb_connection_has_error(c)) {
        std::printf("X stopped: no Xvfb or no X connection of our own\n");
        xcb_disconnect(c);
        return;
    }
    const char name[] = "_XEMBED_INFO";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t info = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(atom);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    for (int i = 0; i < 40; ++i) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 16, 16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
            XCB_COPY_FROM_PARENT, 0, nullptr);
        const uint32_t xembed[2] = {0, 1};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, info, info, 32, 2, xembed);
    }
    // Carried out, and the events sent, before the server stops.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    ::kill(pid_t(server), SIGSTOP);
    Row r;
    r.dbus = probe(item, 3000, ProbeExtras{&r.daemon});
    ::kill(pid_t(server), SIGCONT);
    report(state, "X stopped, 40 windows", r, base);
    xcb_disconnect(c);
}

void MainLoopStall(benchmark::State &state)
{
    benchApplication();
    const int crowd = qEnvironmentVariableIsSet("LUMARCH_BENCH_CROWD")
        ? std::max(1, qEnvironmentVariableIntValue("LUMARCH_BENCH_CROWD"))
        : 100;
    const QString panel = qEnvironmentVariableIsSet("LUMARCH_BENCH_PANEL") ? qEnvironmentVariable("LUMARCH_BENCH_PANEL")
                                                                           : QStringLiteral("xfce4");
    const int probeMs = 6000;
    for (auto _ : state) {
        VirtualSession session;
        if (!session.start(panel)) {
            state.SkipWithError(qPrintable(session.errorString()));
            return;
        }
        session.exportEnvironment();
        XPing xping(session.display());
        if (!xping.isOpen()) {
            state.SkipWithError("no X connection of our own to ping with");
            return;
        }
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

        // The popover's window is the one that surely takes pings; open it once
        // before the baseline so every scenario has it.
        popoverOpenMs(session, item, pid, 1);
        if (!xping.findWindow(pid))
            std::printf("no window of Lumarch's takes _NET_WM_PING: the X figures are missing\n");
        Row base = measure(item, pid, xping, probeMs);
        base.open = popoverOpenMs(session, item, pid);
        report(state, "no peer", base, base);

        Peers peers;
        if (wanted("hung")) {
            peers.start(session,
                {QStringLiteral("--mode"), QStringLiteral("hung"), QStringLiteral("--signal-rate"),
                    QStringLiteral("10")});
            Row r = measure(item, pid, xping, probeMs);
            r.open = popoverOpenMs(session, item, pid);
            report(state, "hung, signals 10/s", r, base);
            peers.stop();
        }

        if (wanted("huge")) {
            peers.start(session, {QStringLiteral("--huge"), QStringLiteral("--signal-rate"), QStringLiteral("2")});
            Row r = measure(item, pid, xping, probeMs);
            r.open = popoverOpenMs(session, item, pid);
            report(state, "61 MiB pixmap, 2/s", r, base);
            // Who moved the pixmap: each GetAll, and each Get of it, sends all 61 MiB through the bus daemon.
            int byLumarch = 0, pixmapsLumarch = 0;
            for (const QString &name : connectionsOf(pid)) {
                byLumarch += std::max(0, getAllsFrom(peers.list.front().get(), name));
                pixmapsLumarch += std::max(0, pixmapsTo(peers.list.front().get(), name));
            }
            const QString host = ownerOf(QStringLiteral("org.kde.StatusNotifierWatcher"));
            std::printf("%-24s GetAll of the oversized item: by Lumarch %d, by the panel's tray host %d; "
                        "Get of its pixmap: by Lumarch %d, by the panel %d\n",
                "", byLumarch, getAllsFrom(peers.list.front().get(), host), pixmapsLumarch,
                pixmapsTo(peers.list.front().get(), host));
            peers.stop();
        }

        if (wanted("crowd")) {
            const double rssBefore = rssMb(pid);
            const qsizetype itemsBefore = watcherEntries().size();
            // Started by one shell, so this process's own loop stays free for the probe.
            QProcess crowdShell;
            crowdShell.setProcessEnvironment(session.processEnvironment());
            crowdShell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const QString peer
                = QDir(binaryDir()).filePath(QStringLiteral("tests/desktop/peers/lumarch-test-sni-peer"));
            // The crowd arrives while the probe runs.
            QTimer::singleShot(500, [&] {
                crowdShell.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"),
                        QStringLiteral(
                            "trap 'kill $pids 2>/dev/null; exit 0' TERM; pids=; i=0; while [ $i -lt %1 ]; do "
                            "\"$0\" --count 2 --id crowd-$i >/dev/null & pids=\"$pids $!\"; i=$((i+1)); "
                            "done; wait")
                            .arg(crowd),
                        peer});
            });
            Row r = measure(item, pid, xping, probeMs);
            r.open = popoverOpenMs(session, item, pid);
            const std::string name = std::to_string(crowd) + " peers x 2 items";
            report(state, name.c_str(), r, base);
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
        }

        if (wanted("xstop"))
            stoppedServer(state, session, item, base);

        lumarch.terminate();
        if (!lumarch.waitForFinished(5000))
            lumarch.kill();

        if (wanted("alone")) {
            // The oversized peer with only the panel to read it: the daemon's
            // latency now is the panel's doing and the peer's.
            peers.start(session, {QStringLiteral("--huge"), QStringLiteral("--signal-rate"), QStringLiteral("2")});
            Row r;
            probe({}, probeMs, ProbeExtras{&r.daemon});
            const QString host = ownerOf(QStringLiteral("org.kde.StatusNotifierWatcher"));
            std::printf("%-24s daemon max %6.1f p95 %5.1f (Lumarch stopped) | GetAll by the panel's tray host %d, "
                        "Get of the pixmap by it %d\n",
                "61 MiB pixmap, alone", r.daemon.maxMs, r.daemon.p95Ms, getAllsFrom(peers.list.front().get(), host),
                pixmapsTo(peers.list.front().get(), host));
            std::fflush(stdout);
            state.counters["alone_bus_max_ms"] = r.daemon.maxMs;
            peers.stop();
        }

        if (wanted("press"))
            hungPress(state, session, xping, base);
    }
}

} // namespace

BENCHMARK(MainLoopStall)->Iterations(1)->Unit(benchmark::kSecond);
