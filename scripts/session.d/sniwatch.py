"""The StatusNotifierItems on the session bus's watcher, for the session scripts'
bounded waits (xwait.py, wlwait.py): gdbus only, so it runs before anything is built."""
import os
import subprocess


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


def sni_items():
    """The watcher's registered items ("busname/path"), or None when it does not answer."""
    reply = gdbus("--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher", "--method",
                  "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                  "RegisteredStatusNotifierItems")
    return reply.split("'")[1::2] if reply else None


def sni_item_of(pid):
    items = sni_items()
    if not items:
        return False
    for item in items:
        service = item.split("/", 1)[0]
        if service not in owner_pids:
            answer = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                           "org.freedesktop.DBus.GetConnectionUnixProcessID", service)
            # The reply reads "(uint32 1234,)".
            words = (answer or "").replace(",", " ").replace(")", " ").split()
            owner_pids[service] = int(words[1]) if len(words) > 1 and words[1].isdigit() else -1
        if owner_pids[service] == pid:
            return True
    return False
