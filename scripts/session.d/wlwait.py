#!/usr/bin/python3
"""Bounded waits on the sway session named by SWAYSOCK, for scripts/wlsession.

  wlwait.py ipc SECONDS            sway answers on its IPC socket
  wlwait.py bar SECONDS            a bar has reserved its strip: some workspace is smaller than its output
                                   (waybar's layer surface is mapped with its exclusive zone)
  wlwait.py item PID SECONDS       process PID has registered a StatusNotifierItem on the watcher
  wlwait.py window PID SECONDS     process PID has a window in sway's tree
  wlwait.py a11yitems PID SECONDS  the bar (process PID) shows on the accessibility bus as many tray
                                   items (a panel holding one icon) as the watcher has registered

Exit status 0 when the condition held within the time, 1 when not. The IPC is
spoken here directly (i3-ipc framing), so it runs before anything is built.
"""
import json
import os
import socket
import struct
import sys
import time

from sniwatch import sni_item_of, sni_items

MAGIC = b"i3-ipc"
GET_WORKSPACES, GET_OUTPUTS, GET_TREE, GET_VERSION = 1, 3, 4, 7


def ipc(kind):
    """One request and its decoded reply, or None when sway does not answer."""
    try:
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(2)
            s.connect(os.environ["SWAYSOCK"])
            s.sendall(MAGIC + struct.pack("<II", 0, kind))
            head = b""
            while len(head) < 14:
                chunk = s.recv(14 - len(head))
                if not chunk:
                    return None
                head += chunk
            length, _ = struct.unpack("<II", head[6:])
            body = b""
            while len(body) < length:
                chunk = s.recv(length - len(body))
                if not chunk:
                    return None
                body += chunk
            return json.loads(body)
    except (OSError, KeyError, ValueError):
        return None


def bar_reserved():
    outputs = {o["name"]: o["rect"] for o in ipc(GET_OUTPUTS) or [] if o.get("active")}
    for w in ipc(GET_WORKSPACES) or []:
        out = outputs.get(w.get("output"))
        if out and w["rect"]["height"] < out["height"]:
            return True
    return False


def nodes(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from nodes(child)


def window_of(pid):
    tree = ipc(GET_TREE)
    return bool(tree) and any(n.get("pid") == pid for n in nodes(tree))


ROLE_ICON, ROLE_PANEL = 26, 39
a11y = {}


def bar_items_shown(pid):
    """waybar puts each tray item on its accessibility tree as a panel with one
    icon, a while after the item registers; the tree is walked anew each time."""
    import dbus  # only this wait needs python3-dbus

    try:
        if "bus" not in a11y:
            session = dbus.SessionBus()
            address = session.get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
            a11y["bus"] = dbus.bus.BusConnection(str(address))
        bus = a11y["bus"]
        accessible = "org.a11y.atspi.Accessible"
        registry = bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        shown = 0
        for name, path in registry.GetChildren(dbus_interface=accessible, timeout=2):
            if daemon.GetConnectionUnixProcessID(name, dbus_interface="org.freedesktop.DBus", timeout=2) != pid:
                continue
            queue = [path]
            while queue and len(queue) < 3000:
                node = bus.get_object(name, queue.pop())
                children = node.GetChildren(dbus_interface=accessible, timeout=2)
                if node.GetRole(dbus_interface=accessible, timeout=2) == ROLE_PANEL and len(children) == 1:
                    child = bus.get_object(*children[0])
                    if child.GetRole(dbus_interface=accessible, timeout=2) == ROLE_ICON:
                        shown += 1
                        continue
                queue += [p for _, p in children]
    except dbus.exceptions.DBusException:
        return False
    reply = sni_items()
    return reply is not None and shown >= len(reply)


def main(argv):
    what, args, seconds = argv[1], argv[2:-1], float(argv[-1])
    checks = {
        "ipc": lambda: ipc(GET_VERSION) is not None,
        "bar": bar_reserved,
        "item": lambda: sni_item_of(int(args[0])),
        "window": lambda: window_of(int(args[0])),
        "a11yitems": lambda: bar_items_shown(int(args[0])),
    }
    check = checks[what]
    deadline = time.monotonic() + seconds
    while True:
        if check():
            return 0
        if time.monotonic() >= deadline:
            return 1
        time.sleep(0.03)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
