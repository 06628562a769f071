#!/usr/bin/env bash
# Sets up and builds Nuvrel, makes the bundled sample volumes, scans them and
# recovers what it finds into a fresh folder.
#   scripts/run.sh [IMAGE...]    the given image files instead of the samples
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/make-samples.sh
if [ $# -eq 0 ]; then
  set -- build/samples/sample-fat32.img build/samples/sample-ntfs.img
fi
# Every image given is scanned: drives c, d, e, ... in the order given.
cli=build/src/cli/nuvrel-cli
"$cli" drives "$@"
echo
"$cli" scan "$@" --sort path || true
target=$(mktemp -d /tmp/nuvrel-recovered-XXXXXX)
echo
"$cli" undelete "$@" --to "$target" --keep-folders || true
echo
echo "Recovered into $target:"
find "$target" -type f -printf '%10s  %P\n' | sort -k2
