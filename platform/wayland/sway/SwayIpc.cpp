/*
 * Sends numbered requests over one local socket and hands each reply to the handler that has
 * waited longest. send() records the handler in m_pending and writes the frame, or holds it in
 * m_queued until the connection is up; onReadyRead() gathers bytes, takeFrames() cuts them into
 * messages and deliver() sorts events from replies. Errors that end the connection go through
 * fail(), which is final: m_failed is not reset, so a new connection takes a new object.
 */
#include "SwayIpc.h"

#include <QDeadlineTimer>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QScopedValueRollback>
#include <cstring>

SwayIpc::SwayIpc(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_path(socketPath)
{ }

SwayIpc::~SwayIpc()
{
    // Nobody hears of requests left unanswered at the end.
    m_pending.clear();
}

QByteArray SwayIpc::frame(quint32 type, const QByteArray &payload)
{
    QByteArray out;
    out.reserve(headerSize + payload.size());
    out.append(magic.data(), magic.size());
    const quint32 length = quint32(payload.size());
    out.append(reinterpret_cast<const char *>(&length), 4);
    out.append(reinterpret_cast<const char *>(&type), 4);
    out.append(payload);
    return out;
}

std::optional<QList<SwayIpc::Frame>> SwayIpc::takeFrames(QByteArray &buffer, QString *error)
{
    QList<Frame> frames;
    qsizetype at = 0;
    // Suppose 40 bytes hold a frame with a 10-byte payload and the start of one announcing 6. The
    // first takes 24, the second has 2 of its 6 and ends the loop, and 16 bytes stay for the next
    // read.
    while (buffer.size() - at >= headerSize) {
        if (QByteArrayView(buffer.constData() + at, magic.size()) != magic) {
            *error = QStringLiteral("sway's IPC sent a message without the i3-ipc header");
            return std::nullopt;
        }
        quint32 length = 0, type = 0;
        // Copied rather than cast: the length sits 6 bytes into the frame, at no promised
        // alignment.
        std::memcpy(&length, buffer.constData() + at + magic.size(), 4);
        std::memcpy(&type, buffer.constData() + at + magic.size() + 4, 4);
        // Tested before waiting for the payload, or the buffer would go on growing towards the
        // announced size.
        if (length > maxPayload) {
            *error = QStringLiteral("sway's IPC announced a message of %1 bytes, more than any real one").arg(length);
            return std::nullopt;
        }
        if (buffer.size() - at - headerSize < qsizetype(length))
            break;
        frames.append({type, buffer.mid(at + headerSize, length)});
        at += headerSize + length;
    }
    buffer.remove(0, at);
    return frames;
}

void SwayIpc::open()
{
    if (m_socket || m_failed)
        return;
    if (m_path.isEmpty()) {
        fail(QStringLiteral("no sway IPC (SWAYSOCK is not set)"));
        return;
    }
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::connected, this, [this] {
        // Held frames go out before connected() is heard, so a request sent from there cannot
        // overtake them.
        flushQueued();
        Q_EMIT connected();
    });
    connect(m_socket, &QLocalSocket::readyRead, this, &SwayIpc::onReadyRead);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // Only a bounded wait of ours ran out: the compositor may still answer.
        if (error == QLocalSocket::SocketTimeoutError)
            return;
        if (error == QLocalSocket::PeerClosedError)
            fail(QStringLiteral("sway closed its IPC connection"));
        else
            fail(QStringLiteral("cannot reach sway's IPC at %1: %2").arg(m_path, m_socket->errorString()));
    });
    connect(m_socket, &QLocalSocket::disconnected, this,
        [this] { fail(QStringLiteral("sway closed its IPC connection")); });
    m_socket->connectToServer(m_path);
}

bool SwayIpc::isConnected() const { return m_socket && m_socket->state() == QLocalSocket::ConnectedState; }

quint64 SwayIpc::send(Type type, const QByteArray &payload, ReplyHandler done)
{
    // Serials start at 1, so m_answered at 0 means nothing is answered yet. Taken before open(),
    // which can fail on the spot, so that fail() counts this request as answered too.
    const quint64 serial = ++m_nextSerial;
    open();
    if (m_failed) {
        m_answered = serial;
        if (done) {
            // Told on the next turn of the loop, as a reply would be.
            QMetaObject::invokeMethod(
                this, [done] { done(std::nullopt); }, Qt::QueuedConnection);
        }
        return serial;
    }
    m_pending.push_back({serial, std::move(done)});
    const QByteArray bytes = frame(quint32(type), payload);
    if (isConnected())
        m_socket->write(bytes);
    else
        m_queued.append(bytes);
    return serial;
}

quint64 SwayIpc::command(const QString &command, ReplyHandler done)
{
    return send(Type::RunCommand, command.toUtf8(), std::move(done));
}

void SwayIpc::flushQueued()
{
    for (const QByteArray &bytes : std::as_const(m_queued))
        m_socket->write(bytes);
    m_queued.clear();
}

bool SwayIpc::waitFor(quint64 serial, int ms)
{
    // Asked from a reply's handler, a wait would read the replies after the
    // ones still being handed out, and pair them with the wrong requests.
    if (m_reading)
        return m_answered >= serial;
    const QDeadlineTimer deadline(ms);
    // One read may bring only an event, an earlier reply or part of a frame, hence the loop.
    // Replies are delivered inside waitForReadyRead(), through onReadyRead(). fail() also raises
    // m_answered, so true means settled, not that sway replied.
    while (m_answered < serial && !m_failed && m_socket) {
        const int left = int(deadline.remainingTime());
        if (left <= 0)
            return false;
        if (m_socket->state() == QLocalSocket::ConnectingState) {
            m_socket->waitForConnected(left);
            continue;
        }
        m_socket->flush();
        if (!m_socket->waitForReadyRead(left) && m_socket && m_socket->state() != QLocalSocket::ConnectedState)
            break; // it ended while we waited: fail() has told everyone
    }
    return m_answered >= serial;
}

void SwayIpc::onReadyRead()
{
    if (m_reading)
        return; // the outer call reads what came meanwhile
    const QScopedValueRollback reading(m_reading, true);
    while (m_socket && m_socket->bytesAvailable() > 0) {
        m_buffer.append(m_socket->readAll());
        QString error;
        const auto frames = takeFrames(m_buffer, &error);
        if (!frames) {
            fail(error);
            return;
        }
        for (const Frame &f : *frames) {
            deliver(f);
            if (m_failed)
                return; // a handler's request may have found the end
        }
    }
}

void SwayIpc::deliver(const Frame &f)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.payload, &parse);
    const std::optional<QJsonDocument> json
        = parse.error == QJsonParseError::NoError ? std::optional(doc) : std::nullopt;
    if (f.type & eventBit) {
        if (json)
            Q_EMIT eventReceived(Event(f.type), *json);
        return;
    }
    if (m_pending.empty()) {
        fail(QStringLiteral("sway's IPC sent a reply nobody asked for"));
        return;
    }
    // The entry leaves the queue and its serial counts as answered before the handler runs, so the
    // handler may send again or ask waitFor() about its own request. A reply that is no JSON uses
    // up its entry too, which keeps later replies paired.
    Pending p = std::move(m_pending.front());
    m_pending.pop_front();
    m_answered = p.serial;
    if (p.done)
        p.done(json);
}

void SwayIpc::fail(const QString &problem)
{
    if (m_failed)
        return;
    m_failed = true;
    m_problem = problem;
    m_answered = m_nextSerial;
    m_queued.clear();
    m_buffer.clear();
    if (m_socket) {
        // Disconnected first, or abort() could report back here; deleted later, as this may run
        // inside one of the socket's own signals.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // Handlers are called from a local queue with m_failed already set: one that sends again gets
    // its absent reply on a later turn and leaves this loop undisturbed.
    std::deque<Pending> waiting;
    waiting.swap(m_pending);
    for (Pending &p : waiting) {
        if (p.done)
            p.done(std::nullopt);
    }
    Q_EMIT lost();
}
