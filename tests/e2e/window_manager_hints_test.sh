#!/usr/bin/env bash
# What a window manager makes of the window, in a real X server (Xvfb) run by openbox: a fixed
# size (minimum = maximum), no maximise in the Motif hints Qt writes, and no maximise among the
# actions openbox then allows. The same hints keep the button away under other X11 managers.
# Usage: window_manager_hints_test.sh PATH/TO/quorbin32        (exit 77: cannot run here, skipped)
set -euo pipefail
program=$(realpath "$1")

for tool in xvfb-run xdotool xprop openbox; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorbin-wm.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export QT_QPA_PLATFORM=xcb HOME=$scratch QUORBIN_E2E_PROGRAM="$program"
xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
  openbox >/dev/null 2>&1 &
  wm=$!
  trap "kill \$app \$wm 2>/dev/null || true" EXIT
  sleep 1
  "$QUORBIN_E2E_PROGRAM" 2>/dev/null &
  app=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Quorbin 32$" | head -n 1)
  sleep 1
  xprop -id "$window" _MOTIF_WM_HINTS WM_NORMAL_HINTS _NET_WM_ALLOWED_ACTIONS
' >"$scratch/xprop.txt"
cat "$scratch/xprop.txt"

failures=0
check() {  # WHAT, then a command that succeeds when WHAT holds
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
# _MOTIF_WM_HINTS = flags, functions, decorations, ...; maximise is bit 0x10 of the functions and
# 0x40 of the decorations. Neither may be set, and the functions must be given (flag 0x1).
read -r flags functions decorations < <(sed -n 's/^_MOTIF_WM_HINTS.* = //p' "$scratch/xprop.txt" |
  tr -d ',' | cut -d' ' -f1-3)
check "Motif hints present" [ -n "${decorations:-}" ]
check "Motif hints give the functions" [ $((${flags:-0} & 0x1)) -ne 0 ]
check "no maximise function" [ $((${functions:-0x10} & 0x10)) -eq 0 ]
check "no maximise decoration" [ $((${decorations:-0x40} & 0x40)) -eq 0 ]
check "the minimum size is 445 by 301" grep -q 'minimum size: 445 by 301' "$scratch/xprop.txt"
check "the maximum size is 445 by 301" grep -q 'maximum size: 445 by 301' "$scratch/xprop.txt"
check "openbox manages the window" grep -q '_NET_WM_ACTION_CLOSE' "$scratch/xprop.txt"
check "openbox allows no maximise" bash -c "! grep -q _NET_WM_ACTION_MAXIMIZE '$scratch/xprop.txt'"
[ $failures -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "passed: the window offers no maximise"
