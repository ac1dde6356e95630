#!/usr/bin/env bash
# The whole check from the keyboard alone, in a real X server (Xvfb), with `xdotool key` and
# `xdotool type` only: Tab to the drive picker, open it, choose a drive, Shift+Tab back to the
# folder list, walk to a folder by typing its name, open it with Return, Tab to Start, Return;
# Pause, Resume and Stop by Shift+Tab and Return; then Tab on to the log and copy it with Ctrl+A
# and Ctrl+C, and again through its context menu key. The folder holds a file that faultfs (the
# tests' FUSE file system) serves slowly, so the run is still going when Pause and Stop come.
# Usage: keyboard_test.sh PATH/TO/quorbin32 PATH/TO/faultfs     (exit 77: cannot run here)
set -euo pipefail
program=$(realpath "$1")
faultfs=$(realpath "$2")
steps=$(dirname "$(realpath "$0")")/window_steps.sh
source "$steps"

for tool in xvfb-run xdotool xclip fusermount3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -c /dev/fuse ] || { echo "skipped: no /dev/fuse"; exit 77; }

e2e_make_base 'fusermount3 -u -q "$base/faults" 2>/dev/null || true'
mkdir "$base/faults"
# Each read of the slow file takes 50 ms: its 64 MiB take tens of seconds.
"$faultfs" "$base/faults" -f --slow-ms=50 &
for attempt in $(seq 1 50); do
  mountpoint -q "$base/faults" && break
  sleep 0.1
done
mountpoint -q "$base/faults" || { echo "FAILED: faultfs did not mount"; exit 1; }
expected=$(printf '%s\n' ">>>$base/faults/slow" $'slow.bin\t67108864' "**** Пауза ****" \
  "**** Прервано ****")

e2e_in_window '
  copy() {  # the clipboard after KEYS
    xdotool key "$@"
    sleep 0.3
    timeout 5 xclip -o -selection clipboard 2>/dev/null || true
  }
  xdotool windowfocus --sync "$window"
  sleep 0.5
  # The folder list has the focus. Tab to the drive picker, open it, type the drive, Return.
  xdotool key Tab alt+Down
  sleep 0.5
  xdotool type --delay 30 "$QUORBIN_E2E_BASE/faults"
  xdotool key Return
  sleep 0.5
  # Back to the folder list: type the folder name, open it with Return (which enables Start).
  xdotool key shift+Tab
  xdotool type --delay 30 slow
  xdotool key Return
  sleep 0.5
  # Tab passes the picker and the disabled Stop and Pause on the way to Start.
  xdotool key Tab Tab Return
  sleep 1.5
  # Start is disabled now and the focus went on to the log; back over Start to Pause.
  xdotool key shift+Tab Return
  sleep 1
  xdotool key Return  # Resume: the same button
  sleep 1
  xdotool key shift+Tab Return  # Stop
  sleep 2
  # Tab on until the log has the focus: there Ctrl+A and Ctrl+C copy the whole log.
  copied=""
  for attempt in 1 2 3 4 5 6; do
    xdotool key Tab
    copied=$(copy ctrl+a ctrl+c)
    case "$copied" in *"**** Прервано ****"*) break ;; esac
  done
  printf "%s\n" "$copied" > "$QUORBIN_E2E_BASE/copied.txt"
  # The context menu key opens the log menu; C is its Copy.
  printf "" | xclip -selection clipboard
  copy Menu c > "$QUORBIN_E2E_BASE/menu-copied.txt"
  echo >> "$QUORBIN_E2E_BASE/menu-copied.txt"
'
e2e_expect_copied_log "$base/copied.txt" "$expected" \
  "a check started, paused, resumed, stopped and copied with the keyboard alone"
e2e_expect_copied_log "$base/menu-copied.txt" "$expected" \
  "the log copied again through its context menu key"
