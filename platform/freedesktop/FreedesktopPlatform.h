#pragma once

#include "platform/Platform.h"

#include <QStringList>
#include <memory>
#include <optional>

class SessionExit;

// Every Linux desktop service behind the platform interfaces, owned in one place.
class TrayPresence;

class FreedesktopPlatform {
public:
    // When the windows, /proc and the tray are first read: at construction
    // (the one-shot modes print what they find at once), or at the first look
    // at the applications, which an interactive start makes after its own tray
    // icon is up: the panel shows it meanwhile.
    enum class FirstRead { AtConstruction, AtFirstLook };
    // `arguments`: the process's arguments, the program path first.
    explicit FreedesktopPlatform(QStringList arguments, FirstRead first = FirstRead::AtConstruction);
    ~FreedesktopPlatform();

    platform::Platform &platform() { return *m_platform; }

    // Why the X display named by DISPLAY cannot be reached; absent when it can.
    static std::optional<QString> displayProblem();

private:
    std::unique_ptr<platform::Process> m_process;
    std::unique_ptr<platform::SystemLog> m_log;
    std::unique_ptr<platform::MainQueue> m_mainQueue;
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<platform::Files> m_files;
    std::unique_ptr<platform::Application> m_application;
    std::unique_ptr<platform::Workspace> m_workspace;
    std::unique_ptr<platform::Accessibility> m_accessibility;
    std::unique_ptr<platform::Images> m_images;
    std::unique_ptr<platform::WindowServer> m_windows;
    std::unique_ptr<platform::StatusBar> m_statusBar;
    std::unique_ptr<platform::LoginService> m_login;
    std::unique_ptr<TrayPresence> m_trayPresence;
    std::unique_ptr<platform::Platform> m_platform;
    std::unique_ptr<SessionExit> m_exit;
};
