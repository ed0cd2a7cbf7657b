# Shared by scripts/session and scripts/wlsession (sourced): the process
# bookkeeping, the session folder, the session bus and the accessibility bus.
# The sourcing script defines say, die, dir, timeout_s and display_server (the
# process that stop_session ends last).
# --- process bookkeeping -------------------------------------------------------

# Reads /proc/PID/stat with builtins only (stop walks every process, forks would
# make it slow): sets st_state, st_ppid and st_start (field 22, the start time in
# clock ticks), parsing past the command name, which may hold spaces and parentheses.
proc_stat() {
    local line
    { read -r line <"/proc/$1/stat"; } 2>/dev/null || return 1
    local -a f=(${line##*) })
    st_state="${f[0]}" st_ppid="${f[1]}" st_start="${f[19]}"
}

# The whole of /proc/PID/status in one read: the kernel writes it anew at each
# read, and reading it line by line (each read from where the last line ended)
# mixes two versions when a line before Uid: changes length in between (State:
# going from "S (sleeping)" to "R (running)"), so a busy process of ours would
# now and then read as not ours.
owned_by_me() {
    local status=""
    { read -r -d '' status <"/proc/$1/status"; } 2>/dev/null
    [[ "$status" =~ $'\n'Uid:[[:space:]]+([0-9]+) ]] && [ "${BASH_REMATCH[1]}" = "$UID" ]
}

# The recorded process is still the one we started (same pid and start time, our
# user) and has not ended; a zombie nobody reaps counts as ended.
still_ours() { # pid starttime
    proc_stat "$1" && [ "$st_start" = "$2" ] && [ "$st_state" != Z ] && owned_by_me "$1"
}

record() { # name pid
    proc_stat "$2" || { say "$1 (pid $2) ended at once"; return 1; }
    echo "$1 $2 $st_start" >>"$dir/pids"
}

# Every live descendant of the pids given, with its start time (the bus's
# activated services, the panel's plugin wrappers, the a11y launcher's own bus),
# by parent links: one ps for the parents of every process on the host, /proc
# only for the tree.
descendants() { # pid...
    local pid ppid state
    local -A children=()
    while read -r pid ppid state; do
        [ "${state:0:1}" = Z ] || children[$ppid]+=" $pid"
    done < <(ps -e -o pid=,ppid=,stat=)
    local -a queue=()
    for pid in "$@"; do queue+=(${children[$pid]:-}); done
    while [ ${#queue[@]} -gt 0 ]; do
        pid="${queue[0]}"
        queue=("${queue[@]:1}" ${children[$pid]:-})
        proc_stat "$pid" && [ "$st_state" != Z ] && echo "$pid:$st_start"
    done
}

# True once none of the pid:starttime pairs given is still running, waiting up to 3 s.
all_ended() {
    local v i alive
    for ((i = 0; i < 150; i++)); do
        alive=0
        for v in "$@"; do still_ours "${v%%:*}" "${v#*:}" && alive=1 && break; done
        [ $alive -eq 0 ] && return 0
        sleep 0.02
    done
    return 1
}

# Ends a group of recorded processes (name:pid:starttime each) and what they
# spawned, all at once, so that their shutdowns overlap. The processes
# themselves go first: left alone, each ends its own children (copyq restarts
# a clipboard monitor that is killed under it). Leftovers get SIGTERM, then
# SIGKILL after a bounded wait.
end_group() { # name:pid:starttime...
    local v name pid started live=() names=() rest=()
    for v in "$@"; do
        IFS=: read -r name pid started <<<"$v"
        still_ours "$pid" "$started" || continue
        live+=("$pid:$started") names+=("$name")
    done
    [ ${#live[@]} -gt 0 ] || return 0
    for v in $(descendants "${live[@]%%:*}"); do
        owned_by_me "${v%%:*}" && rest+=("$v")
    done
    for v in "${live[@]}"; do kill -TERM "${v%%:*}" 2>/dev/null; done
    if ! all_ended "${live[@]}"; then
        local i
        for i in "${!live[@]}"; do
            v="${live[$i]}"
            still_ours "${v%%:*}" "${v#*:}" || continue
            say "${names[$i]} (pid ${v%%:*}) did not end on SIGTERM within 3 s; killing it"
            kill -KILL "${v%%:*}" 2>/dev/null
        done
    fi
    [ ${#rest[@]} -gt 0 ] || return 0
    for v in "${rest[@]}"; do still_ours "${v%%:*}" "${v#*:}" && kill -TERM "${v%%:*}" 2>/dev/null; done
    all_ended "${rest[@]}" && return 0
    for v in "${rest[@]}"; do still_ours "${v%%:*}" "${v#*:}" && kill -KILL "${v%%:*}" 2>/dev/null; done
    return 0
}

# Ends every recorded process in three groups: the applications, panels and
# window manager together; then the buses they talked over (a service the bus
# started for them during their shutdown is its descendant by then); the
# display server last, as clients that lose it mid-shutdown would only crash
# noisily.
stop_session() {
    [ -f "$dir/pids" ] || return 0
    local name pid started users=() buses=() server=()
    while read -r name pid started; do
        [ -n "$name" ] || continue
        if [ "$name" = "$display_server" ]; then
            server+=("$name:$pid:$started")
        else
            case "$name" in
            dbus-daemon | system-bus | at-spi-bus-launcher) buses+=("$name:$pid:$started") ;;
            *) users+=("$name:$pid:$started") ;;
            esac
        fi
    done <"$dir/pids"
    end_group "${users[@]}"
    end_group "${buses[@]}"
    end_group "${server[@]}"
    rm -f "$dir/pids"
}

# --- the parts of a session ----------------------------------------------------

check_dir() {
    [ -n "$dir" ] || die "--dir DIR is required"
    # Keep DIR to plain path characters: it ends up in yad's --command and in a socket address.
    [[ "$dir" =~ ^[A-Za-z0-9._/+@:,=-]+$ ]] || die "DIR may hold only letters, digits and ._/+@:,=- ($dir)"
    case "$dir" in /*) ;; *) dir="$PWD/$dir" ;; esac
}

prepare_dir() {
    if [ -L "$dir" ]; then die "$dir is a symbolic link; refusing it"; fi
    mkdir -p -m 700 "$dir" || die "cannot create $dir"
    [ -O "$dir" ] || die "$dir does not belong to this user"
    [ -e "$dir/pids" ] && die "$dir already holds a session (stop it first)"
    [ ${#dir} -lt 100 ] || die "DIR is too long for a socket address ($dir)"
    : >"$dir/pids"
    rm -f "$dir/env"
    mkdir -p -m 700 "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/runtime"
    chmod 700 "$dir/runtime"
}

start_bus() {
    local pid
    pid="$(dbus-daemon --session --fork --address="unix:path=$dir/bus" --print-pid 2>"$dir/dbus.log")" ||
        { say "the session bus did not start (see $dir/dbus.log)"; return 1; }
    record dbus-daemon "$pid" || return 1
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
}

# Until NAME has an owner on the session bus, or SECONDS pass. gdbus wait
# watches the bus's NameOwnerChanged (and asks once who owns NAME): it ends
# as the name comes, with no reads in between.
wait_bus_name() { # name seconds
    gdbus wait --session --timeout "$2" "$1" 2>/dev/null
}

start_a11y() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/a11y.log" 2>&1 &
    record at-spi-bus-launcher $! || return 1
    wait_bus_name org.a11y.Bus "$timeout_s" || { say "the accessibility bus did not come up"; return 1; }
    # Qt and GTK toolkits only expose their trees when the desktop says accessibility is on.
    dbus-send --session --reply-timeout=500 --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true 2>/dev/null
    # The registry is started on the accessibility bus by the first call to it.
    # A toolkit that comes up before it answers may never register its tree
    # (xfce4-panel's tray plugin then shows no buttons for good), so the panels
    # start only once it answers. (gdbus: dbus-send --address does not say
    # Hello, and the registry never answers it.)
    local address i
    address="$(dbus-send --session --print-reply=literal --reply-timeout=2000 --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')"
    [ -n "$address" ] || { say "the accessibility bus gave no address"; return 1; }
    for ((i = 0; i < timeout_s * 10; i++)); do
        timeout 3 gdbus call --address "$address" --dest org.a11y.atspi.Registry \
            --object-path /org/a11y/atspi/accessible/root --method org.freedesktop.DBus.Properties.Get \
            org.a11y.atspi.Accessible ChildCount >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    say "the accessibility registry did not answer"
    return 1
}
