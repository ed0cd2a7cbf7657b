/*
 * Finds panels by the window type each client declares, and the tray's owner through an X
 * selection, whose window then leads to a process id.
 */
#include "XDocks.h"

#include "XClientPid.h"
#include "XConnection.h"

namespace XDocks {

QList<Dock> read(XConnection &x)
{
    // Every client's type and process asked for together: one wait for a batch.
    const xcb_atom_t dock = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
    const QList<xcb_window_t> clients = x.windowListProperty(x.root(), x.atom("_NET_CLIENT_LIST"));
    // Replies are read by position: the outer index follows `clients`, the inner one the order
    // asked for here, type then process.
    const std::vector<XConnection::PropertyReplies> replies = x.properties(
        clients, {{x.atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 16}, {x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1}});
    QList<Dock> docks;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        const auto &type = replies[size_t(i)][0];
        const auto &pid = replies[size_t(i)][1];
        // A window may list several types, so a dock counts wherever it stands among them.
        if (!type || !type->values().contains(dock))
            continue;
        const std::optional<quint32> v = pid ? pid->first() : std::nullopt;
        // An id above 0x7fffffff would not fit qint32, so it becomes 0 like a missing one.
        docks.append({clients.at(i), v && *v <= 0x7fffffffu ? qint32(*v) : 0});
    }
    return docks;
}

std::optional<xcb_window_t> trayManager(XConnection &x)
{
    // The selection is named per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
    return x.selectionOwner("_NET_SYSTEM_TRAY_S" + QByteArray::number(x.screenNumber()));
}

std::optional<qint32> trayManagerPid(XConnection &x)
{
    const auto manager = trayManager(x);
    return manager ? XClientPid::of(x, *manager) : std::nullopt;
}

} // namespace XDocks
