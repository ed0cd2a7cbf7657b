/*
 * Runs programs inside a VirtualSession and observes them from outside, through the X display, the
 * session's D-Bus and the files they leave behind. A Scene ties this together: it starts the
 * session, opens a Display on it, then launches Programs that it owns until its destructor.
 * Display takes a fresh snapshot of the window tree for each question about windows, and the tray,
 * cover and popover queries are filters over that snapshot. Since windows appear and move
 * asynchronously, the waiting helpers poll such queries until they agree or time out. The free
 * functions in between parse text dumps and read or write the defaults file.
 */
#include "E2e.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <utility>
#include <QSaveFile>
#include <QUuid>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

namespace {

// An unset variable and one set to nothing are treated alike: a warning is logged and the empty
// string goes back to the caller, so the test is not stopped here.
QString fromEnvironment(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty())
        qWarning("%s is not set; run the test through ctest", name);
    return value;
}

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// xcb hands out replies allocated with malloc and leaves freeing to the caller. A failed request
// yields null, which the pointer holds without calling free, so callers test the result before
// reading it.
template <typename T> Reply<T> own(T *reply) { return Reply<T>(reply, &std::free); }

} // namespace

QString lumarchPath() { return fromEnvironment("LUMARCH_BINARY"); }

QString trayPeerPath() { return fromEnvironment("LUMARCH_E2E_TRAY_PEER"); }

// Unlike its neighbours this one gives no warning when the variable is unset; the caller just gets
// an empty path.
QString sniPeerPath() { return qEnvironmentVariable("LUMARCH_SNI_PEER"); }

QString sourceDir() { return fromEnvironment("LUMARCH_SOURCE_DIR"); }

// --- Program ---------------------------------------------------------------------

Program::Program(const VirtualSession &session, const QString &program, const QStringList &arguments)
{
    m_process.setProcessEnvironment(session.processEnvironment());
    m_process.setWorkingDirectory(session.dir());
    m_process.setProgram(program);
    m_process.setArguments(arguments);
    // With the null device as input, a program that reads standard input meets end of file at once
    // instead of waiting for data.
    m_process.setStandardInputFile(QProcess::nullDevice());
    // Connected before the start so that even a very short run is caught. The time is stored when
    // the end is noticed, not when somebody asks for it later.
    QObject::connect(&m_process, &QProcess::finished, [this] { m_elapsedMs = m_clock.elapsed(); });
    m_clock.start();
    m_process.start();
    // Blocks for up to five seconds. On failure the object still exists, with m_started false and
    // m_pid left unset, so callers check for the start before using the pid.
    m_started = m_process.waitForStarted(5000);
    if (m_started)
        m_pid = m_process.processId();
}

Program::~Program() { stop(); }

bool Program::isRunning() const { return m_process.state() != QProcess::NotRunning; }

// True means the program is no longer running, which includes one that never started;
// exitedNormally() tells those two apart. False means the timeout passed first.
bool Program::waitForEnd(int timeoutMs)
{
    if (!m_started)
        return true;
    return VirtualSession::waitFor([this] { return !isRunning(); }, timeoutMs);
}

// Only asks for the end and returns at once. m_terminated makes repeated calls harmless, so stop()
// can follow an earlier terminate() without sending a second request.
void Program::terminate()
{
    if (!isRunning() || m_terminated)
        return;
    // QProcess signals its own child by pid and reaps it: nothing else is touched.
    m_process.terminate();
    m_terminated = true;
}

// Escalates: a polite request, up to three seconds of waiting, then a kill and up to three more.
// The destructor relies on this to have the child gone before m_process is destroyed.
void Program::stop()
{
    if (!isRunning())
        return;
    terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

bool Program::exitedNormally() const
{
    return m_started && !isRunning() && m_process.exitStatus() == QProcess::NormalExit;
}

// Builds text for failure messages, such as "status 1" or "signal 11", followed by whatever the
// program wrote to standard error.
QString Program::howItEnded()
{
    if (isRunning())
        return QStringLiteral("still running");
    // Qt gives the signal number as the exit code of a process a signal ended.
    QString how
        = QStringLiteral("%1 %2")
              .arg(m_process.exitStatus() == QProcess::NormalExit ? QStringLiteral("status") : QStringLiteral("signal"))
              .arg(m_process.exitCode());
    const QByteArray err = standardError();
    if (!err.isEmpty())
        how += QStringLiteral("; standard error:\n") + QString::fromLocal8Bit(err);
    return how;
}

// Reading drains QProcess's buffer, so the pieces are collected in m_out. Each call therefore
// returns everything since the start, and asking twice loses nothing. standardError() works the
// same way with m_err.
QByteArray Program::standardOutput()
{
    m_out += m_process.readAllStandardOutput();
    return m_out;
}

QByteArray Program::standardError()
{
    m_err += m_process.readAllStandardError();
    return m_err;
}

// --- Display -----------------------------------------------------------------------

Display::Display(const QString &name)
{
    // xcb_connect returns an object even when connecting fails, so the error has to be asked for
    // separately. The root is then left alone, and the destructor still releases the object.
    m_connection = xcb_connect(name.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

Display::~Display()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool Display::isOpen() const { return m_connection && !xcb_connection_has_error(m_connection) && m_root; }

// Walks the whole tree depth first and lists each window before its descendants, with siblings in
// the server's stacking order, bottom first. A display that is not open gives an empty list.
QList<XWindow> Display::windows()
{
    QList<XWindow> found;
    if (!isOpen())
        return found;
    auto atom = [this](const char *name) -> xcb_atom_t {
        auto reply
            = own(xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t xembedInfo = atom("_XEMBED_INFO");
    const xcb_atom_t netWmPid = atom("_NET_WM_PID");
    const xcb_atom_t netWmName = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");

    // Reads at most 1024 four-byte units, that is 4096 bytes. A missing property comes back with
    // format 0, so the check for 8 turns it into an empty string.
    auto text = [this](xcb_window_t w, xcb_atom_t property, xcb_atom_t type) -> QString {
        auto reply = own(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, w, property, type, 0, 1024), nullptr));
        if (!reply || reply->format != 8)
            return {};
        return QString::fromUtf8(
            static_cast<const char *>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    };

    // Windows vanish mid-walk; every failed reply just leaves that window out.
    std::function<void(xcb_window_t, bool)> walk = [&](xcb_window_t parent, bool underRoot) {
        auto tree = own(xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr));
        if (!tree)
            return;
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            const xcb_window_t w = children[i];
            auto attributes = own(
                xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, w), nullptr));
            auto geometry = own(xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, w), nullptr));
            // A window's geometry gives its position relative to its parent. Translating its own
            // 0,0 to the root yields screen coordinates, which lets frames of windows at different
            // depths be compared.
            auto origin = own(xcb_translate_coordinates_reply(
                m_connection, xcb_translate_coordinates(m_connection, w, m_root, 0, 0), nullptr));
            // Skipping here also skips the children of the vanished window, as the recursion is
            // below.
            if (!attributes || !geometry || !origin)
                continue;
            XWindow window;
            window.id = w;
            window.topLevel = underRoot;
            window.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
            window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            window.overrideRedirect = attributes->override_redirect;
            auto info = own(xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, w, xembedInfo, XCB_ATOM_ANY, 0, 2), nullptr));
            // Only the presence of the property counts; its contents are not looked at. A property
            // that is absent is reported with type none rather than as a failed reply.
            window.xembed = info && info->type != XCB_ATOM_NONE;
            auto pid = own(xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, w, netWmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
            // The value is read as one 32-bit number, so both the format and the length of exactly
            // four bytes are checked before the cast.
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) == 4)
                window.pid = *static_cast<const quint32 *>(xcb_get_property_value(pid.get()));
            // The UTF-8 name wins; the older WM_NAME is used only when that is missing or empty.
            window.name = text(w, netWmName, utf8);
            if (window.name.isEmpty())
                window.name = text(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
            found.append(window);
            walk(w, false);
        }
    };
    xcb_grab_server(m_connection); // one consistent picture of the tree
    walk(m_root, true);
    xcb_ungrab_server(m_connection);
    // The ungrab is merely queued by the line before. Without the flush the server could stay
    // grabbed, and the other clients frozen, until something else sends the buffer.
    xcb_flush(m_connection);
    return found;
}

// An icon counts once it is embedded, meaning it sits below some other window and not directly
// under the root, and is viewable, which requires its ancestors to be mapped too. A pid of 0
// matches icons of any process.
QList<XWindow> Display::trayIcons(qint64 pid)
{
    QList<XWindow> icons;
    for (const XWindow &w : windows()) {
        if (w.xembed && !w.topLevel && w.viewable && (pid == 0 || w.pid == pid))
            icons.append(w);
    }
    return icons;
}

// Covers are recognised by window name and owner. They come in stacking order, not left to right,
// so framesOf() sorts them before a comparison.
QList<XWindow> Display::covers(qint64 pid)
{
    QList<XWindow> found;
    for (const XWindow &w : windows()) {
        if (w.topLevel && w.viewable && w.pid == pid && w.name == QLatin1String("Lumarch cover"))
            found.append(w);
    }
    return found;
}

std::optional<XWindow> Display::popover(qint64 pid)
{
    for (const XWindow &w : windows()) {
        if (w.topLevel && w.viewable && w.pid == pid && w.name == QLatin1String("Lumarch"))
            return w;
    }
    return std::nullopt;
}

// Returns the raw X focus, which need not be a window: 0 stands for none and 1 for following the
// pointer's root. 0 is also the answer when the query fails.
quint32 Display::focus()
{
    if (!isOpen())
        return 0;
    auto reply = own(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    return reply ? reply->focus : 0;
}

// Takes two steps: the root names the active window, and that window names its process. The result
// is 0 if either property is missing, so 0 means no known owner.
qint64 Display::activePid()
{
    if (!isOpen())
        return 0;
    auto cardinal = [this](xcb_window_t w, const char *name, xcb_atom_t type) -> quint32 {
        auto atom
            = own(xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, strlen(name), name), nullptr));
        if (!atom)
            return 0;
        auto reply = own(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, w, atom->atom, type, 0, 1), nullptr));
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4)
            return 0;
        return *static_cast<const quint32 *>(xcb_get_property_value(reply.get()));
    };
    const quint32 active = cardinal(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
    return active ? cardinal(active, "_NET_WM_PID", XCB_ATOM_CARDINAL) : 0;
}

// --- the tray ----------------------------------------------------------------------

QList<qint64> trayIconOwners(const VirtualSession &session, Display &display)
{
    QList<qint64> owners;
    for (const XWindow &w : display.trayIcons())
        owners.append(w.pid);

    // The address comes from the session's environment, so the questions go to the virtual
    // session's bus and not to the bus of whoever runs the tests.
    const QString address = session.processEnvironment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    if (address.isEmpty())
        return owners;
    // Qt keeps connections in a process-wide table by name, and an already used name would return
    // the old connection. A new UUID for each call gives a new connection to this session.
    const QString name = QStringLiteral("e2e-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
            QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = bus.call(get, QDBus::Block, 1000);
        QStringList items;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            items = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toStringList();
        for (const QString &item : items) {
            // "service/path" or a bare service; the service is a unique or a well-known name.
            const QString service = item.section(QLatin1Char('/'), 0, 0);
            QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("GetConnectionUnixProcessID"));
            ask << service;
            const QDBusReply<uint> pid = bus.call(ask, QDBus::Block, 1000);
            // An item whose service left the bus between the two calls has no pid and is simply
            // left out.
            if (pid.isValid())
                owners.append(qint64(pid.value()));
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return owners;
}

bool waitForTrayIcon(const VirtualSession &session, Display &display, qint64 pid, int timeoutMs)
{
    return VirtualSession::waitFor([&] { return trayIconOwners(session, display).contains(pid); }, timeoutMs);
}

// Moves and clicks in a single xdotool command, with the point in screen coordinates, the same
// system as XWindow::frame. True tells that xdotool succeeded, not that a window reacted.
bool click(VirtualSession &session, const QPoint &at)
{
    return session.run(QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                   QStringLiteral("1")},
               5000)
        == 0;
}

bool key(VirtualSession &session, const QString &chord)
{
    return session.run(QStringLiteral("xdotool"), {QStringLiteral("key"), chord}, 5000) == 0;
}

// --- the dumps ---------------------------------------------------------------------

namespace {

// "pos=X,Y" or "pos=?".
bool parsePos(const QString &field, std::optional<QPoint> &pos)
{
    if (!field.startsWith(QLatin1String("pos=")))
        return false;
    const QString value = field.mid(4);
    if (value == QLatin1String("?")) {
        pos.reset();
        return true;
    }
    static const QRegularExpression point(QStringLiteral("^(-?\\d+),(-?\\d+)$"));
    const auto m = point.match(value);
    if (!m.hasMatch())
        return false;
    pos = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
    return true;
}

// "app | title | pid=N | id=ID | pos=P"; the title may itself hold " | ", the other fields cannot.
std::optional<DumpedItem> parseItemLine(const QString &line, bool own)
{
    const QString separator = QStringLiteral(" | ");
    QStringList fields = line.split(separator);
    const int tail = own ? 2 : 3;
    // App name and title plus the tail make five fields at least, or four for an own item. This
    // guards the takeLast() and takeFirst() calls below, which need a non-empty list.
    if (fields.size() < 2 + tail)
        return std::nullopt;
    DumpedItem item;
    if (!parsePos(fields.takeLast(), item.pos))
        return std::nullopt;
    const QString id = fields.takeLast();
    if (!id.startsWith(QLatin1String("id=")))
        return std::nullopt;
    item.id = id.mid(3);
    if (!own) {
        const QString pid = fields.takeLast();
        bool ok = false;
        item.pid = pid.startsWith(QLatin1String("pid=")) ? pid.mid(4).toLongLong(&ok) : 0;
        // ok starts out false, so a field lacking the pid= prefix is rejected just like one with a
        // bad number.
        if (!ok)
            return std::nullopt;
    }
    item.appName = fields.takeFirst();
    item.title = fields.join(separator);
    return item;
}

} // namespace

// Reads strictly in order: three header lines, the counted items, the own-item count, then the own
// items. The first mismatch sets problem and returns at once, with the items read so far still in
// the dump, so callers look at problem first.
ItemDump parseItemDump(const QString &text)
{
    ItemDump dump;
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype at = 0;
    // Moves on only when the prefix matches, so a failed attempt leaves at on the offending line.
    auto next = [&](const QString &prefix, QString &value) {
        if (at >= lines.size() || !lines[at].startsWith(prefix))
            return false;
        value = lines[at++].mid(prefix.size());
        return true;
    };
    QString count;
    if (!next(QStringLiteral("bundle="), dump.bundle) || !next(QStringLiteral("authorized="), dump.authorized)
        || !next(QStringLiteral("count="), count)) {
        dump.problem = QStringLiteral("the dump does not open with bundle=, authorized= and count= lines");
        return dump;
    }
    bool ok = false;
    const int n = count.toInt(&ok);
    // Besides the n items there must be room for the own-status-items= line. With at = 3 and n = 2
    // that line has index 5, so at least six lines are needed. This also keeps the loop below
    // within the list.
    if (!ok || n < 0 || at + n >= lines.size()) {
        dump.problem = QStringLiteral("count=%1 does not match the lines that follow").arg(count);
        return dump;
    }
    for (int i = 0; i < n; ++i) {
        const auto item = parseItemLine(lines[at], false);
        if (!item) {
            dump.problem = QStringLiteral("malformed item line: ") + lines[at];
            return dump;
        }
        dump.items.append(*item);
        ++at;
    }
    QString ownCount;
    if (!next(QStringLiteral("own-status-items="), ownCount)) {
        dump.problem = QStringLiteral("no own-status-items= line after the %1 item lines").arg(n);
        return dump;
    }
    const int m = ownCount.toInt(&ok);
    // Here the count must use up the text exactly. A newline at the very end would make split()
    // add an empty last line and fail this test, so the text has to arrive without one.
    if (!ok || m < 0 || at + m != lines.size()) {
        dump.problem = QStringLiteral("own-status-items=%1 does not match the %2 lines that follow")
                           .arg(ownCount)
                           .arg(lines.size() - at);
        return dump;
    }
    for (int i = 0; i < m; ++i) {
        if (!lines[at].startsWith(QLatin1String("OWN "))) {
            dump.problem = QStringLiteral("own-item line without OWN: ") + lines[at];
            return dump;
        }
        const auto item = parseItemLine(lines[at].mid(4), true);
        if (!item) {
            dump.problem = QStringLiteral("malformed own-item line: ") + lines[at];
            return dump;
        }
        dump.own.append(*item);
        ++at;
    }
    return dump;
}

// No text means no windows and gives an empty list, whereas nullopt means malformed. The early
// return matters because splitting an empty string yields one empty line, which the pattern
// refuses. One bad line rejects the whole dump.
std::optional<QList<DumpedWindow>> parseWindowDump(const QString &text)
{
    QList<DumpedWindow> windows;
    if (text.isEmpty())
        return windows;
    // The owner's name may hold spaces; the fields after it cannot.
    static const QRegularExpression line(QStringLiteral("^(.*) layer=(-?\\d+) frame=(-?\\d+),(-?\\d+) (\\d+)x(\\d+)$"));
    for (const QString &l : text.split(QLatin1Char('\n'))) {
        const auto m = line.match(l);
        if (!m.hasMatch())
            return std::nullopt;
        windows.append({m.captured(1), m.captured(2).toInt(),
            QRect(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())});
    }
    return windows;
}

// Joins frames that touch, overlap or lie at most gap pixels apart horizontally. With gap 4,
// frames 24 wide at 100 and 126 merge, as 126 <= 100 + 24 + 4, into one 50 wide; the next at 160
// lies beyond 154 and opens a new run. Sorting first is what makes comparing with the last run
// enough.
QList<QRect> mergedCovers(QList<QRect> frames, int gap)
{
    std::stable_sort(frames.begin(), frames.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
    QList<QRect> runs;
    for (const QRect &f : frames) {
        if (!runs.isEmpty() && f.x() <= runs.last().x() + runs.last().width() + gap)
            runs.last() = runs.last().united(f);
        else
            runs.append(f);
    }
    return runs;
}

// Sorted by x like the result of mergedCovers(), so the two lists can be compared with ==.
QList<QRect> framesOf(const QList<XWindow> &windows)
{
    QList<QRect> frames;
    for (const XWindow &w : windows)
        frames.append(w.frame);
    std::sort(frames.begin(), frames.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
    return frames;
}

QString show(const QList<QRect> &rects)
{
    QStringList parts;
    for (const QRect &r : rects)
        parts.append(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
    return parts.join(QStringLiteral("; "));
}

// nullopt means the file could not be opened, which keeps it distinct from a file that is empty.
std::optional<QString> readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

QString defaultsPath(const VirtualSession &session)
{
    return session.processEnvironment().value(QStringLiteral("XDG_CONFIG_HOME"))
        + QStringLiteral("/lumarch/defaults.json");
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a program reading the
// defaults meanwhile finds the old or the new contents, never half of them. commit() also reports
// a failed write.
bool writeDefaults(const VirtualSession &session, const QJsonObject &values)
{
    const QString path = defaultsPath(session);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(values).toJson());
    return file.commit();
}

std::optional<QJsonObject> readDefaults(const VirtualSession &session)
{
    const auto text = readText(defaultsPath(session));
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    // Text that fails to parse gives a null document, so broken JSON and JSON of another kind both
    // end here.
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

void removeDump(const QString &path)
{
    // Only our own file: one of another user's stays, and the test reading it will say so.
    struct stat st;
    // lstat() looks at a symbolic link itself and unlink() removes the link itself, so the target
    // of a link is neither judged nor deleted. A missing file makes lstat() fail and nothing
    // happens.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == ::getuid())
        ::unlink(QFile::encodeName(path).constData());
}

// --- Scene -----------------------------------------------------------------------

Scene::~Scene()
{
    // All asked at once, so that their shutdowns overlap, then each waited for.
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it)
        (*it)->terminate();
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it)
        (*it)->stop();
    // Programs go before the display and the session, since they are clients of the session and
    // their destructors still deal with running processes.
    m_programs.clear();
    display.reset();
    session.stop();
}

// The display can be opened only after the session is up, as its name comes from there. Either
// failure leaves its reason in m_error.
bool Scene::start(const QString &panel, const QStringList &apps, bool a11y, const QString &layout)
{
    if (!session.start(panel, apps, a11y, layout)) {
        m_error = QStringLiteral("the virtual session did not start: ") + session.errorString();
        return false;
    }
    display = std::make_unique<Display>(session.display());
    if (!display->isOpen()) {
        m_error = QStringLiteral("cannot open the session's display ") + session.display();
        return false;
    }
    return true;
}

// The Scene keeps ownership and the pointer stays valid until the Scene is destroyed; later
// launches do not move the Program, because the list holds unique pointers. A program that failed
// to start is kept too, but the caller gets null.
Program *Scene::launch(const QString &program, const QStringList &arguments)
{
    m_programs.push_back(std::make_unique<Program>(session, program, arguments));
    return m_programs.back()->started() ? m_programs.back().get() : nullptr;
}

// Turns a label into a usable file name: "Net 2" becomes "pressed-Net-2". Labels differing only in
// punctuation, such as "a b" and "a.b", share one file, so labels within a scene should differ in
// letters or digits.
QString Scene::pressedFile(const QString &label) const
{
    QString name = label;
    for (QChar &c : name) {
        if (!c.isLetterOrNumber())
            c = QLatin1Char('-');
    }
    return session.dir() + QStringLiteral("/pressed-") + name;
}

// Returns only when the peer's icon is in the tray, so the caller can look for it straight away.
// On null a peer that did start keeps running until the Scene ends.
Program *Scene::startPeer(const QString &label)
{
    Program *peer
        = launch(trayPeerPath(), {QStringLiteral("--label"), label, QStringLiteral("--pressed"), pressedFile(label)});
    if (!peer || !waitForTrayIcon(session, *display, peer->pid()))
        return nullptr;
    return peer;
}

// Counts complete lines: the newline in the searched text leaves out one still being written. No
// file yet means no presses.
int Scene::presses(const QString &label) const
{
    const auto text = readText(pressedFile(label));
    return text ? int(text->count(QStringLiteral("activated\n"))) : 0;
}

// Demands exactly one embedded icon for the process; with none or several there is no single frame
// to report.
std::optional<QRect> Scene::iconFrame(qint64 pid)
{
    const QList<XWindow> icons = display->trayIcons(pid);
    if (icons.size() != 1)
        return std::nullopt;
    return icons.first().frame;
}

std::optional<QRect> Scene::waitIconFrame(qint64 pid, int timeoutMs)
{
    std::optional<QRect> last, now;
    const bool settled = VirtualSession::waitFor(
        [&] {
            // Shifts the previous reading into last and takes a new one. Two equal readings in a
            // row are required, so an icon still being moved by the panel is not reported at its
            // passing position.
            last = std::exchange(now, iconFrame(pid));
            return now && now == last;
        },
        timeoutMs);
    return settled ? now : std::nullopt;
}

// Waits until the covers match the merged frames of the hidden icons and returns those frames. An
// empty list means failure: no tray icon, a timeout, or the program ended. An empty hidden list
// never settles, because an empty expectation is not accepted.
QList<QRect> Scene::settledCovers(Program &lumarch, const QList<qint64> &hidden, int timeoutMs)
{
    if (!waitForTrayIcon(session, *display, lumarch.pid(), timeoutMs))
        return {};
    QList<QRect> expected;
    const bool settled = VirtualSession::waitFor(
        [&] {
            QList<QRect> icons;
            for (qint64 pid : hidden) {
                if (const auto frame = iconFrame(pid))
                    icons.append(*frame);
            }
            // Worked out anew at each poll, since the panel may shift icons meanwhile. If one pid
            // has no single icon frame, the expectation is emptied and the poll goes on.
            expected = icons.size() == hidden.size() ? mergedCovers(icons) : QList<QRect>();
            // Stops early when the program dies instead of using up the timeout; the return below
            // then turns that into an empty list.
            return !lumarch.isRunning()
                || (!expected.isEmpty() && framesOf(display->covers(lumarch.pid())) == expected);
        },
        timeoutMs);
    return settled && lumarch.isRunning() ? expected : QList<QRect>();
}

} // namespace e2e
