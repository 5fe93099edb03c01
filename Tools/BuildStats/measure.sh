#!/usr/bin/env bash
# Cold CI cost: clones the committed tree into a fresh folder and runs the
# phases of .ci/run there with the compiler cache off, timing each phase
# (wall, user and system seconds), each compile, and which headers every
# translation unit pulls in.
#
#   Tools/BuildStats/measure.sh [JOBS] [REPO] [OUT]
#
# JOBS defaults to 2 (the CI machine), REPO to this working tree's git
# folder, OUT to /tmp/lumo-buildstats. The report is OUT/report.txt.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
JOBS=${1:-2}
REPO=${2:-$(cd "$HERE/../.." && git rev-parse --show-toplevel)}
OUT=${3:-/tmp/lumo-buildstats}
rm -rf "$OUT"
mkdir -p "$OUT"
git clone -q "$REPO" "$OUT/tree"
cd "$OUT/tree"

export CCACHE_DISABLE=1
export CCACHE_PREFIX="$HERE/time-compile.sh"
export LUMO_TU_TIMES="$OUT/tu-times.txt"
: > "$LUMO_TU_TIMES"

REPORT="$OUT/report.txt"
{
  echo "commit $(git rev-parse --short HEAD), JOBS=$JOBS, $(nproc) cores, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
  printf '%-22s %8s %8s %8s %8s\n' phase wall-s user-s sys-s cpu-min
} > "$REPORT"

total_wall=0; total_cpu=0
phase() {
  local name=$1; shift
  /usr/bin/time -q -o "$OUT/phase.time" -f '%e %U %S' "$@" > "$OUT/$name.log" 2>&1 || {
    echo "phase $name failed; see $OUT/$name.log" >&2; tail -30 "$OUT/$name.log" >&2; exit 1; }
  read -r wall user sys < "$OUT/phase.time"
  local cpu; cpu=$(echo "($user + $sys) / 60" | bc -l)
  total_wall=$(echo "$total_wall + $wall" | bc -l); total_cpu=$(echo "$total_cpu + $cpu" | bc -l)
  printf '%-22s %8.1f %8.1f %8.1f %8.2f\n' "$name" "$wall" "$user" "$sys" "$cpu" | tee -a "$REPORT"
}

# The steps of .ci/run, one phase each.
phase configure         make configure JOBS="$JOBS"
phase build             make build JOBS="$JOBS"
phase test              make test JOBS="$JOBS"
phase benchmarks        cmake --build build --target lumo_benchmarks -j "$JOBS"
phase configure-asan    make configure JOBS="$JOBS" ASAN=1
phase build-asan        make build JOBS="$JOBS" ASAN=1
phase test-asan         make test JOBS="$JOBS" ASAN=1
printf '%-22s %8.1f %26.2f\n' total "$total_wall" "$total_cpu" | tee -a "$REPORT"

# The listings below cut sorted output with head, which ends its writer
# early: that is not a failure of the measurement.
set +o pipefail

{
  echo
  echo "source lines (.cpp/.h): Sources $(find Sources -name '*.cpp' -o -name '*.h' | xargs cat | wc -l)," \
       "Tests $(find Tests -name '*.cpp' -o -name '*.h' | xargs cat | wc -l)," \
       "Tools $(find Tools -name '*.cpp' -o -name '*.h' | xargs cat | wc -l)"
  echo
  echo "compile CPU seconds by folder of the output (plain + asan):"
  awk -F'|' '{ split($1, t, " "); cpu = t[1] + t[2];
       n = split($2, a, " "); out = "";
       for (i = 1; i < n; i++) if (a[i] == "-o") out = a[i + 1];
       sub(/^build[^\/]*\//, "", out); split(out, p, "/"); key = p[1] "/" p[2];
       s[key] += cpu } END { for (k in s) printf "%9.1f  %s\n", s[k], k }' "$LUMO_TU_TIMES" | sort -rn | head -25
  echo
  echo "20 slowest compiles (CPU seconds, user+sys):"
  awk -F'|' '{ split($1, t, " "); n = split($2, a, " "); src = a[n];
       out = ""; for (i = 1; i < n; i++) if (a[i] == "-o") out = a[i + 1];
       printf "%8.2f  %s\n", t[1] + t[2], out }' "$LUMO_TU_TIMES" | sort -rn | head -20
  echo
  echo "heaviest headers in the plain build (translation units including it x its preprocessed lines):"
} >> "$REPORT"

# Headers: how many translation units include each (from Ninja's deps log),
# then the preprocessed size of the most common ones on their own.
ninja -C build -t deps 2>/dev/null | awk '/^ / { h = $1; if (h ~ /\.(h|hpp)$/ || h !~ /\./) c[h]++ } END { for (h in c) print c[h], h }' \
  | sort -rn | head -60 > "$OUT/header-counts.txt"
FLAGS=$(python3 - build/compile_commands.json <<'PY'
import json, sys, shlex
cmds = json.load(open(sys.argv[1]))
c = next(c for c in cmds if "/Tests/" in c["file"])
args = shlex.split(c["command"])
print(" ".join(shlex.quote(a) for a in args if a.startswith(("-I", "-isystem", "-D", "-std")) or args[args.index(a) - 1] == "-isystem"))
PY
)
while read -r count header; do
  case "$header" in /*) path=$header ;; *) path=$(realpath -m "build/$header") ;; esac
  [ -f "$path" ] || continue
  lines=$(echo "#include \"$path\"" | eval g++ -E -P -x c++ $FLAGS - 2>/dev/null | wc -l)
  echo "$((count * lines)) $count $lines $path"
done < "$OUT/header-counts.txt" | sort -rn | head -20 \
  | awk '{ printf "%10d lines = %4d units x %6d  %s\n", $1, $2, $3, $4 }' | sed "s|$OUT/tree/||" >> "$REPORT"

echo "report: $REPORT"
cat "$REPORT"
