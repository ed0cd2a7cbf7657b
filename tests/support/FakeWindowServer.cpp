/*
 * Makes cover windows that log their creation, ordering and release in the server's events under a
 * number of their own. Whoever asked for a window owns it: the server keeps weak pointers for
 * lookups, and raw pointers in m_live so that its destructor can cut each window's link back to
 * it.
 */
#include "FakeWindowServer.h"

FakeCoverWindow::FakeCoverWindow(FakeWindowServer *server, int number, const platform::CoverWindowSettings &settings)
    : number(number)
    , settings(settings)
    , m_server(server)
{
    m_server->m_live.append(this);
}

FakeCoverWindow::~FakeCoverWindow()
{
    if (m_server) {
        m_server->m_live.removeOne(this);
        m_server->record(QStringLiteral("release"), number);
    }
}

void FakeCoverWindow::orderFrontRegardless()
{
    onScreen = true;
    if (m_server)
        m_server->record(QStringLiteral("front"), number);
}

void FakeCoverWindow::orderOut()
{
    onScreen = false;
    if (m_server)
        m_server->record(QStringLiteral("out"), number);
}

FakeWindowServer::~FakeWindowServer()
{
    // A window that outlives the server then finds a null m_server and skips both m_live and the
    // log.
    for (auto *window : std::as_const(m_live))
        window->m_server = nullptr;
}

QList<std::shared_ptr<FakeCoverWindow>> FakeWindowServer::alive() const
{
    QList<std::shared_ptr<FakeCoverWindow>> result;
    for (const auto &weak : created) {
        if (auto window = weak.lock())
            result.append(window);
    }
    return result;
}

QList<platform::CoverWindowSettings> FakeWindowServer::onScreenSettings() const
{
    QList<platform::CoverWindowSettings> result;
    for (const auto &window : alive()) {
        if (window->onScreen)
            result.append(window->settings);
    }
    return result;
}

platform::CoverWindowRef FakeWindowServer::createCoverWindow(const platform::CoverWindowSettings &settings)
{
    // created never shrinks, so numbers are not reused: after two windows the next is 3, even if
    // both are gone.
    const int number = int(created.size()) + 1;
    auto window = std::make_shared<FakeCoverWindow>(this, number, settings);
    created.append(window);
    createdSettings.append(settings);
    record(QStringLiteral("create"), number);
    return window;
}
