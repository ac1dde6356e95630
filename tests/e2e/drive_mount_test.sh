#!/usr/bin/env bash
# A disc image mounted while the window is open, in a real X server (Xvfb): the new drive shows
# in the picker; pick it as a person would (open the list, type the start of its name, Return),
# double-click its directory, press Start, and the run reads the disc to the done line.
# Usage: drive_mount_test.sh PATH/TO/quorbin32        (exit 77: cannot run here, skipped)
set -euo pipefail
program=$(realpath "$1")
steps=$(dirname "$(realpath "$0")")/window_steps.sh
source "$steps"

for tool in xvfb-run xdotool xclip fuseiso fusermount xorriso; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
[ -c /dev/fuse ] || { echo "skipped: no /dev/fuse"; exit 77; }

# The window starts in the fixture's folder on the root's file system; the disc is mounted below.
e2e_make_base 'fusermount -u "$base/disc" 2>/dev/null || true'
mkdir -p "$base/content/Папка" "$base/disc"
head -c 1500 /dev/zero > "$base/content/Папка/отчёт.txt"
xorriso -as mkisofs -quiet -R -J -V E2EDISC -o "$base/disc.iso" "$base/content"
expected=$(printf '%s\n' ">>>$base/disc" ">>>$base/disc/Папка" $'отчёт.txt\t1500' \
  "**** Готово ****")

# A real window in the X server, whatever the test runner chose for the other tests.
e2e_in_window '
  fuseiso "$QUORBIN_E2E_BASE/disc.iso" "$QUORBIN_E2E_BASE/disc"
  sleep 1  # the picker shows a new drive within a second
  # The picker at 8,8 (121 x 19): open its list, type the start of the drive name, Return.
  xdotool mousemove --window "$window" 60 17 click 1
  sleep 0.5
  xdotool type --delay 20 "$QUORBIN_E2E_BASE/disc"
  xdotool key Return
  sleep 0.5
  # The list now shows "/", "var", "tmp", the fixture folder, then "disc", open: the fifth row.
  e2e_check_row_and_copy_log "$window" 4 "$QUORBIN_E2E_BASE/clipboard.txt"
'
e2e_expect_copied_log "$base/clipboard.txt" "$expected" \
  "the drive mounted after start-up was picked and read to the done line"
