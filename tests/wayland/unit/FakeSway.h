/*
 * Plays the compositor's end of the IPC socket inside the test process. The test's thread sets the
 * replies and reads the records under one mutex, while a nested server on its own thread parses
 * requests, looks up the reply under that mutex and writes it back. Whatever touches the sockets
 * is handed to the server's thread with a blocking call, so it is done when the method returns.
 * New state is not announced: a test sets the tree and then sends an event if the client is to
 * notice.
 */
#pragma once

#include "SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>

// A stand-in for sway's IPC socket, served from a thread of its own (as a
// compositor is another process: the client's bounded waits must not hold
// it up): answers get_tree, get_outputs, get_workspaces, subscribe and
// run_command from what the test sets, records the commands, and sends
// events when told. Raw bytes can be sent too, to play a broken compositor.
class FakeSway {
    // Runs `f` under the mutex and returns its result by value, so callers get a copy. The mutex
    // is not recursive: `f` must not call locked() again.
    template <typename F> auto locked(F f) const
    {
        QMutexLocker lock(&m_mutex);
        return f();
    }

public:
    FakeSway()
    {
        m_server = new Server(this);
        m_server->moveToThread(&m_thread);
        m_thread.start();
        const QString path = m_dir.filePath(QStringLiteral("sway-ipc.sock"));
        // listen() has to run on the server's own thread. The blocking call means that the socket
        // accepts clients by the time the constructor returns.
        QMetaObject::invokeMethod(
            m_server, [this, path] { m_server->listen(path); }, Qt::BlockingQueuedConnection);
    }
    ~FakeSway()
    {
        // The server and its sockets are deleted on their own thread while its event loop still
        // runs. After quit() a blocking call would wait forever.
        QMetaObject::invokeMethod(
            m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QString path() const { return m_dir.filePath(QStringLiteral("sway-ipc.sock")); }

    void setTree(const QJsonObject &tree)
    {
        // Affects later get_tree replies only; replies already sent stay as they were.
        locked([&] { m_tree = tree; });
    }
    void setWorkspaces(const QJsonArray &w)
    {
        locked([&] { m_workspaces = w; });
    }
    // false: requests go unanswered, as a hung compositor's.
    void setAnswering(bool answer)
    {
        // Looked up for each request. Requests that come in while this is false are neither
        // counted nor recorded, and are not answered later.
        locked([&] { m_answer = answer; });
    }
    QStringList commands() const
    {
        return locked([&] { return m_commands; });
    }
    void clearCommands()
    {
        locked([&] { m_commands.clear(); });
    }
    int treeReads() const
    {
        // Counts the get_tree requests that were answered.
        return locked([&] { return m_treeReads; });
    }
    int clients() const
    {
        // Counts connections accepted so far; it does not go down when a client leaves.
        return locked([&] { return m_clientCount; });
    }

    // A tree with one workspace "1" holding `views` and a scratchpad holding `hidden`.
    static QJsonObject treeOf(const QJsonArray &views, const QJsonArray &hidden = {})
    {
        // Hidden views go into the floating list of the __i3_scratch workspace, under the separate
        // output __i3, as in sway's own tree.
        const QJsonObject scratch{{"type", "workspace"}, {"name", "__i3_scratch"}, {"nodes", QJsonArray()},
            {"floating_nodes", hidden}, {"rect", rect(0, 0, 1280, 720)}};
        const QJsonObject i3{{"type", "output"}, {"name", "__i3"}, {"nodes", QJsonArray{scratch}}};
        // The workspace leaves the top 34 rows to a bar: 34 + 686 = 720, the height of the output.
        const QJsonObject ws{{"type", "workspace"}, {"name", "1"}, {"nodes", views}, {"floating_nodes", QJsonArray()},
            {"rect", rect(0, 34, 1280, 686)}};
        const QJsonObject out{{"type", "output"}, {"name", "HEADLESS-1"}, {"nodes", QJsonArray{ws}}};
        return QJsonObject{{"type", "root"}, {"name", "root"}, {"nodes", QJsonArray{i3, out}}};
    }
    static QJsonObject view(qint64 id, qint64 pid, const QString &appId, bool focused, bool floating = false)
    {
        // `floating` changes only the type; the caller still chooses the list the view goes into.
        // "visible" is true even for a view passed as hidden.
        return QJsonObject{{"id", id}, {"type", floating ? "floating_con" : "con"}, {"pid", pid}, {"app_id", appId},
            {"name", appId + QStringLiteral(" window")}, {"focused", focused}, {"visible", true},
            {"rect", rect(0, 34, 640, 686)}, {"nodes", QJsonArray()}, {"floating_nodes", QJsonArray()}};
    }
    static QJsonObject rect(int x, int y, int w, int h)
    {
        return QJsonObject{{"x", x}, {"y", y}, {"width", w}, {"height", h}};
    }

    void sendEvent(SwayIpc::Event event, const QJsonObject &payload = {{"change", "new"}})
    {
        // An event travels in the same frame as a reply, with the event's number as its type. It
        // goes to every connected client, subscribed or not.
        sendRaw(SwayIpc::frame(quint32(event), QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    }
    void sendRaw(const QByteArray &bytes)
    {
        // The bytes go out as given, with no frame put around them, so a test can send a header
        // alone or half a message. Must not be called from the server's thread, where a blocking
        // call would deadlock.
        QMetaObject::invokeMethod(
            m_server, [this, bytes] { m_server->writeAll(bytes); }, Qt::BlockingQueuedConnection);
    }
    void closeAll()
    {
        QMetaObject::invokeMethod(
            m_server, [this] { m_server->closeAll(); }, Qt::BlockingQueuedConnection);
    }

private:
    // Lives on m_thread and touches the owner's replies and records only through locked().
    class Server : public QLocalServer {
    public:
        explicit Server(FakeSway *owner)
            : m_owner(owner)
        {
            setSocketOptions(QLocalServer::UserAccessOption);
            connect(this, &QLocalServer::newConnection, this, [this] {
                // One signal can stand for several waiting connections, so the queue is emptied.
                while (QLocalSocket *s = nextPendingConnection()) {
                    m_clients.append(s);
                    m_owner->locked([&] { ++m_owner->m_clientCount; });
                    connect(s, &QLocalSocket::readyRead, this, [this, s] { onRead(s); });
                }
            });
        }
        void writeAll(const QByteArray &bytes)
        {
            for (QLocalSocket *s : std::as_const(m_clients)) {
                // The pointer turns null by itself if the socket has been deleted.
                if (s) {
                    s->write(bytes);
                    // Pushes the bytes towards the client now, without waiting for the event loop.
                    s->flush();
                }
            }
        }
        void closeAll()
        {
            for (QLocalSocket *s : std::as_const(m_clients)) {
                if (s)
                    s->disconnectFromServer();
            }
            // Stops listening as well, so a client that tries to reconnect is refused.
            close();
        }

    private:
        void onRead(QLocalSocket *s)
        {
            // A read can end in the middle of a frame or bring several at once, so bytes gather
            // per socket and must not mix between clients.
            QByteArray &buffer = m_buffers[s];
            buffer.append(s->readAll());
            QString error;
            const auto frames = SwayIpc::takeFrames(buffer, &error);
            if (!frames)
                return;
            for (const SwayIpc::Frame &f : *frames) {
                QJsonDocument reply;
                bool answer = true;
                // The reply is chosen under the lock but written after it, so socket work does not
                // hold up the test's thread. One request sees either the old state or the new,
                // never a mix.
                m_owner->locked([&] {
                    answer = m_owner->m_answer;
                    // Leaves the lambda only; the loop goes on with the next frame.
                    if (!answer)
                        return;
                    // A type not listed here leaves the document null, and the client gets a frame
                    // with an empty payload.
                    switch (SwayIpc::Type(f.type)) {
                    case SwayIpc::Type::GetTree:
                        ++m_owner->m_treeReads;
                        reply = QJsonDocument(m_owner->m_tree);
                        break;
                    case SwayIpc::Type::GetOutputs:
                        reply = QJsonDocument(m_owner->m_outputs);
                        break;
                    case SwayIpc::Type::GetWorkspaces:
                        reply = QJsonDocument(m_owner->m_workspaces);
                        break;
                    case SwayIpc::Type::Subscribe:
                        reply = QJsonDocument(QJsonObject{{"success", true}});
                        break;
                    case SwayIpc::Type::RunCommand:
                        // Commands are recorded and reported as successful but not carried out:
                        // the tree stays as the test set it.
                        m_owner->m_commands.append(QString::fromUtf8(f.payload));
                        reply = QJsonDocument(QJsonArray{QJsonObject{{"success", true}}});
                        break;
                    }
                });
                // The reply repeats the request's type, by which the client can tell what it
                // answers.
                if (answer)
                    s->write(SwayIpc::frame(f.type, reply.toJson(QJsonDocument::Compact)));
            }
        }

        FakeSway *m_owner;
        QList<QPointer<QLocalSocket>> m_clients;
        QHash<QLocalSocket *, QByteArray> m_buffers;
    };

    mutable QMutex m_mutex;
    QJsonObject m_tree;
    QJsonArray m_outputs{QJsonObject{{"name", "HEADLESS-1"}, {"active", true}, {"rect", rect(0, 0, 1280, 720)}}};
    QJsonArray m_workspaces{
        QJsonObject{{"name", "1"}, {"output", "HEADLESS-1"}, {"visible", true}, {"rect", rect(0, 34, 1280, 686)}}};
    QStringList m_commands;
    int m_treeReads = 0;
    int m_clientCount = 0;
    bool m_answer = true;

    QTemporaryDir m_dir;
    QThread m_thread;
    Server *m_server = nullptr;
};
