#!/usr/bin/env bash
# Times each test executable of a build run whole in one process, for the
# shard table in Tests/TestProperties.cmake, and lists the slowest tests.
#
#   Tools/BuildStats/test-times.sh [BUILD_DIR]
#
# Prints per executable `set(LUMO_TEST_SECONDS_<name> N)` (wall seconds,
# rounded up) and `set(LUMO_TEST_CPU_<name> N)` (user + system seconds of it
# and its children, rounded up), then the 15 slowest tests. CPU is what
# matters most: a shared machine stretches the wall, hardly the CPU. The
# long tests (DISABLED_) are left out, as in `make test`.
set -euo pipefail
BUILD=${1:-build}
cd "$BUILD/Tests"
export LIBGL_ALWAYS_SOFTWARE=1
out=$(mktemp -d "${TMPDIR:-/tmp}/lumo-test-times.XXXXXX")
trap 'rm -rf "$out"' EXIT
for exe in Test_*; do
  [ -f "$exe" ] && [ -x "$exe" ] || continue
  name=${exe#Test_}
  /usr/bin/time -q -o "$out/$name.time" -f '%e %U %S' "./$exe" > "$out/$name.log" 2>&1 \
    || echo "# $exe failed; see its output by running it" >&2
  read -r wall user sys < <(tail -1 "$out/$name.time")
  printf 'set(LUMO_TEST_SECONDS_%s %d)\n' "$name" "$(echo "($wall + 0.999) / 1" | bc)"
  printf 'set(LUMO_TEST_CPU_%s %d)\n' "$name" "$(echo "($user + $sys + 0.999) / 1" | bc)"
done
echo "# slowest tests (ms):"
grep -h '^\[       OK \]' "$out"/*.log | sed -E 's/.*\] ([^ ]+) \(([0-9]+) ms\)/\2 \1/' | sort -rn | head -15 | sed 's/^/#   /'
