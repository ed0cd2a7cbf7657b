"""The StatusNotifierItems on the session bus's watcher, for the session scripts'
bounded waits (xwait.py, wlwait.py): Debian's python3-dbus, or gdbus where it is
missing, so it runs before anything is built."""
import os
import subprocess

try:
    import dbus
except ImportError:
    dbus = None


def gdbus(*args):
    # GLib writes its debug messages to standard output, before the reply.
    env = {k: v for k, v in os.environ.items() if k != "G_MESSAGES_DEBUG"}
    try:
        out = subprocess.run(["gdbus", "call", "--session", "--timeout", "1"] + list(args), capture_output=True,
                             text=True, timeout=2, env=env)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return out.stdout if out.returncode == 0 else None


owner_pids = {}
# One connection for all the reads of a wait: a gdbus process per read costs
# some 50 ms on a loaded machine, and the waits read every few tens of ms.
connection = []


def session_bus():
    if dbus is None:
        return None
    if not connection:
        try:
            connection.append(dbus.SessionBus())
        except dbus.DBusException:
            return None
    return connection[0]


def sni_items():
    """The watcher's registered items ("busname/path"), or None when it does not answer."""
    bus = session_bus()
    if bus is None:
        reply = gdbus("--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                      "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                      "RegisteredStatusNotifierItems")
        return reply.split("'")[1::2] if reply else None
    try:
        watcher = bus.get_object("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", introspect=False,
                                 follow_name_owner_changes=False)
        items = watcher.Get("org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems",
                            dbus_interface="org.freedesktop.DBus.Properties", timeout=1)
        return [str(item) for item in items]
    except dbus.DBusException:
        return None


def owner_pid(service):
    """The pid of the connection that owns service, or -1."""
    bus = session_bus()
    if bus is None:
        answer = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.GetConnectionUnixProcessID", service)
        # The reply reads "(uint32 1234,)".
        words = (answer or "").replace(",", " ").replace(")", " ").split()
        return int(words[1]) if len(words) > 1 and words[1].isdigit() else -1
    try:
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus", introspect=False)
        return int(daemon.GetConnectionUnixProcessID(service, dbus_interface="org.freedesktop.DBus", timeout=1))
    except dbus.DBusException:
        return -1


def sni_item_of(pid):
    items = sni_items()
    if not items:
        return False
    for item in items:
        service = item.split("/", 1)[0]
        if service not in owner_pids:
            owner_pids[service] = owner_pid(service)
        if owner_pids[service] == pid:
            return True
    return False
