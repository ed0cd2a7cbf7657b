#pragma once

#include "SwayIpc.h"
#include "SwayTree.h"

#include <QObject>
#include <optional>

// What sway shows now, kept in memory: its windows, outputs and workspaces.
// Read once at start (one bounded wait, so the one-shot modes see the
// desktop), then kept current by sway's window, workspace and output events,
// each answered by one fresh read; reads never wait on the compositor after
// the first. Without sway (another compositor, or sway gone) it is empty and
// problem() says why.
class SwayMirror : public QObject {
    Q_OBJECT

public:
    // `socketPath` as SwayIpc takes it; empty means no sway.
    explicit SwayMirror(const QString &socketPath = SwayIpc::defaultSocketPath(), QObject *parent = nullptr);
    ~SwayMirror() override;

    // The first read; later calls return at once.
    void ensureCurrent();
    bool isAvailable() const;
    // Why sway's facts are absent ("no sway IPC (SWAYSOCK is not set)", ...); empty when they are there.
    QString problem() const;

    const QList<SwayTree::Window> &windows();
    const QList<SwayTree::Output> &outputs();
    const QList<SwayTree::Workspace> &workspaces();
    // The strip the bar keeps on the first active output that has one, logical
    // pixels. sway tells no change of it: each read has it read again, and
    // layoutChanged() follows when it moved.
    std::optional<platform::Rect> barStrip();

    // Sends a command; `done` hears whether sway said it worked. The mirror
    // reads again after the window event the command causes.
    void command(const QString &command, std::function<void(bool)> done = {});

    SwayIpc *ipc() const { return m_ipc; }

Q_SIGNALS:
    // A read after an event changed what the mirror holds.
    void windowsChanged();
    void layoutChanged(); // outputs or workspaces
    // The connection ended (or never came).
    void lost();

private:
    void subscribe();
    void readTree();
    void readLayout();
    void onEvent(SwayIpc::Event event, const QJsonDocument &payload);

    SwayIpc *m_ipc = nullptr;
    bool m_waited = false;
    quint64 m_firstTree = 0, m_firstOutputs = 0, m_firstWorkspaces = 0;
    // A read in flight that an event asked for meanwhile is followed by one more.
    bool m_treeInFlight = false, m_treeAgain = false;
    bool m_layoutInFlight = false, m_layoutAgain = false;
    QList<SwayTree::Window> m_windows;
    QList<SwayTree::Output> m_outputs;
    QList<SwayTree::Workspace> m_workspaces;
};
