/*
 * Presents one process as a desktop application by joining what its windows say to X with what its
 * desktop entry and process record say. Reads first check that the pid still belongs to the same
 * process, then draw on an identity shared through the workspace, whose name and icons are filled
 * in on first use. Actions turn into messages to the window manager or to the windows themselves,
 * with signals for ending a process that has no window to ask. Requests are queued on the
 * connection and then flushed together, so a true result means that something was asked, not that
 * it has happened.
 */
#include "XApplication.h"

#include "DesktopEntries.h"
#include "ProcessEntry.h"
#include "ProcessInfo.h"
#include "XConnection.h"
#include "XWorkspace.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <csignal>
#include <cstring>

using platform::ActivationPolicy;

XApplication::XApplication(XWorkspace *workspace, qint32 pid, quint64 startTime)
    : m_workspace(workspace)
    , m_pid(pid)
    , m_startTime(startTime)
{ }

bool XApplication::isSameProcess() const
{
    // A reused pid has a different start time, so comparing the two tells the old process from its
    // successor. The workspace pointer is a QPointer and turns null when the workspace is
    // destroyed; the direct lookup then takes over.
    return (m_workspace ? m_workspace->liveStartTime(m_pid) : ProcessInfo::liveStartTime(m_pid)) == m_startTime;
}

XApplication::Identity XApplication::identify() const
{
    Identity id;
    if (!isSameProcess())
        return id;
    QString wmInstance, wmClass;
    XConnection *x = m_workspace ? m_workspace->connection() : nullptr;
    if (x) {
        // The first window that has a WM_CLASS speaks for the whole process; with none, the entry
        // is looked up with empty names.
        for (const XWorkspace::Window &w : m_workspace->managedWindows(m_pid)) {
            const auto &names = w.wmClass;
            if (!names)
                continue;
            wmInstance = QString::fromLocal8Bit(names->instance);
            wmClass = QString::fromLocal8Bit(names->className);
            id.wmClass = QString::fromLocal8Bit(names->program());
            break;
        }
    }
    const ProcessEntry found = ProcessEntry::of(m_pid, wmInstance, wmClass);
    id.entry = found.entry;
    id.isLumarch = found.isLumarch;
    id.isInstalledLumarch = found.isInstalledLumarch;
    return id;
}

std::shared_ptr<XApplication::Identity> XApplication::identity() const
{
    if (!isSameProcess())
        return nullptr;
    if (!m_workspace)
        return std::make_shared<Identity>(identify());
    // The callback captures this handle but identifies by pid and start time, so handles for the
    // same process can share one result.
    return m_workspace->identity(m_pid, m_startTime, [this] { return identify(); });
}

std::optional<QString> XApplication::localizedName() const
{
    const auto id = identity();
    if (!id)
        return std::nullopt;
    if (id->entry && !id->entry->name.isEmpty())
        return id->entry->name;
    if (!id->wmClass.isEmpty())
        return id->wmClass;
    // Looked up only when both the entry's name and WM_CLASS are missing, then kept in the shared
    // identity for later calls.
    if (!id->programName)
        id->programName = ProcessInfo::programName(m_pid);
    return *id->programName;
}

std::optional<QString> XApplication::bundleIdentifier() const
{
    const auto id = identity();
    if (!id)
        return std::nullopt;
    // Tested before the entry, so a copy that is not installed reads as absent even when an entry
    // was found.
    if (id->isLumarch)
        return id->isInstalledLumarch ? std::optional<QString>(QLatin1String(XWorkspace::ownBundleIdentifier))
                                      : std::nullopt;
    return id->entry ? std::optional<QString>(id->entry->id) : std::nullopt;
}

std::optional<platform::Image> XApplication::icon() const
{
    const auto id = identity();
    if (!id)
        return std::nullopt;
    if (id->entry && !id->entry->icon.isEmpty()) {
        const QString &name = id->entry->icon;
        // An absolute path is loaded as a file, anything else is a theme name: "/opt/a/icon.png"
        // against "mail-client". The result is kept even when null, so a failed theme lookup is
        // not repeated on this identity.
        if (!id->entryIcon)
            id->entryIcon = name.startsWith(QLatin1Char('/')) ? QIcon(name) : QIcon::fromTheme(name);
        if (!id->entryIcon->isNull())
            return platform::Image{*id->entryIcon, name, false};
    }
    // Up to megabytes per window; the workspace drops it when _NET_WM_ICON changes.
    if (!id->windowIcon) {
        // Until the icons are read (the workspace tells when they are in).
        auto read = windowIcon();
        if (!read)
            return std::nullopt;
        // The inner optional is kept even when empty, so "no window has an icon" is remembered
        // too, while "still reading" returned above and is tried again on the next call.
        id->windowIcon = std::move(*read);
    }
    return *id->windowIcon;
}

namespace {

// The largest image of a _NET_WM_ICON (width, height, then ARGB pixels,
// repeated per size); null when it holds none.
QImage largestIcon(const XConnection::Property &p)
{
    const quint32 *v = p.values32();
    const qsizetype n = p.count();
    qsizetype best = -1;
    quint64 bestArea = 0;
    // For a 2×2 image followed by a 3×3 one, n is 17: the first starts at 0, the second at 2 + 4 =
    // 6 and wins with area 9, and i then reaches 17 and ends the loop. A bad header stops the walk
    // but keeps the best image found before it.
    for (qsizetype i = 0; i + 2 <= n;) {
        const quint64 width = v[i], height = v[i + 1];
        // Bounded, so a malformed property cannot make us index past its end.
        if (width == 0 || height == 0 || width > 1024 || height > 1024 || quint64(n - i - 2) < width * height)
            break;
        if (width * height > bestArea) {
            bestArea = width * height;
            best = i;
        }
        i += 2 + qsizetype(width * height);
    }
    if (best < 0)
        return {};
    const int width = int(v[best]), height = int(v[best + 1]);
    QImage image(width, height, QImage::Format_ARGB32);
    // Each row starts past the two header words, and width × 4 bytes are copied because an ARGB32
    // pixel is one 32-bit value, as in the property.
    for (int row = 0; row < height; ++row)
        std::memcpy(image.scanLine(row), v + best + 2 + qsizetype(row) * width, size_t(width) * 4);
    return image;
}

} // namespace

// The largest image of any of its windows' _NET_WM_ICON.
std::optional<std::optional<platform::Image>> XApplication::windowIcon() const
{
    XConnection *x = m_workspace ? m_workspace->connection() : nullptr;
    if (!x || !isSameProcess())
        return std::optional<platform::Image>();
    bool reading = false;
    for (const XWorkspace::Window &w : m_workspace->managedWindows(m_pid)) {
        if (!w.hasIcon)
            continue;
        const auto read = m_workspace->takeWindowIcon(w.id);
        if (!read) {
            // A later window may already have a usable image, so the loop goes on; waiting is
            // reported only if none does.
            reading = true;
            continue;
        }
        const auto &p = *read;
        if (!p || p->format != 32)
            continue;
        const QImage image = largestIcon(*p);
        if (!image.isNull())
            return std::optional(platform::Image{QIcon(QPixmap::fromImage(image)), QString(), false});
    }
    if (reading)
        return std::nullopt;
    return std::optional<platform::Image>();
}

ActivationPolicy XApplication::activationPolicy() const
{
    if (!m_workspace || !isSameProcess())
        return ActivationPolicy::Accessory;
    for (const XWorkspace::Window &w : m_workspace->managedWindows(m_pid)) {
        if (w.ordinary)
            return ActivationPolicy::Regular;
    }
    return ActivationPolicy::Accessory;
}

bool XApplication::isHidden() const
{
    if (!m_workspace || !isSameProcess())
        return false;
    const QList<XWorkspace::Window> windows = m_workspace->managedWindows(m_pid);
    // all_of is true for an empty list, so without the first test a process with no windows would
    // read as hidden.
    return !windows.isEmpty() && std::all_of(windows.cbegin(), windows.cend(), [](const auto &w) { return w.hidden; });
}

bool XApplication::isActive() const { return m_workspace && isSameProcess() && m_workspace->activePid() == m_pid; }

// The caller must have checked the workspace and its connection. The message is only queued here;
// activate() flushes it.
bool XApplication::requestActive(quint32 window)
{
    XConnection *x = m_workspace->connection();
    // Source 2: a pager, which window managers obey without focus-stealing checks.
    x->sendToWindowManager(
        window, x->atom("_NET_ACTIVE_WINDOW"), {2, XCB_CURRENT_TIME, m_workspace->activeWindow(), 0, 0});
    return true;
}

// Only this user's live processes are ever acted on, and only the very process the
// handle was made for.
bool XApplication::activate()
{
    if (!m_workspace || !m_workspace->connection() || !isSameProcess() || !ProcessInfo::isOwnedByCurrentUser(m_pid))
        return false;
    const QList<XWorkspace::Window> windows = m_workspace->managedWindows(m_pid);
    if (windows.isEmpty())
        return false;
    // The topmost ordinary window, else the topmost of any kind; an iconified one is restored.
    const XWorkspace::Window *best = nullptr;
    // The list runs from bottom to top, so later windows replace earlier ones, except that a
    // non-ordinary window never replaces an ordinary one. For ordinary A, ordinary B, dialog C,
    // the choice is B.
    for (const XWorkspace::Window &w : windows) {
        if (w.ordinary || !best || !best->ordinary)
            best = &w;
    }
    requestActive(best->id);
    m_workspace->connection()->flush();
    m_workspace->invalidate();
    return true;
}

bool XApplication::hide()
{
    if (!m_workspace || !m_workspace->connection() || !isSameProcess() || !ProcessInfo::isOwnedByCurrentUser(m_pid))
        return false;
    XConnection *x = m_workspace->connection();
    const QList<XWorkspace::Window> windows = m_workspace->managedWindows(m_pid);
    for (const XWorkspace::Window &w : windows) {
        // ICCCM 4.1.4: WM_CHANGE_STATE with IconicState (3), sent to the root.
        x->sendToWindowManager(w.id, x->atom("WM_CHANGE_STATE"), {3, 0, 0, 0, 0});
    }
    x->flush();
    m_workspace->invalidate();
    // True when there was at least one window to ask.
    return !windows.isEmpty();
}

bool XApplication::unhide()
{
    if (!m_workspace || !m_workspace->connection() || !isSameProcess() || !ProcessInfo::isOwnedByCurrentUser(m_pid))
        return false;
    const QList<XWorkspace::Window> windows = m_workspace->managedWindows(m_pid);
    bool any = false;
    // Every iconified window comes back; the best one is activated last, so it ends up in front.
    for (const XWorkspace::Window &w : windows) {
        if (w.hidden) {
            requestActive(w.id);
            any = true;
        }
    }
    // activate() stands first so that it runs even when windows were restored; with the operands
    // swapped, a true `any` would skip it.
    return activate() || any;
}

bool XApplication::terminate()
{
    // No connection is required here, since a process without windows can still be signalled.
    if (!isSameProcess() || !ProcessInfo::isOwnedByCurrentUser(m_pid))
        return false;
    XConnection *x = m_workspace ? m_workspace->connection() : nullptr;
    const QList<XWorkspace::Window> windows
        = m_workspace ? m_workspace->managedWindows(m_pid) : QList<XWorkspace::Window>();
    bool asked = false;
    for (const XWorkspace::Window &w : windows) {
        if (!w.deletable)
            continue;
        // Sent to the window itself with an empty event mask, which X delivers to the client that
        // created the window. The program may still ask its user about unsaved work, or refuse.
        x->sendClientMessage(w.id, w.id, x->atom("WM_PROTOCOLS"),
            {x->atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME, 0, 0, 0}, XCB_EVENT_MASK_NO_EVENT);
        asked = true;
    }
    if (asked) {
        x->flush();
        m_workspace->invalidate();
        return true;
    }
    // Reached only when no window accepts WM_DELETE_WINDOW; one that does spares the process the
    // signal.
    return ProcessInfo::signalProcess(m_pid, m_startTime, SIGTERM);
}

// SIGKILL cannot be caught, so the program gets no chance to save, and its windows are not asked
// first.
bool XApplication::forceTerminate() { return ProcessInfo::signalProcess(m_pid, m_startTime, SIGKILL); }
