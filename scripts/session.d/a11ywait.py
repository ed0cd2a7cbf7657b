#!/usr/bin/python3
"""Bounded wait on the session's accessibility bus, for scripts/session.

  a11ywait.py buttons PANEL_PID SECONDS

Waits until the panel (process PANEL_PID and the plugin processes it started)
shows, in its accessibility tree, at least as many push buttons on screen as
there are StatusNotifierItems registered with the watcher and not Passive: a
panel registers its tree on the bus a while after it starts, and adds an item's
button a while after the item registers, both later on a loaded machine. Exit status 0 when
that held within the time, 1 when not (the last count is told on standard
error), 2 when there is no session bus or accessibility bus to ask, or no display.
"""
import ctypes
import os
import sys
import time

import dbus

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwait  # noqa: E402  (opens the display named by DISPLAY)

ACCESSIBLE = "org.a11y.atspi.Accessible"
COMPONENT = "org.a11y.atspi.Component"
PROPERTIES = "org.freedesktop.DBus.Properties"
ROLE_PUSH_BUTTON = 43
STATE_SHOWING = 25
MAX_NODES = 3000
CALL_TIMEOUT_S = 2.0


def descendants_of(top):
    """top and every live process below it, by parent links in /proc."""
    parent = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            parent[int(entry)] = int(fields[1])
        except (OSError, IndexError, ValueError):
            continue
    tree, changed = {top}, True
    while changed:
        changed = False
        for pid, ppid in parent.items():
            if pid not in tree and ppid in tree:
                tree.add(pid)
                changed = True
    return tree


def call(bus, service, path, interface, member, *args):
    obj = bus.get_object(service, path, introspect=False, follow_name_owner_changes=False)
    return obj.get_dbus_method(member, interface)(*args, timeout=CALL_TIMEOUT_S)


def registered_items(session):
    """The registered items a panel shows: a Passive one (nm-applet with no
    NetworkManager) has no button. An item that does not answer counts."""
    try:
        items = call(session, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", PROPERTIES, "Get",
                     "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")
    except dbus.DBusException:
        return None
    shown = 0
    for item in items:
        service, slash, path = str(item).partition("/")
        try:
            status = call(session, service, slash + path if slash else "/StatusNotifierItem", PROPERTIES, "Get",
                          "org.kde.StatusNotifierItem", "Status")
        except dbus.DBusException:
            status = None
        if str(status) != "Passive":
            shown += 1
    return shown


def bytes_property(window, prop):
    actual_type, fmt = xwait.Atom(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if xwait.X.XGetWindowProperty(xwait.display, window, xwait.atom(prop), 0, 256, 0, 0, ctypes.byref(actual_type),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data)) != 0:
        return None
    try:
        if not data.value or fmt.value != 8:
            return None
        return ctypes.string_at(data.value, count.value)
    finally:
        if data.value:
            xwait.X.XFree(data)


def plug_roots(panel_pids):
    """The trees the GTK plugs inside the panel's windows name in _XEMBED_AT_SPI_PATH ("bus:path").

    GTK's socket reads that path once, when the plug's window appears; a plug
    that sets it a moment later (xfce4-panel's tray plugin on a busy machine)
    is never embedded, so its tree is reachable only from here."""
    docks = [w for w in xwait.cardinals(xwait.root, "_NET_CLIENT_LIST") or []
             if (xwait.cardinals(w, "_NET_WM_PID") or [0])[0] in panel_pids]
    roots, stack = [], [(w, 0) for w in docks]
    while stack:
        window, depth = stack.pop()
        value = bytes_property(window, "_XEMBED_AT_SPI_PATH")
        if value and b":" in value:
            service, path = value.decode("latin-1").rsplit(":", 1)
            roots.append((service, path))
        if depth < 8:
            stack.extend((kid, depth + 1) for kid in xwait.query_tree(window)[1])
    return roots


def showing_buttons(a11y, panel_pids):
    """The panel's push buttons that are on screen with a size, or None when the panel is not on the bus."""
    apps = call(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE, "GetChildren")
    level = []
    on_bus = False
    for i, (service, path) in enumerate(list(apps) + plug_roots(panel_pids)):
        try:
            pid = call(a11y, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", service)
        except dbus.DBusException:
            continue
        if int(pid) in panel_pids:
            level.append((str(service), str(path)))
            on_bus = on_bus or i < len(apps)
    if not on_bus:
        return None
    level = list(dict.fromkeys(level))
    seen, count = set(level), 0
    while level and len(seen) < MAX_NODES:
        following = []
        for service, path in level:
            try:
                if call(a11y, service, path, ACCESSIBLE, "GetRole") == ROLE_PUSH_BUTTON:
                    state = call(a11y, service, path, ACCESSIBLE, "GetState")
                    _, _, width, height = call(a11y, service, path, COMPONENT, "GetExtents", dbus.UInt32(0))
                    if state and state[0] & (1 << STATE_SHOWING) and width > 0 and height > 0:
                        count += 1
                    continue
                kids = [(str(s), str(p)) for s, p in call(a11y, service, path, ACCESSIBLE, "GetChildren")]
                if not kids:
                    # GTK's socket for a plugin in another process lists no
                    # children but counts one and hands it out by index.
                    n = call(a11y, service, path, PROPERTIES, "Get", ACCESSIBLE, "ChildCount")
                    for i in range(min(int(n), 64)):
                        s, p = call(a11y, service, path, ACCESSIBLE, "GetChildAtIndex", dbus.Int32(i))
                        kids.append((str(s), str(p)))
            except (dbus.DBusException, TypeError, ValueError):
                continue  # a node that went away mid-walk
            for kid in kids:
                if kid not in seen and kid[1] != "/org/a11y/atspi/null":
                    seen.add(kid)
                    following.append(kid)
        level = following
    return count


def main(argv):
    if len(argv) != 4 or argv[1] != "buttons":
        print(__doc__, file=sys.stderr)
        return 2
    panel_pid, seconds = int(argv[2]), float(argv[3])
    try:
        session = dbus.SessionBus()
        address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")
        a11y = dbus.bus.BusConnection(str(address))
    except dbus.DBusException as e:
        print(f"a11ywait: no accessibility bus: {e.get_dbus_message()}", file=sys.stderr)
        return 2
    deadline = time.monotonic() + seconds
    items = buttons = None
    while True:
        items = registered_items(session)
        try:
            buttons = showing_buttons(a11y, descendants_of(panel_pid))
        except dbus.DBusException:
            buttons = None
        if items is not None and buttons is not None and buttons >= items:
            return 0
        if time.monotonic() >= deadline:
            shown = "not on the accessibility bus" if buttons is None else f"{buttons} buttons on screen"
            print(f"a11ywait: {items} items registered, the panel's tree shows {shown}", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
