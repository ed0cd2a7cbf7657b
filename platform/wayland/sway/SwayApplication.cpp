#include "SwayApplication.h"

#include "DesktopEntries.h"
#include "ProcessEntry.h"
#include "ProcessInfo.h"
#include "SwayMirror.h"

#include <csignal>

using platform::ActivationPolicy;

SwayApplication::SwayApplication(SwayWorkspace *workspace, qint32 pid, quint64 startTime)
    : m_workspace(workspace)
    , m_pid(pid)
    , m_startTime(startTime)
{ }

bool SwayApplication::isSameProcess() const
{
    return (m_workspace ? m_workspace->liveStartTime(m_pid) : ProcessInfo::liveStartTime(m_pid)) == m_startTime;
}

SwayApplication::Identity SwayApplication::identify() const
{
    Identity id;
    if (!isSameProcess())
        return id;
    if (m_workspace) {
        for (const SwayTree::Window &w : m_workspace->windowsOf(m_pid)) {
            if (!w.appId.isEmpty()) {
                id.appId = w.appId;
                break;
            }
        }
    }
    // The app_id plays the part of the X window class: desktop entries name it
    // in StartupWMClass or by their id (GTK and Qt set it to the entry's id).
    const ProcessEntry found = ProcessEntry::of(m_pid, id.appId, id.appId);
    id.entry = found.entry;
    id.isLumarch = found.isLumarch;
    id.isInstalledLumarch = found.isInstalledLumarch;
    return id;
}

std::shared_ptr<SwayApplication::Identity> SwayApplication::identity() const
{
    if (!isSameProcess())
        return nullptr;
    if (!m_workspace)
        return std::make_shared<Identity>(identify());
    return m_workspace->identity(m_pid, m_startTime, [this] { return identify(); });
}

std::optional<QString> SwayApplication::localizedName() const
{
    const auto id = identity();
    if (!id)
        return std::nullopt;
    if (id->entry && !id->entry->name.isEmpty())
        return id->entry->name;
    if (!id->appId.isEmpty())
        return id->appId;
    if (!id->programName)
        id->programName = ProcessInfo::programName(m_pid);
    return *id->programName;
}

std::optional<QString> SwayApplication::bundleIdentifier() const
{
    const auto id = identity();
    if (!id)
        return std::nullopt;
    if (id->isLumarch)
        return id->isInstalledLumarch ? std::optional<QString>(QLatin1String(SwayWorkspace::ownBundleIdentifier))
                                      : std::nullopt;
    return id->entry ? std::optional<QString>(id->entry->id) : std::nullopt;
}

std::optional<platform::Image> SwayApplication::icon() const
{
    const auto id = identity();
    if (!id || !id->entry || id->entry->icon.isEmpty())
        return std::nullopt;
    // Wayland has no window icons: the entry's is the only one.
    const QString &name = id->entry->icon;
    if (!id->entryIcon)
        id->entryIcon = name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
    if (id->entryIcon->isNull())
        return std::nullopt;
    return platform::Image{*id->entryIcon, name, false};
}

ActivationPolicy SwayApplication::activationPolicy() const
{
    // Every view sway lists is an ordinary toplevel: menus, tooltips and
    // layer surfaces (docks, bars) never appear in its tree.
    if (!m_workspace || !isSameProcess() || m_workspace->windowsOf(m_pid).isEmpty())
        return ActivationPolicy::Accessory;
    return ActivationPolicy::Regular;
}

bool SwayApplication::isHidden() const
{
    if (!m_workspace || !isSameProcess())
        return false;
    const QList<SwayTree::Window> windows = m_workspace->windowsOf(m_pid);
    return !windows.isEmpty()
        && std::all_of(windows.cbegin(), windows.cend(), [](const SwayTree::Window &w) { return w.scratchpad; });
}

bool SwayApplication::isActive() const
{
    if (!m_workspace || !isSameProcess())
        return false;
    const QList<SwayTree::Window> windows = m_workspace->windowsOf(m_pid);
    return std::any_of(windows.cbegin(), windows.cend(), [](const SwayTree::Window &w) { return w.focused; });
}

bool SwayApplication::mayAct() const
{
    return m_workspace && m_workspace->sway() && m_workspace->sway()->isAvailable() && isSameProcess()
        && ProcessInfo::isOwnedByCurrentUser(m_pid) && !m_workspace->windowsOf(m_pid).isEmpty();
}

// The commands name the process by its pid, digits only; the mirror reads
// the tree again after the window events they cause.
bool SwayApplication::activate()
{
    if (!mayAct())
        return false;
    // A window in the scratchpad comes back first: focus alone would show it floating.
    if (isHidden())
        return unhide();
    m_workspace->sway()->command(SwayTree::pidCriteria(m_pid) + QStringLiteral(" focus"));
    return true;
}

bool SwayApplication::hide()
{
    if (!mayAct())
        return false;
    m_workspace->sway()->command(SwayTree::pidCriteria(m_pid) + QStringLiteral(" move scratchpad"));
    return true;
}

bool SwayApplication::unhide()
{
    if (!mayAct())
        return false;
    const QString criteria = SwayTree::pidCriteria(m_pid);
    // "scratchpad show" toggles: asked of a window that is shown, it would hide it.
    if (isHidden())
        m_workspace->sway()->command(criteria + QStringLiteral(" scratchpad show, floating disable"));
    m_workspace->sway()->command(criteria + QStringLiteral(" focus"));
    return true;
}

bool SwayApplication::terminate()
{
    if (!isSameProcess() || !ProcessInfo::isOwnedByCurrentUser(m_pid))
        return false;
    // As a click on a window's close button: sway asks each window to close
    // (xdg_toplevel.close), and the application decides; a windowless one is
    // sent SIGTERM.
    if (m_workspace && m_workspace->sway() && m_workspace->sway()->isAvailable()
        && !m_workspace->windowsOf(m_pid).isEmpty()) {
        m_workspace->sway()->command(SwayTree::pidCriteria(m_pid) + QStringLiteral(" kill"));
        return true;
    }
    return ProcessInfo::signalProcess(m_pid, m_startTime, SIGTERM);
}

bool SwayApplication::forceTerminate() { return ProcessInfo::signalProcess(m_pid, m_startTime, SIGKILL); }
