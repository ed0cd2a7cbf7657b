#include "SwayMirror.h"

#include <QDeadlineTimer>
#include <QJsonArray>

SwayMirror::SwayMirror(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_ipc(new SwayIpc(socketPath, this))
{
    connect(m_ipc, &SwayIpc::eventReceived, this, &SwayMirror::onEvent);
    connect(m_ipc, &SwayIpc::lost, this, [this] {
        // The compositor's facts go with it: nothing it said stands any more.
        const bool hadWindows = !m_windows.isEmpty();
        const bool hadLayout = !m_outputs.isEmpty() || !m_workspaces.isEmpty();
        m_windows.clear();
        m_outputs.clear();
        m_workspaces.clear();
        if (hadWindows)
            Q_EMIT windowsChanged();
        if (hadLayout)
            Q_EMIT layoutChanged();
        Q_EMIT lost();
    });
    // Subscribed first: a change between the first reads and the subscription
    // would otherwise go unseen until the next one.
    subscribe();
    readTree();
    readLayout();
}

SwayMirror::~SwayMirror() = default;

void SwayMirror::subscribe()
{
    const QByteArray events = QJsonDocument(QJsonArray{QStringLiteral("window"), QStringLiteral("workspace"),
                                                QStringLiteral("output"), QStringLiteral("shutdown")})
                                  .toJson(QJsonDocument::Compact);
    m_ipc->send(SwayIpc::Type::Subscribe, events, [](const std::optional<QJsonDocument> &) {});
}

void SwayMirror::readTree()
{
    if (m_treeInFlight) {
        m_treeAgain = true;
        return;
    }
    m_treeInFlight = true;
    m_firstTree = m_ipc->send(SwayIpc::Type::GetTree, {}, [this](const std::optional<QJsonDocument> &reply) {
        m_treeInFlight = false;
        if (reply) {
            if (const auto windows = SwayTree::windows(*reply); windows && *windows != m_windows) {
                m_windows = *windows;
                Q_EMIT windowsChanged();
            }
        }
        if (std::exchange(m_treeAgain, false))
            readTree();
    });
}

void SwayMirror::readLayout()
{
    if (m_layoutInFlight) {
        m_layoutAgain = true;
        return;
    }
    m_layoutInFlight = true;
    auto changed = std::make_shared<bool>(false);
    m_firstOutputs = m_ipc->send(SwayIpc::Type::GetOutputs, {}, [this, changed](const auto &reply) {
        if (const auto outputs = reply ? SwayTree::outputs(*reply) : std::nullopt; outputs && *outputs != m_outputs) {
            m_outputs = *outputs;
            *changed = true;
        }
    });
    m_firstWorkspaces = m_ipc->send(SwayIpc::Type::GetWorkspaces, {}, [this, changed](const auto &reply) {
        m_layoutInFlight = false;
        if (const auto workspaces = reply ? SwayTree::workspaces(*reply) : std::nullopt;
            workspaces && *workspaces != m_workspaces) {
            m_workspaces = *workspaces;
            *changed = true;
        }
        if (*changed)
            Q_EMIT layoutChanged();
        if (std::exchange(m_layoutAgain, false))
            readLayout();
    });
}

void SwayMirror::onEvent(SwayIpc::Event event, const QJsonDocument &)
{
    // Each event is answered by a fresh read rather than applied to the
    // mirror: a window event carries only its own con, and a move or a
    // scratchpad change touches others' visibility too.
    switch (event) {
    case SwayIpc::Event::Window:
        readTree();
        // A window that goes fullscreen or moves workspace changes the layout as well.
        readLayout();
        break;
    case SwayIpc::Event::Workspace:
    case SwayIpc::Event::Output:
        readLayout();
        readTree();
        break;
    case SwayIpc::Event::Shutdown:
        break;
    }
}

void SwayMirror::ensureCurrent()
{
    if (m_waited)
        return;
    m_waited = true;
    // One budget for the first reads together; they were sent at construction.
    const QDeadlineTimer deadline(SwayIpc::startBudgetMs);
    for (quint64 serial : {m_firstTree, m_firstOutputs, m_firstWorkspaces}) {
        if (!m_ipc->waitFor(serial, int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    }
}

bool SwayMirror::isAvailable() const { return m_ipc->problem().isEmpty(); }

QString SwayMirror::problem() const { return m_ipc->problem(); }

const QList<SwayTree::Window> &SwayMirror::windows()
{
    ensureCurrent();
    return m_windows;
}

const QList<SwayTree::Output> &SwayMirror::outputs()
{
    ensureCurrent();
    return m_outputs;
}

const QList<SwayTree::Workspace> &SwayMirror::workspaces()
{
    ensureCurrent();
    return m_workspaces;
}

std::optional<platform::Rect> SwayMirror::barStrip()
{
    ensureCurrent();
    // sway sends no event when a bar maps, changes its height or hides: each
    // read of the strip has it read again behind the answer, and a change is
    // told through layoutChanged(). A burst of reads costs two.
    if (isAvailable())
        readLayout();
    for (const SwayTree::Output &o : std::as_const(m_outputs)) {
        if (!o.active)
            continue;
        for (const SwayTree::Workspace &w : std::as_const(m_workspaces)) {
            if (w.output != o.name || !w.visible)
                continue;
            if (auto strip = SwayTree::reservedStrip(o.rect, w.rect))
                return strip;
        }
    }
    return std::nullopt;
}

void SwayMirror::command(const QString &command, std::function<void(bool)> done)
{
    m_ipc->command(command, [done = std::move(done)](const std::optional<QJsonDocument> &reply) {
        if (done)
            done(SwayTree::commandSucceeded(reply));
    });
}
