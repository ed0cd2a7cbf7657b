/*
 * Turns termination signals and the loss of the session bus into an exit of the event loop. The
 * signal handler writes one byte to a pipe, a socket notifier watches the other end, and the exit
 * then runs in the loop, outside signal context. The pipe belongs to the process and stays open,
 * so a later instance reuses it.
 */
#include "SessionExit.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The handler only writes a byte here; the event loop reads it.
int signalPipe[2] = {-1, -1};
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int signal)
{
    // The calls below may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    // The next one is not ours to soften: it ends the program.
    struct sigaction restore = {};
    restore.sa_handler = SIG_DFL;
    sigemptyset(&restore.sa_mask);
    ::sigaction(signal, &restore, nullptr);
    const char byte = char(signal);
    // The pipe does not block, so a full one cannot hang the handler; the bytes already in it wake
    // the loop.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

SessionExit::SessionExit(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        signalPipe[0] = signalPipe[1] = -1;
    // Without a pipe no handler is installed, and signals keep the action they had.
    if (signalPipe[0] >= 0) {
        m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SessionExit::onSignalPipe);
        for (int s : handledSignals) {
            struct sigaction action = {};
            action.sa_handler = onSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(s, &action, nullptr);
        }
    }
    // libdbus tells of a broken connection with this local signal.
    if (bus.isConnected())
        QDBusConnection(bus).connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
            QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
            SLOT(onBusDisconnected()));
}

SessionExit::~SessionExit()
{
    if (!m_notifier)
        return;
    // The notifier goes with this object, so a handler left in place would write bytes that nobody
    // reads.
    for (int s : handledSignals) {
        struct sigaction restore = {};
        restore.sa_handler = SIG_DFL;
        sigemptyset(&restore.sa_mask);
        ::sigaction(s, &restore, nullptr);
    }
}

void SessionExit::onSignalPipe()
{
    char bytes[16];
    // Reads until the pipe is empty; which signal came makes no difference to the status.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) { }
    QCoreApplication::exit(0);
}

void SessionExit::onBusDisconnected()
{
    // Static, so the line is printed once per process.
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    std::fputs("lumarch: lost the connection to the session bus; quitting\n", stderr);
    std::fflush(stderr);
    QCoreApplication::exit(1);
}
