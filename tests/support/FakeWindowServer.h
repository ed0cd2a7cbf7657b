#pragma once

#include "platform/WindowServer.h"

#include <QList>
#include <QStringList>
#include <memory>

class FakeWindowServer;

// A cover window that writes what happens to it into its server's event log.
class FakeCoverWindow : public platform::CoverWindow {
public:
    FakeCoverWindow(FakeWindowServer *server, int number, const platform::CoverWindowSettings &settings);
    ~FakeCoverWindow() override;

    const int number; // 1 for the first window the server made
    const platform::CoverWindowSettings settings;
    bool onScreen = false;

    void orderFrontRegardless() override;
    void orderOut() override;

private:
    friend class FakeWindowServer;
    FakeWindowServer *m_server;
};

class FakeWindowServer : public platform::WindowServer {
public:
    // Window space; the first is the primary screen.
    QList<platform::Rect> screens{platform::Rect(0, 0, 1920, 1080)};
    // What copyWindowList() answers.
    std::optional<QVariant> windowList;

    // "create #n", "front #n", "out #n", and "release #n" when the last reference goes, in order.
    QStringList events;
    // Every window ever made, in order of creation, held weakly: alive() tells which still exist.
    QList<std::weak_ptr<FakeCoverWindow>> created;
    QList<platform::CoverWindowSettings> createdSettings;

    // The windows that still exist, in order of creation.
    QList<std::shared_ptr<FakeCoverWindow>> alive() const;
    // The settings of the windows that still exist and are on screen, in order of creation.
    QList<platform::CoverWindowSettings> onScreenSettings() const;

    QList<platform::Rect> screenFrames() override { return screens; }
    platform::CoverWindowRef createCoverWindow(const platform::CoverWindowSettings &settings) override;
    std::optional<QVariant> copyWindowList() override { return windowList; }
    // Its covers are on screen as soon as they are ordered front.
    void whenCoversLaid(std::function<void()> done) override { done(); }

    // The server outlives its windows in a test, but a window must not write
    // into a server that has gone.
    ~FakeWindowServer() override;

private:
    friend class FakeCoverWindow;
    void record(const QString &event, int number)
    {
        events.append(event + QStringLiteral(" #") + QString::number(number));
    }
    QList<FakeCoverWindow *> m_live;
};
