#!/usr/bin/env bash
# Runs a command as a screen-reader user's session would see it: a private X display (Xvfb), a
# private session bus whose configuration names no service folders (nothing of the machine's
# own starts behind the test's back), and the accessibility bus with its registry on it.
#
#   orca_session.sh COMMAND [ARGS...]
#
# Exits 77 (a skip for CTest) with a message when a part cannot be had on this machine.
set -euo pipefail

skip() {
    echo "SKIP: $*" >&2
    exit 77
}

launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-daemon /usr/bin/orca "$launcher" /usr/bin/python3; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (the test command installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orca-session.XXXXXX")
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: -displayfd hands back the first free number, -noreset keeps it up when
# its last client leaves.
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1280x1024x24 -noreset -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 1 100); do
    if read -r -t 0.1 display <&"$fd" && [ -n "$display" ]; then
        break
    fi
done
[ -n "$display" ] || skip "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"

cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
dbus-daemon --config-file="$work/session.conf" --fork --print-address=3 --print-pid=4 \
    3>"$work/bus.address" 4>"$work/bus.pid"
pids+=("$(cat "$work/bus.pid")")
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus.address")
export DBUS_SESSION_BUS_ADDRESS

# The accessibility bus: the launcher owns org.a11y.Bus on the session bus, starts its own
# bus (which activates the registry) and publishes its address on the display.
"$launcher" --launch-immediately >"$work/a11y.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    if dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null 2>&1; then
        break
    fi
    sleep 0.1
done
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 || skip "the accessibility bus did not start: $(cat "$work/a11y.log")"

export QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0
export GTK_MODULES=gail:atk-bridge
status=0
"$@" || status=$?
exit "$status"
