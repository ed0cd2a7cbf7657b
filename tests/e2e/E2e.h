#pragma once

// What the end-to-end tests share: the real lumarch binary and the test peers
// started inside a virtual session, the X tree and the tray as an outsider sees
// them (read here with xcb and the session bus, never through Lumarch's own
// code), and readers for the two dump files.

#include "VirtualSession.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace e2e {

QString lumarchPath(); // the binary under test
QString trayPeerPath(); // tests/e2e/peers: an ordinary Qt tray application
QString sniPeerPath(); // tests/desktop/peers: a StatusNotifierItem peer of many modes
QString sourceDir();

// What a wait for the desktop may take at most: generous, for a loaded 2-core
// machine running several sessions side by side. A wait ends as soon as its
// condition holds, so a wide deadline costs nothing when all goes well.
constexpr int settleTimeoutMs = 30000;

inline const QString itemDumpFile = QStringLiteral("/tmp/lumarch-items.txt");
inline const QString windowDumpFile = QStringLiteral("/tmp/lumarch-windows.txt");

// A program started inside a session, its output gathered. Ended by its pid
// (SIGTERM, then SIGKILL after a bounded wait) when it goes out of scope.
class Program {
public:
    Program(const VirtualSession &session, const QString &program, const QStringList &arguments);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return m_started; }
    qint64 pid() const { return m_pid; }
    bool isRunning() const;
    // Runs the event loop until the program ends; false when it still runs after timeoutMs.
    bool waitForEnd(int timeoutMs);
    // Asks it to end (SIGTERM) and returns; stop() asks when that was not done and waits.
    void terminate();
    void stop();

    // Valid once it has ended.
    bool exitedNormally() const;
    // How it ended, for failure messages: "status N" or "signal N", and its standard error.
    QString howItEnded();
    int exitCode() const { return m_process.exitCode(); }
    qint64 elapsedMs() const { return m_elapsedMs; }
    QByteArray standardOutput();
    QByteArray standardError();

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    qint64 m_pid = 0;
    qint64 m_elapsedMs = -1;
    bool m_started = false;
    bool m_terminated = false;
    QByteArray m_out, m_err;
};

// One window of the X tree, geometry in root coordinates.
struct XWindow {
    quint32 id = 0;
    QRect frame;
    bool topLevel = false;
    bool viewable = false;
    bool overrideRedirect = false;
    bool xembed = false; // carries _XEMBED_INFO
    QString name;
    qint64 pid = 0;
};

// The session's X display, read with a connection of the test's own.
class Display {
public:
    explicit Display(const QString &name);
    ~Display();
    bool isOpen() const;

    QList<XWindow> windows(); // every window below the root, depth first
    // Tray icons embedded in a panel (XEmbed), optionally of one process.
    QList<XWindow> trayIcons(qint64 pid = 0);
    // Lumarch's cover windows on screen.
    QList<XWindow> covers(qint64 pid);
    // Lumarch's popover on screen.
    std::optional<XWindow> popover(qint64 pid);
    // The window with the input focus (0 when none).
    quint32 focus();
    // The process of the window manager's active window (0 when none).
    qint64 activePid();

private:
    xcb_connection_t *m_connection = nullptr;
    quint32 m_root = 0;
};

// The processes that show a tray icon in the session: the owners of the
// registered StatusNotifierItems and of the embedded XEmbed icons.
QList<qint64> trayIconOwners(const VirtualSession &session, Display &display);
bool waitForTrayIcon(
    const VirtualSession &session, Display &display, qint64 pid, int timeoutMs = settleTimeoutMs);

// Moves the pointer there and clicks, or sends a key chord ("ctrl+q"), through xdotool.
bool click(VirtualSession &session, const QPoint &at);
bool key(VirtualSession &session, const QString &chord);

// The item dump, as "--dump-items" prints it.
struct DumpedItem {
    QString appName, title, id;
    qint64 pid = 0; // 0 on the own-item lines, which carry none
    std::optional<QPoint> pos;
};
struct ItemDump {
    QString problem; // empty when the text has the expected shape
    QString bundle;
    QString authorized;
    QList<DumpedItem> items;
    QList<DumpedItem> own;
};
ItemDump parseItemDump(const QString &text);

struct DumpedWindow {
    QString owner;
    int layer = 0;
    QRect frame;
};
// Absent when a line does not have the window dump's shape.
std::optional<QList<DumpedWindow>> parseWindowDump(const QString &text);

// The merge rule of the covers, applied to icon frames read from the X tree:
// frames at most `gap` apart share one cover. Sorted left to right.
QList<QRect> mergedCovers(QList<QRect> frames, int gap = 6);
QList<QRect> framesOf(const QList<XWindow> &windows); // sorted left to right
QString show(const QList<QRect> &rects);

// Whole file as UTF-8; absent when it cannot be read.
std::optional<QString> readText(const QString &path);
// Lumarch's defaults file in the session.
QString defaultsPath(const VirtualSession &session);
bool writeDefaults(const VirtualSession &session, const QJsonObject &values);
std::optional<QJsonObject> readDefaults(const VirtualSession &session);

// Removes a dump file left by an earlier run, so a test sees only its own run's output.
void removeDump(const QString &path);

// One test's world: a virtual session, a view of its display, and the programs
// the test started in it, which end (by their pids) before the session stops.
class Scene {
public:
    ~Scene();
    // layout: a folder of scripts/session.d/layouts, or empty for the default panel.
    bool start(const QString &panel, const QStringList &apps, bool a11y = false, const QString &layout = QString());
    QString errorString() const { return m_error; }

    VirtualSession session;
    std::unique_ptr<Display> display;

    // Starts a program in the session; the scene ends it at the latest.
    Program *launch(const QString &program, const QStringList &arguments);
    // Lumarch with those arguments.
    Program *lumarch(const QStringList &arguments = {}) { return launch(lumarchPath(), arguments); }
    // A tray peer titled label; waits for its icon in the panel. Null when it did not show one.
    Program *startPeer(const QString &label);
    // How often the peer titled label was activated.
    int presses(const QString &label) const;
    // The frame of the one XEmbed icon of pid in the panel, when there is exactly one.
    std::optional<QRect> iconFrame(qint64 pid);
    // Waits until pid has one XEmbed icon on screen (embedded and mapped) and the
    // panel's layout has left it where it was on the read before; absent when
    // that did not happen in time.
    std::optional<QRect> waitIconFrame(qint64 pid, int timeoutMs = settleTimeoutMs);
    // Waits until the covers of `lumarch` on screen are the merged frames of the XEmbed
    // icons of `hidden`, and gives them; empty when they are not by the time it ends.
    // The panel moves its icons when Lumarch's own docks; the covers follow once it settles.
    QList<QRect> settledCovers(Program &lumarch, const QList<qint64> &hidden, int timeoutMs = settleTimeoutMs);

private:
    QString pressedFile(const QString &label) const;

    std::vector<std::unique_ptr<Program>> m_programs;
    QString m_error;
};

} // namespace e2e
