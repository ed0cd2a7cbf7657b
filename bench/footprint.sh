#!/usr/bin/env bash
# Resident memory after start-up and after the first open, for Lumarch and the
# anchor tray apps (bench/anchors), one after the other in one virtual session
# (xfce4-panel with yad and copyq). The open is the panel's Activate call on the
# program's StatusNotifierItem. Prints MiB and the ratio to each anchor.
#   bench/footprint.sh BUILD_DIR [NAME=LUMARCH_BINARY ...]
# Each NAME=LUMARCH_BINARY is one more Lumarch build measured in the same
# session after BUILD_DIR's (an older build, say, to see what a change saved).
# With FOOTPRINT_LIBS=N, each program's N largest mapped files after the open
# are listed with their resident KiB (anonymous memory is not a file).
set -u
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
dir=$(mktemp -d)
"$here/../scripts/session" start --dir "$dir" --panel xfce4 --apps yad,copyq >/dev/null || exit 1
set -a; . "$dir/env"; set +a
export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
rss() { awk '/^VmRSS:/ {printf "%.1f", $2/1024}' "/proc/$1/status"; }
items() { gdbus call -e -d org.kde.StatusNotifierWatcher -o /StatusNotifierWatcher \
    -m org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>/dev/null; }
measure() { # name program
    local before pid item i
    before=$(items)
    "$2" >/dev/null 2>&1 & pid=$!
    for i in $(seq 100); do [ "$(items)" != "$before" ] && break; sleep 0.1; done
    sleep 2
    local start; start=$(rss $pid)
    item=$(items | grep -o "'[^']*'" | tr -d "'" | while read -r s; do
        owner=$(gdbus call -e -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.GetConnectionUnixProcessID "${s%%/*}" 2>/dev/null | sed -n 's/.*uint32 \([0-9]*\).*/\1/p')
        [ "$owner" = "$pid" ] && echo "$s"; done | head -1)
    if [ -n "$item" ]; then
        gdbus call -e -d "${item%%/*}" -o "/${item#*/}" -m org.kde.StatusNotifierItem.Activate 10 10 >/dev/null 2>&1
    fi
    sleep 2
    local open; open=$(rss $pid)
    if [ -n "${FOOTPRINT_LIBS:-}" ]; then
        awk -v name="$1" '/^[0-9a-f]+-[0-9a-f]+ / { file = $6 } /^Rss:/ { if (file != "") kib[file] += $2 }
            END { for (f in kib) printf "%s %d %s\n", name, kib[f], f }' "/proc/$pid/smaps" \
            | sort -k2,2nr | head -n "$FOOTPRINT_LIBS" >>"$dir/libs"
    fi
    kill $pid; wait $pid 2>/dev/null
    echo "$1 $start $open"
}
{
    measure A "$build/bench/lumarch-anchor-a"
    measure B "$build/bench/lumarch-anchor-b"
    measure B-lazy "$build/bench/lumarch-anchor-b-lazy"
    measure Lumarch "$build/lumarch"
    for other in "${@:2}"; do
        measure "Lumarch@${other%%=*}" "$(realpath "${other#*=}")"
    done
} > "$dir/rss"
"$here/../scripts/session" stop --dir "$dir" >/dev/null
awk '{ s[$1]=$2; o[$1]=$3; printf "%-8s RSS after start-up %6.1f MiB, after the first open %6.1f MiB\n", $1, $2, $3 }
     END { printf "Lumarch / B-lazy after start-up: %.2f (goal <= 1.1)\n", s["Lumarch"]/s["B-lazy"];
           printf "Lumarch / B after start-up:      %.2f\n", s["Lumarch"]/s["B"];
           printf "Lumarch / B after the first open: %.2f (goal <= 1.1)\n", o["Lumarch"]/o["B"]
           for (n in s) if (n ~ /^Lumarch@/)
               printf "%s / B-lazy after start-up %.2f, / B after the first open %.2f; Lumarch minus it %+.1f / %+.1f MiB\n",
                   n, s[n]/s["B-lazy"], o[n]/o["B"], s["Lumarch"]-s[n], o["Lumarch"]-o[n] }' "$dir/rss"
[ -f "$dir/libs" ] && cat "$dir/libs"
rm -rf "$dir"
