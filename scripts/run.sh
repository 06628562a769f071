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
# Tick every attached image: drives c, d, e, ... in the order given.
drives=()
letters=(c d e f g h i j k l m n o p q r s t u v w x y z)
for ((i = 0; i < $#; i++)); do drives+=(--drive "${letters[$i]}"); done

cli=build/src/cli/nuvrel-cli
"$cli" drives "$@"
echo
"$cli" scan "$@" "${drives[@]}" --sort path || true
target=$(mktemp -d /tmp/nuvrel-recovered-XXXXXX)
echo
"$cli" undelete "$@" "${drives[@]}" --to "$target" --keep-folders || true
echo
echo "Recovered into $target:"
find "$target" -type f -printf '%10s  %P\n' | sort -k2
