/*
 * Builds a throwaway desktop in a temporary folder and tears it down again. The calls have an
 * order: start() brings up the bus and sway and completes m_env, exportEnvironment() copies that
 * into the test process, and startBar() follows, because it waits for bus names through the test's
 * own session bus connection. Child processes get m_env unless told otherwise and belong to
 * m_processes, which stop() empties from the back. A step that fails returns false and leaves its
 * reason in errorString(); what it had started runs on until stop() or the destructor.
 */
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// A private headless sway session for one test executable: a session bus,
// the accessibility bus, sway (headless, pixman, no XWayland) as an
// unprivileged user (sway will not run as root), waybar with its tray, and
// the applications a test asks for. Every process is started here and ended
// by its pid. The test process joins through exportEnvironment(), before it
// first touches the session bus.
class SwaySession {
public:
    SwaySession() = default;
    // Runs before the members are destroyed, so the processes have been ended by the time m_dir
    // removes the folder they work in.
    ~SwaySession() { stop(); }

    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // QTemporaryDir creates its folder for the owner alone. The mode set below lets nobody
        // pass through it to sway.conf and the runtime folder.
        const QString d = m_dir.path();
        ::chmod(QFile::encodeName(d).constData(), 0755);
        for (const char *sub : {"run", "home/.config/waybar", "home/.local/share"})
            QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
        // sway runs as nobody; its runtime folder must be its own, and the
        // others (root) reach the sockets in it anyway.
        const QByteArray run = QFile::encodeName(d + QStringLiteral("/run"));
        // Only root can give the folder away, and only then does sway run as another user.
        // Otherwise the folder already has the right owner.
        if (::getuid() == 0 && ::chown(run.constData(), 65534, 65534) != 0)
            return fail(QStringLiteral("cannot hand the runtime folder to nobody"));
        ::chmod(run.constData(), 0700);
        writeFile(QStringLiteral("sway.conf"),
            "xwayland disable\noutput HEADLESS-1 resolution 1280x720 position 0 0\ndefault_border none\n"
            "seat seat0 hide_cursor 1\n");
        setBarHeight(34);

        // Starts from the caller's environment for things like PATH, then points the home and
        // configuration folders into the temporary one, so the user's own settings do not shape
        // the session.
        m_env = QProcessEnvironment::systemEnvironment();
        // Keeps programs from falling back to an X display of the machine the test runs on.
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.insert(QStringLiteral("HOME"), d + QStringLiteral("/home"));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), d + QStringLiteral("/home/.config"));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), d + QStringLiteral("/home/.local/share"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), d + QStringLiteral("/run"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=%1/bus").arg(d));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        m_env.remove(QStringLiteral("QT_QUICK_BACKEND"));

        // With --nofork the daemon stays the process started here, so stop() ends the bus itself
        // and not a parent that has already gone.
        startProcess(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--address=unix:path=%1/bus").arg(d)});
        if (!waitFor([&] { return QFile::exists(d + QStringLiteral("/bus")); }, 10000))
            return fail(QStringLiteral("the session bus did not start"));

        // A copy, so the WLR_ settings reach sway without entering m_env and the programs started
        // from it.
        QProcessEnvironment swayEnv = m_env;
        swayEnv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        swayEnv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        swayEnv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        QStringList sway{QStringLiteral("sway"), QStringLiteral("-c"), d + QStringLiteral("/sway.conf")};
        if (::getuid() == 0)
            sway = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups")}
                + sway;
        // As root the program is setpriv and the list still holds "sway" after its options.
        // Otherwise takeFirst() moves "sway" out of the list to be the program. This relies on
        // startProcess() taking the list by reference: it reads it after the removal, whichever
        // argument is evaluated first.
        startProcess(::getuid() == 0 ? QStringLiteral("setpriv") : sway.takeFirst(), sway, swayEnv,
            d + QStringLiteral("/sway.log"));
        QString waylandDisplay, swaySock;
        const bool up = waitFor(
            [&] {
                const QDir runDir(d + QStringLiteral("/run"));
                // Qt lists sockets only under QDir::System. The single "?" matches wayland-1 but
                // not the lock file wayland-1.lock beside it.
                const QStringList w = runDir.entryList({QStringLiteral("wayland-?")}, QDir::System);
                const QStringList s = runDir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
                // The two sockets need not appear at the same moment, and the session is usable
                // only with both.
                if (w.isEmpty() || s.isEmpty())
                    return false;
                waylandDisplay = w.constFirst();
                swaySock = runDir.filePath(s.constFirst());
                return true;
            },
            20000);
        if (!up)
            return fail(QStringLiteral("sway did not start: ") + log(QStringLiteral("sway.log")));
        // sway picks these names itself, so they are known only now. An environment exported
        // before this point would lack them.
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay);
        m_env.insert(QStringLiteral("SWAYSOCK"), swaySock);
        m_running = true;
        return true;
    }

    // The test process joins the session; call before the session bus is first used.
    void exportEnvironment() const
    {
        for (const QString &key : m_env.keys())
            qputenv(key.toLocal8Bit().constData(), m_env.value(key).toLocal8Bit());
        // Copying m_env sets variables but cannot remove one, so DISPLAY has to be cleared
        // separately.
        qunsetenv("DISPLAY");
    }

    // The accessibility bus, then waybar (GTK joins the bus as it starts); true once it serves the tray.
    bool startBar(bool withAccessibilityBus = true)
    {
        if (withAccessibilityBus) {
            startProcess(QStringLiteral("/usr/libexec/at-spi-bus-launcher"), {QStringLiteral("--launch-immediately")});
            // Asks the session bus the test process is connected to, hence exportEnvironment()
            // first.
            if (!waitForName(QStringLiteral("org.a11y.Bus")))
                return fail(QStringLiteral("the accessibility bus did not start"));
        }
        m_bar = startProcess(QStringLiteral("waybar"), {}, m_env, m_dir.filePath(QStringLiteral("waybar.log")));
        if (!waitForName(QStringLiteral("org.kde.StatusNotifierWatcher")))
            return fail(QStringLiteral("waybar did not serve the tray: ") + log(QStringLiteral("waybar.log")));
        return true;
    }

    // False when no bar was started or it has not ended within ten seconds; it is not killed here.
    // The process stays in m_processes, so stop() still deals with one that hangs.
    bool stopBar()
    {
        if (!m_bar)
            return false;
        m_bar->terminate();
        return m_bar->waitForFinished(10000);
    }
    // Goes between start() and startBar(): start() creates the folder and writes 34 itself,
    // replacing an earlier height.
    void setBarHeight(int height)
    {
        writeFile(QStringLiteral("home/.config/waybar/config"),
            QStringLiteral(R"({"layer": "top", "position": "top", "height": %1, "modules-left": [],)"
                           R"( "modules-right": ["tray"], "tray": {"spacing": 8}})")
                .arg(height)
                .toUtf8());
    }

    bool waitForNameGone(const QString &name, int timeoutMs = 20000)
    {
        return waitFor(
            [&] { return !QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); }, timeoutMs);
    }

    // A query that fails reads as false and is repeated until the time is up.
    bool waitForName(const QString &name, int timeoutMs = 20000)
    {
        return waitFor(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value(); }, timeoutMs);
    }

    // Returns a pointer that m_processes owns. It is not null even if the program could not be
    // started; callers notice that when the socket or bus name they wait for does not appear.
    QProcess *startProcess(const QString &program, const QStringList &arguments = {},
        const std::optional<QProcessEnvironment> &env = std::nullopt, const QString &logFile = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env.value_or(m_env));
        if (!logFile.isEmpty()) {
            p->setStandardOutputFile(logFile);
            p->setStandardErrorFile(logFile);
        } else {
            // Nobody reads these pipes, so output without a log file is thrown away instead of
            // piling up.
            p->setStandardOutputFile(QProcess::nullDevice());
            p->setStandardErrorFile(QProcess::nullDevice());
        }
        p->start(program, arguments);
        p->waitForStarted();
        // The vector may move its pointers as it grows, but each QProcess stays where it is, so
        // pointers handed out earlier remain valid.
        m_processes.push_back(std::move(p));
        return m_processes.back().get();
    }

    // Runs a program in the session to its end (bounded): its exit code, or -1.
    int run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr, int timeoutMs = 20000)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, arguments);
        // Also false when the program could not be started, so that gives -1 as well. The second
        // wait collects the killed process before p is destroyed.
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (output)
            *output = p.readAllStandardOutput();
        // A crash counts as -1, whatever exit code was left; a normal exit with 3 gives 3.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    bool screenshot(const QString &file) { return run(QStringLiteral("grim"), {file}) == 0; }

    void stop()
    {
        // Last started, first ended; each by its own pid.
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            QProcess *p = it->get();
            // Some may have ended already, such as a bar after stopBar().
            if (p->state() == QProcess::NotRunning)
                continue;
            // Asks first and kills after five seconds. Going backwards, the bar and the
            // applications leave while sway and the bus are still there.
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        m_processes.clear();
        m_running = false;
    }

    // Checks the condition before the clock, so it is tested at least once even with a timeout of
    // 0, and once more after the last pause.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            // Lets Qt handle process and bus events while waiting. It returns at once when there
            // are none, so the sleep below keeps the loop from spinning.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        return true;
    }

    QString errorString() const { return m_error; }
    QString dir() const { return m_dir.path(); }
    QProcessEnvironment processEnvironment() const { return m_env; }

private:
    bool fail(const QString &why)
    {
        m_error = why;
        return false;
    }
    // Names are relative to the temporary folder, and an existing file is replaced. The folder
    // above the file must exist already.
    void writeFile(const QString &name, const QByteArray &text)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    // The last 2000 bytes, enough for an error message, or nothing if the file cannot be opened.
    QString log(const QString &name) const
    {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000)) : QString();
    }

    // Declared first and so destroyed last, after everything that uses its path.
    QTemporaryDir m_dir;
    // Not owned: points at a process in m_processes, and is valid until stop() clears that list.
    QProcess *m_bar = nullptr;
    QProcessEnvironment m_env;
    // In the order of starting, which stop() relies on.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_error;
    bool m_running = false;
};
