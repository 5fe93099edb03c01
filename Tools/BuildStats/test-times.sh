#!/usr/bin/env bash
# Times each test executable of a build run whole in one process, for the
# shard table in Tests/TestProperties.cmake, and lists the slowest tests.
#
#   Tools/BuildStats/test-times.sh [BUILD_DIR]
#
# Prints one `set(LUMO_TEST_SECONDS_<name> N)` line per executable (wall
# seconds, rounded up), then the 15 slowest tests. Run it on an idle machine.
set -euo pipefail
BUILD=${1:-build}
cd "$BUILD/Tests"
export LIBGL_ALWAYS_SOFTWARE=1
out=$(mktemp -d "${TMPDIR:-/tmp}/lumo-test-times.XXXXXX")
trap 'rm -rf "$out"' EXIT
for exe in Test_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=${exe#Test_}
  start=$(date +%s.%N)
  "./$exe" > "$out/$name.log" 2>&1 || echo "# $exe failed; see its output by running it" >&2
  end=$(date +%s.%N)
  printf 'set(LUMO_TEST_SECONDS_%s %d)\n' "$name" "$(echo "($end - $start + 0.999) / 1" | bc)"
done
echo "# slowest tests (ms):"
grep -h '^\[       OK \]' "$out"/*.log | sed -E 's/.*\] ([^ ]+) \(([0-9]+) ms\)/\2 \1/' | sort -rn | head -15 | sed 's/^/#   /'
