#!/usr/bin/env bash
# The window's WM_CLASS names the desktop entry, so that a dock shows the entry's icon and name
# and groups the windows under it: run under a virtual X display and read with xprop.
# Usage: window-class.sh CRYVAN_DESKTOP DESKTOP_ENTRY
set -euo pipefail
. "$(dirname "$0")/need.sh"
need Xvfb xvfb
need xprop x11-utils
need xwininfo x11-utils

program=$1 entry=$2
app_id=$(basename "$entry" .desktop)
wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[ "$wm_class" = "$app_id" ] || fail "$entry: StartupWMClass is '$wm_class', not '$app_id'"

work=$(mktemp -d)
xvfb="" window=""
cleanup() {
    [ -z "$window" ] || kill "$window" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display nobody uses.
for n in $(seq 81 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }
done
[ -n "${display:-}" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
timeout 5 xprop -display "$display" -root >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

mkdir -p "$work/home"
(cd "$work" && exec env -u WAYLAND_DISPLAY DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work/home" \
    XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" "$program" -e \
    >"$work/program.log" 2>&1) &
window=$!

# The wizard's window, by its title.
class=""
for _ in $(seq 100); do
    for id in $(timeout 5 xwininfo -display "$display" -root -children 2>/dev/null |
        awk '/"Cryvan"/ {print $1}'); do
        class=$(timeout 5 xprop -display "$display" -id "$id" WM_CLASS 2>/dev/null |
            sed -n 's/^WM_CLASS(STRING) = //p')
    done
    [ -n "$class" ] && break
    sleep 0.1
done
[ -n "$class" ] || fail "no window titled Cryvan appeared: $(cat "$work/program.log")"
echo "WM_CLASS = $class"
# The class, the second string, is what the entry's StartupWMClass names.
case $class in
*", \"$app_id\"") ;;
*) fail "WM_CLASS $class does not name $app_id, the desktop entry" ;;
esac
