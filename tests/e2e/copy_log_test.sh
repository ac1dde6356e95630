#!/usr/bin/env bash
# The window as a person uses it, in a real X server (Xvfb): double-click a directory in the
# directory list, press Start, wait for the done line, double-click the log, copy it with Ctrl+C,
# and compare the clipboard with the lines the run must write.
# Usage: copy_log_test.sh PATH/TO/quorbin32        (exit 77: cannot run here, skipped)
set -euo pipefail
program=$(realpath "$1")

for tool in xvfb-run xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# A fixture on the root's file system, so the window's start-up leaves the list where it starts.
base=$(mktemp -d /var/tmp/quorbin-e2e.XXXXXX)
trap 'rm -rf "$base"' EXIT
if [ "$(stat -c %d "$base")" != "$(stat -c %d /)" ]; then
  echo "skipped: /var/tmp is not on the root file system"
  exit 77
fi
mkdir -p "$base/fixture/Папка"
head -c 1500 /dev/zero > "$base/fixture/Папка/отчёт.txt"
expected=$(printf '%s\n' ">>>$base/fixture" ">>>$base/fixture/Папка" $'отчёт.txt\t1500' \
  "**** Готово ****")

# A real window in the X server, whatever the test runner chose for the other tests.
export QT_QPA_PLATFORM=xcb
export LC_ALL=C.UTF-8 QUORBIN_E2E_BASE="$base" QUORBIN_E2E_PROGRAM="$program"
xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
  cd "$QUORBIN_E2E_BASE"
  "$QUORBIN_E2E_PROGRAM" 2>/dev/null &
  app=$!
  trap "kill $app 2>/dev/null || true" EXIT
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Quorbin 32$" | head -n 1)
  sleep 1
  # The list shows "/", "var", "tmp", the open directory, then its one subdirectory "fixture":
  # the fifth row of 16 pixels, in a list at 8,32 of the window with a frame around it.
  row=4
  xdotool mousemove --window "$window" 40 $((32 + 2 + row * 16 + 8)) click --repeat 2 --delay 100 1
  sleep 0.5
  xdotool mousemove --window "$window" 236 188 click 1   # Start
  for attempt in $(seq 1 40); do
    sleep 0.5
    xdotool mousemove --window "$window" 280 70 click --repeat 2 --delay 100 1  # select all
    xdotool key --window "$window" ctrl+c
    copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    case "$copied" in *"**** Готово ****"*) break ;; esac
  done
  printf "%s\n" "$copied" > "$QUORBIN_E2E_BASE/clipboard.txt"
'
copied=$(cat "$base/clipboard.txt")
if [ "$copied" != "$expected" ]; then
  echo "FAILED: the clipboard holds:"
  printf '%s\n' "$copied" | cat -A
  echo "expected:"
  printf '%s\n' "$expected" | cat -A
  exit 1
fi
echo "passed: the copied log matches the run ($(printf '%s\n' "$copied" | wc -l) lines)"
