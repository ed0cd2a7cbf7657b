/*
 * Drives a desktop session from C++ by running an external script for start and stop, then reading
 * back what the script left in a temporary folder. start() and startWayland() build the options
 * and launch() runs the script, checks its result and parses the folder's env file into m_env.
 * That environment is what startProcess(), run(), exportEnvironment() and the X11 screenshot work
 * from. The m_wayland flag selects the script, so it has to match the session being handled.
 * Failures go through stop(), which tears down whatever was started and keeps the error text.
 */
#include "VirtualSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#ifndef LUMARCH_SOURCE_DIR_DEFAULT
#define LUMARCH_SOURCE_DIR_DEFAULT ""
#endif

namespace {
// Bounded by the script's own waits (a few seconds per part, more per tray application).
constexpr int startTimeoutMs = 90000;
constexpr int stopTimeoutMs = 60000;
} // namespace

VirtualSession::VirtualSession() = default;

VirtualSession::~VirtualSession()
{
    stop();
}

namespace {
QString sourceFile(const QString &path)
{
    // The environment variable wins over the folder compiled in, so a built test can be pointed at
    // another source tree.
    QString source = qEnvironmentVariable("LUMARCH_SOURCE_DIR");
    if (source.isEmpty())
        source = QStringLiteral(LUMARCH_SOURCE_DIR_DEFAULT);
    return QDir(source).filePath(path);
}
} // namespace

QString VirtualSession::scriptPath()
{
    return sourceFile(QStringLiteral("scripts/session"));
}

QString VirtualSession::waylandScriptPath()
{
    return sourceFile(QStringLiteral("scripts/wlsession"));
}

QString VirtualSession::dir() const
{
    return m_dir ? m_dir->path() : QString();
}

// Runs the script for the current session kind to its end, blocking for at most timeoutMs plus
// short start and kill waits. Success needs a normal exit with code 0; anything else sets m_error
// and returns false. A success leaves m_error as it was, so callers that need it empty clear it
// themselves.
bool VirtualSession::invokeScript(const QStringList &arguments, int timeoutMs, QByteArray *output)
{
    const QString path = m_wayland ? waylandScriptPath() : scriptPath();
    QProcess script;
    script.setProgram(path);
    script.setArguments(arguments);
    script.start();
    if (!script.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run %1: %2").arg(path, script.errorString());
        return false;
    }
    if (!script.waitForFinished(timeoutMs)) {
        script.kill();
        script.waitForFinished(2000);
        m_error = QStringLiteral("%1 %2 did not finish in %3 ms").arg(path, arguments.value(0)).arg(timeoutMs);
        return false;
    }
    if (output)
        *output = script.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(script.readAllStandardError()).trimmed();
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        // The script's own words explain a failure best; the general message only fills in when it
        // wrote nothing to stderr.
        m_error = errors.isEmpty() ? QStringLiteral("%1 %2 failed").arg(path, arguments.value(0)) : errors;
        return false;
    }
    // What the session had to say on the way (an application started again) goes to the test's output.
    if (!errors.isEmpty())
        qInfo("%s %s: %s", qPrintable(path), qPrintable(arguments.value(0)), qPrintable(errors));
    return true;
}

bool VirtualSession::start(const QString &panel, const QStringList &apps, bool a11y, const QString &layout)
{
    // The old session has to stop before m_wayland changes, since stop() picks its script by that
    // flag. With panel "tint2" and apps yad and xterm, the options become --panel tint2 --apps
    // yad,xterm.
    stop();
    m_wayland = false;
    QStringList arguments{QStringLiteral("--panel"), panel};
    if (!apps.isEmpty())
        arguments << QStringLiteral("--apps") << apps.join(QLatin1Char(','));
    if (a11y)
        arguments << QStringLiteral("--a11y");
    if (!layout.isEmpty())
        arguments << QStringLiteral("--layout") << layout;
    return launch(arguments);
}

bool VirtualSession::startWayland(const QStringList &apps, bool a11y)
{
    stop();
    m_wayland = true;
    QStringList arguments;
    if (!apps.isEmpty())
        arguments << QStringLiteral("--apps") << apps.join(QLatin1Char(','));
    if (a11y)
        arguments << QStringLiteral("--a11y");
    return launch(arguments);
}

bool VirtualSession::launch(const QStringList &options)
{
    m_error.clear();
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/lumarch-vs-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot create a session folder: %1").arg(m_dir->errorString());
        m_dir.reset();
        return false;
    }
    // With this variable set, to any value, the folder and its logs stay on disk after stop()
    // drops m_dir.
    if (qEnvironmentVariableIsSet("LUMARCH_KEEP_SESSION"))
        m_dir->setAutoRemove(false);

    const QStringList arguments
        = QStringList{QStringLiteral("start"), QStringLiteral("--dir"), m_dir->path()} + options;
    m_running = true; // whatever the script started before failing is in DIR/pids for stop()
    if (!invokeScript(arguments, startTimeoutMs, nullptr)) {
        stop();
        return false;
    }

    QFile envFile(m_dir->filePath(QStringLiteral("env")));
    if (!envFile.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("the session wrote no %1").arg(envFile.fileName());
        stop();
        return false;
    }
    // Starts from the caller's environment, so names the script doesn't mention, such as PATH,
    // carry over unchanged.
    m_env = QProcessEnvironment::systemEnvironment();
    // The script writes "export NAME=value" lines with plain values (it refuses folders that would need
    // quoting), and "unset NAME" for what must not reach the session's programs.
    for (QByteArray line : envFile.readAll().split('\n')) {
        line = line.trimmed();
        if (line.startsWith("unset ")) {
            m_env.remove(QString::fromLocal8Bit(line.mid(6).trimmed()));
            continue;
        }
        if (line.startsWith("export "))
            line = line.mid(7);
        // Splits at the first '=' only, so values may hold more of them:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus" keeps "unix:path=/tmp/bus" whole. Blank
        // lines and lines without a name give an index below 1 and are skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            m_env.insert(QString::fromLocal8Bit(line.left(eq)), QString::fromLocal8Bit(line.mid(eq + 1)));
    }
    if (m_wayland ? waylandDisplay().isEmpty() : display().isEmpty()) {
        m_error = m_wayland ? QStringLiteral("the session's env names no WAYLAND_DISPLAY")
                            : QStringLiteral("the session's env names no DISPLAY");
        stop();
        return false;
    }
    return true;
}

// Ends the session from the inside out: first the programs started through startProcess(), while
// their display still exists, then the script's own processes, and last the folder. Each program
// gets 3 seconds to end after terminate() before it is killed. Calling it with nothing running
// does no harm, and start() and launch() rely on that.
void VirtualSession::stop()
{
    for (auto &process : m_processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    // Destroys the QProcess objects, so pointers handed out by startProcess() are invalid from
    // here on.
    m_processes.clear();
    if (m_running && m_dir) {
        // launch() calls stop() after a failure, and a failing stop script would overwrite the
        // reason the caller wants to see.
        const QString error = m_error;
        invokeScript({QStringLiteral("stop"), QStringLiteral("--dir"), m_dir->path()}, stopTimeoutMs, nullptr);
        m_error = error;
    }
    m_running = false;
    m_env = QProcessEnvironment();
    // Comes last because the stop script is given this folder and finds the recorded pids in it.
    m_dir.reset();
}

// Changes only the names listed here; one the session doesn't define keeps the value this process
// already had, apart from DISPLAY under Wayland.
void VirtualSession::exportEnvironment() const
{
    for (const QString &name : {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
             QStringLiteral("SWAYSOCK"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("HOME"),
             QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CACHE_HOME"),
             QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("LUMARCH_SESSION_DIR")}) {
        if (m_env.contains(name))
            qputenv(name.toLocal8Bit().constData(), m_env.value(name).toLocal8Bit());
        else if (m_wayland && name == QLatin1String("DISPLAY"))
            qunsetenv("DISPLAY"); // a Wayland test must not reach the caller's X display
    }
}

QProcess *VirtualSession::startProcess(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_env);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Nobody reads this program's output, so it is discarded instead of piling up in QProcess's
    // buffer. Errors still reach the test's own stderr.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// A program that can't start, runs over the limit or crashes gives -1, and output is left
// untouched unless the program finished. The reason isn't put in errorString().
int VirtualSession::run(const QString &program, const QStringList &arguments, int timeoutMs, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(m_env);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return -1;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

namespace {
// The root window's pixels, read over a connection of its own (the test's own
// X connection may not be open yet, or may be on another display) and saved
// by Qt. The screen checks take a picture per try, and ImageMagick's import
// spends a quarter of a second on each PNG it writes. Empty on success.
QString grabRoot(const QString &display, const QString &file)
{
    const QByteArray name = display.toLocal8Bit();
    // xcb_connect() returns a connection object even when it fails, so the error check below
    // replaces a null check, and the object must be disconnected either way.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(
        xcb_connect(name.constData(), nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(c.get()))
        return QStringLiteral("cannot open display %1 for a screenshot").arg(display);
    const xcb_setup_t *setup = xcb_get_setup(c.get());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    int bitsPerPixel = 0;
    // Depth alone doesn't give the memory layout: 24-bit colour can be stored in 24 or 32 bits.
    // The server's format list tells which one it uses.
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == screen->root_depth)
            bitsPerPixel = it.data->bits_per_pixel;
    }
    // The virtual display's own format (24-bit colour in 32-bit pixels, least
    // significant byte first) is QImage's RGB32 as it stands.
    if (screen->root_depth != 24 || bitsPerPixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return QStringLiteral("the display's pixel format (depth %1, %2 bits a pixel) is not 24-bit colour")
            .arg(screen->root_depth)
            .arg(bitsPerPixel);
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    // The reply is allocated with malloc, hence std::free. With no error pointer passed, a failed
    // request shows up only as a null reply.
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(c.get(),
            xcb_get_image(
                c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, uint16_t(width), uint16_t(height), ~0u),
            nullptr),
        &std::free);
    if (!image || xcb_get_image_data_length(image.get()) < width * height * 4)
        return QStringLiteral("the display gave no image of its screen");
    // The byte above the colour is undefined in the server's pixels; RGB32 wants it 0xff.
    QImage shot(width, height, QImage::Format_RGB32);
    const auto *pixels = reinterpret_cast<const quint32 *>(xcb_get_image_data(image.get()));
    // Rows of 32-bit pixels carry no padding, so the source index is plain y * width + x: at width
    // 1920, pixel (5, 2) is element 3845.
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<quint32 *>(shot.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = pixels[qsizetype(y) * width + x] | 0xff000000u;
    }
    if (!shot.save(file, "PNG"))
        return QStringLiteral("cannot save the screenshot to %1").arg(file);
    return QString();
}
} // namespace

bool VirtualSession::screenshot(const QString &file)
{
    if (!m_running)
        return false;
    // Wayland offers no root window to read, so the script takes the picture there.
    if (m_wayland)
        return invokeScript({QStringLiteral("screenshot"), QStringLiteral("--dir"), dir(), file}, 20000, nullptr);
    const QString error = grabRoot(display(), file);
    if (!error.isEmpty())
        m_error = error;
    return error.isEmpty();
}

bool VirtualSession::movePointer(int x, int y)
{
    if (!m_running || !m_wayland) {
        m_error = QStringLiteral("movePointer() needs a running Wayland session");
        return false;
    }
    return invokeScript(
        {QStringLiteral("move"), QStringLiteral("--dir"), dir(), QString::number(x), QString::number(y)}, 20000,
        nullptr);
}

bool VirtualSession::click(int x, int y, Qt::MouseButton button)
{
    // Without this check an X11 session would send the command to scripts/session, because
    // invokeScript() chooses by m_wayland.
    if (!m_running || !m_wayland) {
        m_error = QStringLiteral("click() needs a running Wayland session");
        return false;
    }
    QString name;
    switch (button) {
    case Qt::LeftButton:
        name = QStringLiteral("left");
        break;
    case Qt::RightButton:
        name = QStringLiteral("right");
        break;
    case Qt::MiddleButton:
        name = QStringLiteral("middle");
        break;
    default:
        m_error = QStringLiteral("click() takes the left, right or middle button");
        return false;
    }
    return invokeScript(
        {QStringLiteral("click"), QStringLiteral("--dir"), dir(), QString::number(x), QString::number(y), name}, 20000,
        nullptr);
}

bool VirtualSession::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    // A condition that already holds returns without running any events.
    if (condition())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick; // only wakes the loop; each wake re-checks the condition
    tick.start(20);
    while (!deadline.hasExpired()) {
        // Sleeps until something happens; without the 20 ms tick, a quiet process could block here
        // past the deadline.
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (condition())
            return true;
    }
    // One last look catches a condition that came true just as the time ran out.
    return condition();
}

// Reads the file afresh on each call. The name must match the first field exactly and the first
// such line wins: "yad 4242" gives 4242 for "yad". No session, no file, no match or a field that
// isn't a number all give 0.
qint64 VirtualSession::pidOf(const QString &name) const
{
    if (!m_dir)
        return 0;
    QFile pids(m_dir->filePath(QStringLiteral("pids")));
    if (!pids.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : pids.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 2 && QString::fromLocal8Bit(fields[0]) == name)
            return fields[1].toLongLong();
    }
    return 0;
}
