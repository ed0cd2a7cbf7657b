#!/usr/bin/python3
"""Bounded waits on the X display named by DISPLAY, for scripts/session.

  xwait.py wm SECONDS                 a window manager has set _NET_SUPPORTING_WM_CHECK
  xwait.py selection NAME SECONDS     the selection NAME (e.g. _NET_SYSTEM_TRAY_S0) has an owner
  xwait.py trayicon PID SECONDS       process PID shows a tray icon: an embedded XEmbed window
                                      of its own, or a StatusNotifierItem it registered
  xwait.py trayicon PID redock SECONDS
                                      the same; from the second second on, an icon window of PID's
                                      that no tray has embedded is asked to dock again on its
                                      behalf, once a second
  xwait.py dockable SECONDS           the system tray embeds a probe icon of ours (a tray may own its
                                      selection before it can take icons, and drop a dock request
                                      that comes in between); the probe is withdrawn again
  xwait.py window PID SECONDS         process PID has a managed window in _NET_CLIENT_LIST
  xwait.py cinnamon SECONDS           Cinnamon says it is running: its applets loaded and its start-up
                                      notices posted
  xwait.py settled SECONDS            every embedded XEmbed icon is mapped and has stayed where it
                                      is over a few reads (the panel lays its icons out again as
                                      each one comes)

Exit status 0 when the condition held within the time, 1 when not, 2 when the
display cannot be opened. Only libX11 through ctypes, so it runs from a clean
checkout before anything is built.
"""
import ctypes
import sys
import time

from sniwatch import gdbus, sni_item_of

# By its soname first: find_library runs ldconfig, and the session runs these
# helpers a handful of times at each start.
try:
    X = ctypes.cdll.LoadLibrary("libX11.so.6")
except OSError:
    import ctypes.util

    X = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so")
Window = ctypes.c_ulong
Atom = ctypes.c_ulong

X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = Window
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XInternAtom.restype = Atom
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XGetSelectionOwner.restype = Window
X.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
X.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                         ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
X.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                 ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_void_p)]
X.XFree.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = Window
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
X.XDestroyWindow.argtypes = [ctypes.c_void_p, Window]
X.XChangeProperty.argtypes = [ctypes.c_void_p, Window, Atom, Atom, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                              ctypes.c_int]
X.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


IS_VIEWABLE = 2
X.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
X.XTranslateCoordinates.argtypes = [ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
                                    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                    ctypes.POINTER(Window)]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

# Windows vanish between the tree walk and the property read; the default
# handler would end the process on that BadWindow.
ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
X.XSetErrorHandler(ERROR_HANDLER)

display = X.XOpenDisplay(None)
if not display:
    sys.exit(2)
root = X.XDefaultRootWindow(display)


def atom(name):
    return X.XInternAtom(display, name.encode(), 0)


def cardinals(window, prop):
    """The 32-bit values of a property (as Xlib hands them: one C long each)."""
    actual_type, fmt = Atom(), ctypes.c_int()
    count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    if X.XGetWindowProperty(display, window, atom(prop), 0, 4096, 0, 0, ctypes.byref(actual_type),
                            ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
        return None
    try:
        if not data.value or fmt.value != 32:
            return None if not data.value else []
        return list(ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[:count.value])
    finally:
        if data.value:
            X.XFree(data)


def has_property(window, prop):
    return cardinals(window, prop) is not None


def query_tree(window):
    root_ret, parent, children, n = Window(), Window(), ctypes.POINTER(Window)(), ctypes.c_uint()
    if not X.XQueryTree(display, window, ctypes.byref(root_ret), ctypes.byref(parent), ctypes.byref(children),
                        ctypes.byref(n)):
        return None, []
    kids = [children[i] for i in range(n.value)]
    if children:
        X.XFree(children)
    return parent.value, kids


def wm_ready():
    check = cardinals(root, "_NET_SUPPORTING_WM_CHECK")
    return bool(check) and cardinals(check[0], "_NET_SUPPORTING_WM_CHECK") == check[:1]


def selection_owned(name):
    return X.XGetSelectionOwner(display, atom(name)) != 0


def embedded_icons():
    """The XEmbed client windows a tray has reparented away from the root."""
    stack, found = [root], []
    while stack:
        window = stack.pop()
        parent, kids = query_tree(window)
        stack.extend(kids)
        if window == root or parent in (None, root):
            continue
        if has_property(window, "_XEMBED_INFO"):
            found.append(window)
    return found


def placement(window):
    """(x, y, width, height) in root coordinates when the window is viewable, else None."""
    attributes = XWindowAttributes()
    if not X.XGetWindowAttributes(display, window, ctypes.byref(attributes)) or attributes.map_state != IS_VIEWABLE:
        return None
    x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
    if not X.XTranslateCoordinates(display, window, root, 0, 0, ctypes.byref(x), ctypes.byref(y), ctypes.byref(child)):
        return None
    return (x.value, y.value, attributes.width, attributes.height)


def embedded_icon_of(pid):
    """An XEmbed icon of pid that its tray has embedded and mapped."""
    return any(cardinals(w, "_NET_WM_PID") == [pid] and placement(w) for w in embedded_icons())


last_layout = []


def icons_settled(reads=3):
    """Every embedded icon viewable, and the same layout on the last `reads` calls."""
    layout = sorted((w, placement(w)) for w in embedded_icons())
    last_layout.append(layout)
    del last_layout[:-reads]
    return (all(p is not None for _, p in layout) and len(last_layout) == reads
            and all(seen == layout for seen in last_layout))


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


CLIENT_MESSAGE, PROP_MODE_REPLACE, SYSTEM_TRAY_REQUEST_DOCK = 33, 0, 0
probe = {"window": 0, "until": 0.0}


def withdraw_probe():
    if probe["window"]:
        X.XDestroyWindow(display, probe["window"])
        X.XSync(display, 0)
        probe["window"] = 0


def send_dock_request(owner, window):
    event = XEvent()
    message = event.xclient
    message.type, message.window, message.format = CLIENT_MESSAGE, owner, 32
    message.message_type = atom("_NET_SYSTEM_TRAY_OPCODE")
    message.data[:] = [0, SYSTEM_TRAY_REQUEST_DOCK, window, 0, 0]
    X.XSendEvent(display, owner, 0, 0, ctypes.byref(event))
    X.XSync(display, 0)


redock = {"next": 0.0}


def redock_icons_of(pid):
    """Asks the tray to dock the XEmbed icon windows of pid still at the root, once a second."""
    now = time.monotonic()
    if not redock["next"]:
        redock["next"] = now + 2.0  # the application's own request first
    if now < redock["next"]:
        return
    redock["next"] = now + 1.0
    owner = X.XGetSelectionOwner(display, atom("_NET_SYSTEM_TRAY_S0"))
    if not owner:
        return
    _, kids = query_tree(root)
    for window in kids:
        if has_property(window, "_XEMBED_INFO") and cardinals(window, "_NET_WM_PID") == [pid]:
            send_dock_request(owner, window)


def tray_icon_of(pid, again):
    if embedded_icon_of(pid) or sni_item_of(pid):
        return True
    if again:
        redock_icons_of(pid)
    return False


def dock_probe():
    """A 1x1 XEmbed client of ours, asked to dock; checked for a parent on later calls."""
    owner = X.XGetSelectionOwner(display, atom("_NET_SYSTEM_TRAY_S0"))
    if not owner:
        return
    window = X.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
    info = (ctypes.c_ulong * 2)(0, 1)  # XEmbed version 0, XEMBED_MAPPED
    X.XChangeProperty(display, window, atom("_XEMBED_INFO"), atom("_XEMBED_INFO"), 32, PROP_MODE_REPLACE,
                      ctypes.cast(info, ctypes.c_void_p), 2)
    send_dock_request(owner, window)
    probe["window"], probe["until"] = window, time.monotonic() + 1.0


def tray_docks():
    """The tray embedded the current probe; a probe left unembedded for a second is replaced."""
    if probe["window"]:
        parent, _ = query_tree(probe["window"])
        if parent not in (None, 0, root):
            withdraw_probe()
            return True
        if time.monotonic() < probe["until"]:
            return False
        withdraw_probe()
    dock_probe()
    return False


def cinnamon_running():
    # Cinnamon's RunState: 0 starting, 1 loading its applets, 2 running.
    reply = gdbus("--dest", "org.Cinnamon", "--object-path", "/org/Cinnamon", "--method", "org.Cinnamon.GetRunState")
    return reply is not None and reply.strip() == "(2,)"


def managed_window_of(pid):
    return any(cardinals(w, "_NET_WM_PID") == [pid] for w in cardinals(root, "_NET_CLIENT_LIST") or [])


def icon_windows_of(pid):
    """Where the XEmbed windows of pid are, for a wait that ran out: a tray that lost an icon."""
    stack, found = [root], []
    while stack:
        window = stack.pop()
        parent, kids = query_tree(window)
        stack.extend(kids)
        if window != root and has_property(window, "_XEMBED_INFO") and cardinals(window, "_NET_WM_PID") == [pid]:
            where = "at the root" if parent == root else "in 0x%x" % (parent or 0)
            found.append("0x%x %s, %s" % (window, where, "viewable" if placement(window) else "not viewable"))
    owner = X.XGetSelectionOwner(display, atom("_NET_SYSTEM_TRAY_S0"))
    return "tray 0x%x; icon windows of %d: %s" % (owner, pid, "; ".join(found) or "none")


def main(argv):
    what, args, seconds = argv[1], argv[2:-1], float(argv[-1])
    checks = {
        "wm": lambda: wm_ready(),
        "selection": lambda: selection_owned(args[0]),
        "trayicon": lambda: tray_icon_of(int(args[0]), args[1:] == ["redock"]),
        "dockable": lambda: tray_docks(),
        "window": lambda: managed_window_of(int(args[0])),
        "cinnamon": lambda: cinnamon_running(),
        "settled": lambda: icons_settled(),
    }
    check = checks[what]
    deadline = time.monotonic() + seconds
    while True:
        X.XSync(display, 0)
        if check():
            return 0
        if time.monotonic() >= deadline:
            withdraw_probe()
            if what == "trayicon":
                print("xwait: " + icon_windows_of(int(args[0])), file=sys.stderr)
            return 1
        time.sleep(0.03)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
