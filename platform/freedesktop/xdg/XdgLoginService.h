#pragma once

#include "platform/LoginService.h"

#include <QString>
#include <functional>
#include <optional>

// Launch at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/org.lumarch.Lumarch.desktop (~/.config when unset).
class XdgLoginService : public platform::LoginService {
public:
    // The installed executable to register, absent when this is not the installed
    // copy; by default the running executable, judged as InstalledCopy judges it.
    using InstalledExecutable = std::function<std::optional<QString>()>;
    explicit XdgLoginService(InstalledExecutable installed = {});

    platform::LoginStatus status() override;
    bool registerApp() override;
    bool unregisterApp() override;

    static QString entryPath();
    // The whole entry written for that executable; absent when the path cannot be
    // written into an Exec value at all (control characters).
    static std::optional<QByteArray> entryText(const QString &executable);

private:
    InstalledExecutable m_installed;
};
