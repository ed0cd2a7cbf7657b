#include "XdgLoginService.h"

#include "DesktopEntries.h"
#include "InstalledCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using platform::LoginStatus;

namespace {

// Ours: its Exec runs a program named lumarch. Anything else under our file
// name is left alone.
bool isOurEntry(const QString &path)
{
    const auto exec = DesktopEntries::readKey(path, QStringLiteral("Exec"));
    if (!exec)
        return false;
    const auto words = DesktopEntries::splitExec(*exec);
    return words && !words->isEmpty() && QFileInfo(words->first()).fileName() == QLatin1String("lumarch");
}

} // namespace

XdgLoginService::XdgLoginService(InstalledExecutable installed)
    : m_installed(std::move(installed))
{
    if (!m_installed)
        m_installed = [] { return InstalledCopy::running(); };
}

QString XdgLoginService::entryPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG Base Directory Specification: a relative value is invalid and is ignored.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/org.lumarch.Lumarch.desktop");
}

std::optional<QByteArray> XdgLoginService::entryText(const QString &executable)
{
    for (const QChar c : executable) {
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    QByteArray text = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Lumarch\n"
                      "Comment=Gathers the running applications and the tray items in one popover\n";
    text += "Exec=" + DesktopEntries::quoteExecArgument(executable).toUtf8() + "\n";
    text += "Icon=org.lumarch.Lumarch\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
    return text;
}

LoginStatus XdgLoginService::status()
{
    const QString path = entryPath();
    if (!QFileInfo(path).isFile())
        return LoginStatus::NotRegistered;
    const auto hidden = DesktopEntries::readKey(path, QStringLiteral("Hidden"));
    return hidden && *hidden == QLatin1String("true") ? LoginStatus::NotRegistered : LoginStatus::Enabled;
}

bool XdgLoginService::registerApp()
{
    const std::optional<QString> executable = m_installed();
    if (!executable)
        return false;
    const std::optional<QByteArray> text = entryText(*executable);
    if (!text)
        return false;
    const QString path = entryPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written beside and renamed over, so a reader never sees half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(*text);
    return file.commit();
}

bool XdgLoginService::unregisterApp()
{
    const QString path = entryPath();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    // Only a regular file of ours: a link or someone else's entry under our name stays.
    if (info.isSymLink() || !info.isFile() || !isOurEntry(path))
        return false;
    return QFile::remove(path);
}
