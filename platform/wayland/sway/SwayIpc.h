#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

class QLocalSocket;

// A client of sway's IPC socket ($SWAYSOCK): the i3-ipc framing ("i3-ipc",
// a 32-bit payload length and message type in the host's byte order, then
// JSON). Everything is asynchronous: a request is answered through its
// callback, events through event(). Replies come in the order of the
// requests, which is how they are paired. A compositor that goes away, or
// sends what is no i3-ipc, ends the connection: every waiting callback hears
// an absent reply, and problem() says what happened.
class SwayIpc : public QObject {
    Q_OBJECT

public:
    enum class Type : quint32 {
        RunCommand = 0,
        GetWorkspaces = 1,
        Subscribe = 2,
        GetOutputs = 3,
        GetTree = 4,
    };
    // Events carry the high bit; these are the ones we subscribe to.
    static constexpr quint32 eventBit = 0x80000000u;
    enum class Event : quint32 {
        Workspace = eventBit | 0,
        Output = eventBit | 1,
        Window = eventBit | 3,
        Shutdown = eventBit | 6,
    };

    static constexpr QByteArrayView magic = "i3-ipc";
    static constexpr qsizetype headerSize = 14;
    // Far above any real tree (a few hundred windows come to a few hundred KB):
    // a larger length is a broken or hostile peer, not a big desktop.
    static constexpr quint32 maxPayload = 64u << 20;
    // What a request may wait for its answer when waitFor() is asked.
    static constexpr int startBudgetMs = 250;

    struct Frame {
        quint32 type = 0;
        QByteArray payload;
    };
    // Takes every whole frame off the front of `buffer`, leaving a partial one.
    // Absent, with `error` set, when the bytes are no i3-ipc: a wrong magic or
    // a length above maxPayload.
    static std::optional<QList<Frame>> takeFrames(QByteArray &buffer, QString *error);
    static QByteArray frame(quint32 type, const QByteArray &payload);

    // `socketPath` empty: the connection fails at once (no sway here).
    explicit SwayIpc(const QString &socketPath, QObject *parent = nullptr);
    ~SwayIpc() override;

    // Starts connecting; requests sent before it is up wait in order.
    void open();
    bool isConnected() const;
    // Why there is no connection; empty while there is one or it is being made.
    QString problem() const { return m_problem; }

    // The reply's JSON, absent when the connection ended first or the reply was no JSON.
    using ReplyHandler = std::function<void(const std::optional<QJsonDocument> &)>;
    // Returns the request's serial, for waitFor().
    quint64 send(Type type, const QByteArray &payload, ReplyHandler done = {});
    quint64 command(const QString &command, ReplyHandler done = {});
    // Waits, at most `ms`, for the request's answer; used only before the first
    // mirror exists (the one-shot modes read at once). False on timeout.
    bool waitFor(quint64 serial, int ms = startBudgetMs);

    static QString defaultSocketPath() { return qEnvironmentVariable("SWAYSOCK"); }

Q_SIGNALS:
    void connected();
    void eventReceived(SwayIpc::Event event, const QJsonDocument &payload);
    // The connection ended (or never came): problem() says why.
    void lost();

private:
    struct Pending {
        quint64 serial;
        ReplyHandler done;
    };
    void onReadyRead();
    void deliver(const Frame &frame);
    void fail(const QString &problem);
    void flushQueued();

    QString m_path;
    QLocalSocket *m_socket = nullptr;
    QByteArray m_buffer;
    QList<QByteArray> m_queued; // frames sent before the connection is up
    std::deque<Pending> m_pending;
    quint64 m_nextSerial = 0;
    quint64 m_answered = 0; // the highest serial whose reply (or failure) came
    QString m_problem;
    bool m_failed = false;
    bool m_reading = false; // replies are being handed out
};
