#pragma once

#include "platform/Platform.h"

#include <QStringList>
#include <memory>
#include <optional>

class BarAccessibility;
class LayerStatusBar;
class SessionExit;
class SwayMirror;
class TrayPresence;

// Every service behind the platform interfaces on a Wayland desktop (a
// wlroots compositor with a bar that hosts the tray: sway and waybar), owned
// in one place: the X-free rooms of platform/freedesktop/ with sway's IPC, the
// bar's accessibility tree and surfaces of ours on the compositor's layers.
class WaylandPlatform {
public:
    // `arguments`: the process's arguments, the program path first.
    explicit WaylandPlatform(QStringList arguments);
    ~WaylandPlatform();

    platform::Platform &platform() { return *m_platform; }

    // Why the Wayland display named by WAYLAND_DISPLAY cannot be reached; absent when it can.
    static std::optional<QString> displayProblem();

    // Where the program's own item is in the bar (the layout's logical pixels); absent when not known.
    std::optional<QRect> ownItemFrame();
    // Under the bar's strip at its right end: where the popover opens when the item's frame is not known.
    std::optional<QRect> fallbackAnchor();

private:
    std::unique_ptr<SwayMirror> m_sway;
    std::unique_ptr<platform::Process> m_process;
    std::unique_ptr<platform::SystemLog> m_log;
    std::unique_ptr<platform::MainQueue> m_mainQueue;
    std::unique_ptr<platform::Defaults> m_defaults;
    std::unique_ptr<platform::Files> m_files;
    std::unique_ptr<platform::Application> m_application;
    std::unique_ptr<platform::Workspace> m_workspace;
    std::unique_ptr<platform::Accessibility> m_accessibility;
    BarAccessibility *m_bar = nullptr;
    std::unique_ptr<platform::Images> m_images;
    std::unique_ptr<platform::WindowServer> m_windows;
    std::unique_ptr<platform::StatusBar> m_statusBar;
    LayerStatusBar *m_layerBar = nullptr;
    std::unique_ptr<TrayPresence> m_trayPresence;
    std::unique_ptr<platform::LoginService> m_login;
    std::unique_ptr<platform::Platform> m_platform;
    std::unique_ptr<SessionExit> m_exit;
};
