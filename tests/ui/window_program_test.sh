#!/usr/bin/env bash
# The window program as a command: --help and --version answer without a display, and with no
# display to open the window on it says so in one line and exits 1, where Qt on its own aborts.
# Each case runs in an environment holding only what the row gives (no DISPLAY unless given).
# Usage: window_program_test.sh PATH/TO/quorbin32 VERSION
set -uo pipefail
program=$(realpath "$1")
version=$2

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorbin-program.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# An X display number nobody serves: no socket for it and no lock file.
free_display=99
while [ -e "/tmp/.X11-unix/X$free_display" ] || [ -e "/tmp/.X$free_display-lock" ]; do
  free_display=$((free_display + 1))
done

failures=0
# case_ NAME STATUS ERR_LINES STDOUT_PATTERN STDERR_PATTERN ENV... -- ARGS...: the run must end
# with STATUS, standard error must hold ERR_LINES lines, and the outputs must match the patterns
# (grep -E over the whole output; "" for no output at all).
case_() {
  local name=$1 status=$2 err_lines=$3 out_pattern=$4 err_pattern=$5
  shift 5
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  env -i PATH="$PATH" HOME="$scratch" "${environment[@]}" \
    timeout -s KILL 20 "$program" "$@" >"$scratch/out" 2>"$scratch/err"
  local got=$? problems=()
  [ "$got" -eq "$status" ] || problems+=("exit status $got, expected $status")
  if [ -z "$out_pattern" ]; then
    [ ! -s "$scratch/out" ] || problems+=("standard output not empty")
  else
    grep -qE -- "$out_pattern" "$scratch/out" || problems+=("standard output lacks /$out_pattern/")
  fi
  if [ -z "$err_pattern" ]; then
    [ ! -s "$scratch/err" ] || problems+=("standard error not empty")
  else
    [ "$(wc -l <"$scratch/err")" -eq "$err_lines" ] ||
      problems+=("standard error is not $err_lines line(s)")
    grep -qE -- "$err_pattern" "$scratch/err" || problems+=("standard error lacks /$err_pattern/")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $name"
  else
    failures=$((failures + 1))
    echo "FAIL: $name: $(IFS=';'; echo "${problems[*]}")"
    sed 's/^/  stdout: /' "$scratch/out"
    sed 's/^/  stderr: /' "$scratch/err"
  fi
}

no_display='^quorbin32: no display to open the window on \(neither DISPLAY nor WAYLAND_DISPLAY is set\); quorbin32-check runs without one$'
case_ "--help without a display" 0 0 '^Usage: quorbin32 \[--help \| --version\]$' "" -- --help
case_ "-h without a display" 0 0 '^Usage: quorbin32 ' "" -- -h
case_ "--help after another argument" 0 0 '^Usage: quorbin32 ' "" -- --frobnicate --help
case_ "--version without a display" 0 0 "^quorbin32 ${version//./\\.}\$" "" -- --version
case_ "no display at all" 1 1 "" "$no_display" --
case_ "no display, with an argument" 2 2 "" "^quorbin32: unknown argument '--frobnicate'$" -- --frobnicate
case_ "no display, with a misspelt option" 2 2 "" "^quorbin32: unknown argument '--hlep'$" -- --hlep
case_ "no display, with Qt's own options" 1 1 "" "$no_display" -- -style fusion --reverse -platform xcb
case_ "an X display nobody serves" 1 1 "" \
  "^quorbin32: cannot open the window on the display chosen by DISPLAY=:$free_display; " \
  DISPLAY=":$free_display" --
case_ "a Wayland display nobody serves" 1 1 "" \
  "^quorbin32: cannot open the window on the display chosen by QT_QPA_PLATFORM=wayland, WAYLAND_DISPLAY=no-such-socket; " \
  QT_QPA_PLATFORM=wayland WAYLAND_DISPLAY=no-such-socket XDG_RUNTIME_DIR="$scratch" --
case_ "a platform Qt does not have" 1 1 "" \
  "^quorbin32: cannot open the window on the display chosen by QT_QPA_PLATFORM=no-such-platform; " \
  QT_QPA_PLATFORM=no-such-platform --
case_ "an unknown argument" 2 2 "" "^quorbin32: unknown argument '--frobnicate'$" \
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch" -- --frobnicate
# Qt takes its own options; the window then starts and runs until it is ended (timeout: 124).
env -i PATH="$PATH" HOME="$scratch" timeout -s TERM 3 "$program" -platform offscreen \
  >"$scratch/out" 2>&1
status=$?
if [ $status -eq 124 ]; then
  echo "ok: -platform offscreen starts the window, which runs until it is ended"
else
  failures=$((failures + 1))
  echo "FAIL: -platform offscreen: exit status $status"
  cat "$scratch/out"
fi

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "every case passed"
