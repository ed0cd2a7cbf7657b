#include "VirtualSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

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
    m_processes.clear();
    if (m_running && m_dir) {
        const QString error = m_error;
        invokeScript({QStringLiteral("stop"), QStringLiteral("--dir"), m_dir->path()}, stopTimeoutMs, nullptr);
        m_error = error;
    }
    m_running = false;
    m_env = QProcessEnvironment();
    m_dir.reset();
}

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
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(5000))
        return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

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

bool VirtualSession::screenshot(const QString &file)
{
    return m_running && invokeScript({QStringLiteral("screenshot"), QStringLiteral("--dir"), dir(), file}, 20000,
                                     nullptr);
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
    if (condition())
        return true;
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick; // only wakes the loop; each wake re-checks the condition
    tick.start(20);
    while (!deadline.hasExpired()) {
        loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (condition())
            return true;
    }
    return condition();
}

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
