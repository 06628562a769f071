#!/usr/bin/env bash
# Sets up and builds Nuvrel (Release), makes the bundled sample volumes and
# opens the window on them, both ticked. Without a display (over SSH, say) it
# walks through the command line instead: drives, scan, and a recovery into
# a fresh folder.
#   scripts/run.sh [IMAGE...]    the given image files instead of the samples
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh release
scripts/make-samples.sh build-release
if [ $# -eq 0 ]; then
  set -- build-release/samples/sample-fat32.img build-release/samples/sample-ntfs.img
fi
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build-release/src/app/nuvrel "$@"
fi
echo "No display here (DISPLAY and WAYLAND_DISPLAY are unset): the command line instead of the window."
echo
# Every image given is scanned: drives c, d, e, ... in the order given.
cli=build-release/src/cli/nuvrel-cli
"$cli" drives "$@"
echo
"$cli" scan "$@" --sort path || true
target=$(mktemp -d /tmp/nuvrel-recovered-XXXXXX)
echo
"$cli" undelete "$@" --to "$target" --keep-folders || true
echo
echo "Recovered into $target:"
find "$target" -type f -printf '%10s  %P\n' | sort -k2
