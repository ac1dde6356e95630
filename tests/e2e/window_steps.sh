# Steps the window tests share, sourced by them (outside and inside the X server).
# The window's places are fixed: the directory list at 8,32 with 16-pixel rows in a frame, Start
# at 236,188, the log at 280,70.

# A fresh folder on the root's file system in $base, so that the window, started there, leaves
# its directory list where it starts; removed at exit (after the caller's own clean-up, if given).
e2e_make_base() {
  base=$(mktemp -d /var/tmp/quorbin-e2e.XXXXXX)
  trap "${1:-true}; rm -rf '$base'" EXIT
  if [ "$(stat -c %d "$base")" != "$(stat -c %d /)" ]; then
    echo "skipped: /var/tmp is not on the root file system"
    exit 77
  fi
}

# Runs the bash SCRIPT in a fresh X server, with the window ($program) started in $base and
# shown, its id in $window, and these steps at hand.
e2e_in_window() {  # SCRIPT
  export QT_QPA_PLATFORM=xcb LC_ALL=C.UTF-8
  export QUORBIN_E2E_BASE="$base" QUORBIN_E2E_PROGRAM="$program" QUORBIN_E2E_STEPS="$steps"
  xvfb-run -a -s "-screen 0 1024x768x24" bash -euo pipefail -c '
    source "$QUORBIN_E2E_STEPS"
    cd "$QUORBIN_E2E_BASE"
    "$QUORBIN_E2E_PROGRAM" 2>/dev/null &
    app=$!
    trap "kill $app 2>/dev/null || true" EXIT
    window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Quorbin 32$" | head -n 1)
    sleep 1
  '"$1"
}

# In the X server: double-click row ROW of the directory list, press Start, and copy the log
# (double-click selects all, Ctrl+C) until it holds the done line; the last copy goes to FILE.
e2e_check_row_and_copy_log() {  # WINDOW ROW FILE
  local window=$1 row=$2 file=$3 copied=""
  xdotool mousemove --window "$window" 40 $((32 + 2 + row * 16 + 8)) click --repeat 2 --delay 100 1
  sleep 0.5
  xdotool mousemove --window "$window" 236 188 click 1
  for attempt in $(seq 1 40); do
    sleep 0.5
    xdotool mousemove --window "$window" 280 70 click --repeat 2 --delay 100 1
    xdotool key --window "$window" ctrl+c
    copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
    case "$copied" in *"**** Готово ****"*) break ;; esac
  done
  printf "%s\n" "$copied" > "$file"
}

# Compares the copied log in FILE with EXPECTED; says PASSED_TEXT or shows both and fails.
e2e_expect_copied_log() {  # FILE EXPECTED PASSED_TEXT
  local copied
  copied=$(cat "$1")
  if [ "$copied" != "$2" ]; then
    echo "FAILED: the clipboard holds:"
    printf '%s\n' "$copied" | cat -A
    echo "expected:"
    printf '%s\n' "$2" | cat -A
    exit 1
  fi
  echo "passed: $3"
}
