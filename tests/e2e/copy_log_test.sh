#!/usr/bin/env bash
# The window as a person uses it, in a real X server (Xvfb): double-click a directory in the
# directory list, press Start, wait for the done line, double-click the log, copy it with Ctrl+C,
# and compare the clipboard with the lines the run must write.
# Usage: copy_log_test.sh PATH/TO/quorbin32        (exit 77: cannot run here, skipped)
set -euo pipefail
program=$(realpath "$1")
steps=$(dirname "$(realpath "$0")")/window_steps.sh
source "$steps"

for tool in xvfb-run xdotool xclip; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

e2e_make_base 'if [ -n "${host_disc:-}" ]; then fusermount -u "$host_disc/mnt" 2>/dev/null || true; rm -rf "$host_disc"; fi'
# A disc image mounted on the machine while the window starts, where fuseiso is at hand: start-up
# would choose it (as an optical drive) and leave the fixture if the window saw the machine's
# drives. The test's drive table (QUORBIN_DRIVE_TABLE, set by ctest) holds the root alone.
host_disc=""
if command -v fuseiso >/dev/null && command -v xorriso >/dev/null && [ -c /dev/fuse ]; then
  host_disc=$(mktemp -d /tmp/quorbin-e2e-disc.XXXXXX)
  mkdir "$host_disc/content" "$host_disc/mnt" "$host_disc/content/on-the-disc"
  xorriso -as mkisofs -quiet -o "$host_disc/disc.iso" "$host_disc/content"
  fuseiso "$host_disc/disc.iso" "$host_disc/mnt" || echo "note: fuseiso cannot mount here"
fi
mkdir -p "$base/fixture/Папка"
head -c 1500 /dev/zero > "$base/fixture/Папка/отчёт.txt"
expected=$(printf '%s\n' ">>>$base/fixture" ">>>$base/fixture/Папка" $'отчёт.txt\t1500' \
  "**** Готово ****")

# A real window in the X server, whatever the test runner chose for the other tests.
e2e_in_window '
  # The list shows "/", "var", "tmp", the open directory, then its one subdirectory "fixture".
  e2e_check_row_and_copy_log "$window" 4 "$QUORBIN_E2E_BASE/clipboard.txt"
'
e2e_expect_copied_log "$base/clipboard.txt" "$expected" \
  "the copied log matches the run ($(grep -c "" "$base/clipboard.txt") lines)"
