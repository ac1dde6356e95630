#!/usr/bin/env bash
# The window as a screen reader gets it: an accessibility bus (at-spi-bus-launcher and its
# registry) on a private session bus, the window in a real X server (Xvfb) with Qt's AT-SPI
# bridge on, a check run as a person would, and then the tree read with pyatspi (atspi_tree.py).
# Usage: atspi_test.sh PATH/TO/quorbin32 PATH/TO/sayings.txt   (exit 77: cannot run here)
set -euo pipefail
program=$(realpath "$1")
sayings=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
steps=$here/window_steps.sh
source "$steps"

for tool in xvfb-run xdotool dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || { echo "skipped: at-spi-bus-launcher (package at-spi2-core) is missing"; exit 77; }
# The system's python, where the Debian package puts pyatspi (a python of one's own may lack it).
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" -c 'import pyatspi' 2>/dev/null \
  || { echo "skipped: pyatspi (package python3-pyatspi) is missing"; exit 77; }

e2e_make_base
mkdir -p "$base/fixture/Папка"
head -c 1500 /dev/zero > "$base/fixture/Папка/отчёт.txt"
printf '%s\n' ">>>$base/fixture" ">>>$base/fixture/Папка" $'отчёт.txt\t1500' \
  "**** Готово ****" > "$base/expected.txt"

export QUORBIN_E2E_PYTHON="$python" QUORBIN_E2E_TREE="$here/atspi_tree.py" QUORBIN_E2E_SAYINGS="$sayings" \
  QUORBIN_E2E_LAUNCHER="$launcher"
# The session bus and the accessibility bus live inside the X server's run and end with it.
# Started before the window, so that Qt's bridge finds the accessibility bus at once.
e2e_in_window_with_bus() {
  export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
  export QUORBIN_E2E_BASE="$base" QUORBIN_E2E_PROGRAM="$program" QUORBIN_E2E_STEPS="$steps"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
    source "$QUORBIN_E2E_STEPS"
    cd "$QUORBIN_E2E_BASE"
    read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork \
      --print-address=1 --print-pid=1 | paste -sd " ")
    export DBUS_SESSION_BUS_ADDRESS
    "$QUORBIN_E2E_LAUNCHER" --launch-immediately &
    launcher_pid=$!
    trap "kill $launcher_pid 2>/dev/null || true; kill $bus_pid 2>/dev/null || true" EXIT
    for attempt in $(seq 1 50); do
      dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
      sleep 0.1
    done
    "$QUORBIN_E2E_PROGRAM" 2>/dev/null &
    app=$!
    trap "kill $app 2>/dev/null || true; kill $launcher_pid 2>/dev/null || true; kill $bus_pid 2>/dev/null || true" EXIT
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Quorbin 32$" | head -n 1)
    sleep 1
  '"$1"
}

e2e_in_window_with_bus '
  # The list shows "/", "var", "tmp", the open directory, then its one subdirectory "fixture".
  xdotool mousemove --window "$window" 40 $((32 + 2 + 4 * 16 + 8)) click --repeat 2 --delay 100 1
  sleep 0.5
  xdotool mousemove --window "$window" 236 188 click 1
  "$QUORBIN_E2E_PYTHON" "$QUORBIN_E2E_TREE" wait-done
  sleep 1  # the last readout refresh and the batched announcement
  "$QUORBIN_E2E_PYTHON" "$QUORBIN_E2E_TREE" check "$QUORBIN_E2E_BASE/expected.txt" "$QUORBIN_E2E_SAYINGS"
'
