#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over the C++ sources of src/
# that changed since origin/main, or over all of them when there is nothing
# to compare with (a fresh clone of main), and fails on any finding. Each
# source is one clang-tidy run, as many at once as there are processors.
#
# The program's own sources are what is checked, each with the headers of
# src/ it includes. Nothing else in the build adds a finding worth its time:
# the generated sources (moc, resources, the embedded language tables) are
# written by tools, and the tests, benchmarks, fuzz targets and tools are not
# held to these checks.
#   scripts/tidy.sh [BUILD_DIR]     (default: build, which holds compile_commands.json)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
files=()
base=$(git merge-base HEAD origin/main 2>/dev/null || true)
if [ -n "$base" ] && [ "$base" != "$(git rev-parse HEAD)" ]; then
  mapfile -t files < <(git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp')
else
  mapfile -t files < <(git ls-files 'src/*.cpp')
fi
[ ${#files[@]} -eq 0 ] && exit 0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet --warnings-as-errors='*' --header-filter='.*/src/.*'
