#!/bin/bash
# Instructions of one frame of the whole-frame benchmark's box game, as
# whole processes under callgrind, by difference: the runtime (`lumo
# --headless`) or the raw program (`lumo-raw-lit-boxes ... paced`) runs BASE
# frames and FRAMES frames, and one frame is (I(FRAMES) - I(BASE)) / (FRAMES -
# BASE), per thread and over all threads but the audio mixer's. BASE lies
# past the frames the client takes to load the game, so loading, start-up
# and exit cancel out. Counts repeat where times do not (a loaded machine).
#
#   Benchmarks/frame-instructions.sh BUILD_DIR lumo|raw BOXES [FRAMES] [BASE]
#
# Needs valgrind and the targets lumo, lumo-raw-lit-boxes and lumo-box-game
# (`cmake --build BUILD_DIR --target lumo lumo-raw-lit-boxes lumo-box-game`).
# Also writes the main thread's instructions per frame per function (self,
# by difference) to OUT/main-thread-functions.txt; OUT is a new folder under
# /tmp, named on the first line printed.
set -euo pipefail
if [ $# -lt 3 ]; then
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
fi
BUILD=$(cd "$1" && pwd); SIDE=$2; BOXES=$3; FRAMES=${4:-24}; BASE=${5:-12}
OUT=$(mktemp -d /tmp/frame-instructions.XXXXXX)
echo "results in $OUT"
HOMEDIR="$OUT/home"
mkdir -p "$HOMEDIR"
case "$SIDE" in
lumo)
    PACK=$("$BUILD/Benchmarks/lumo-box-game" "$OUT/game$BOXES" "$BOXES")
    command_for() { echo "$BUILD/lumo $(dirname "$PACK") --headless --frames $1"; } ;;
raw) command_for() { echo "$BUILD/Benchmarks/lumo-raw-lit-boxes $BOXES $1 paced"; } ;;
*) echo "the side is lumo or raw" >&2; exit 2 ;;
esac
run() {
    # shellcheck disable=SC2046
    HOME=$HOMEDIR XDG_CACHE_HOME=$HOMEDIR/cache XDG_DATA_HOME=$HOMEDIR/data \
        valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$OUT/cg.$1.%p" \
        $(command_for "$1") > /dev/null 2>&1
}
# The driver keys its shader cache by the processor valgrind shows and
# writes it behind the run: two runs past loading fill it before counting.
run "$BASE"
run "$BASE"
rm -f "$OUT"/cg.*
run "$BASE"
run "$FRAMES"
python3 - "$OUT" "$BASE" "$FRAMES" <<'PY'
import collections, glob, re, subprocess, sys

out, base, frames = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def threads(count):
    found = {}
    for name in glob.glob(f"{out}/cg.{count}.*-*"):
        found[int(name.rsplit("-", 1)[1])] = name
    return found

def total(name):
    with open(name) as f:
        for line in f:
            if line.startswith("summary:"):
                return int(line.split()[1])
    return 0

def self_counts(name):
    text = subprocess.run(["callgrind_annotate", "--inclusive=no", "--auto=no", "--threshold=100", name],
                          capture_output=True, text=True).stdout
    counts = collections.Counter()
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\([^)]*\)\s+(\S.*)$", line)
        if m and "PROGRAM TOTALS" not in m.group(2):
            counts[m.group(2)] += int(m.group(1).replace(",", ""))
    return counts

def first_library(counts):
    for name, _ in counts.most_common():
        m = re.search(r"\[([^\]]+)\]\s*$", name)
        if m and "libc.so" not in m.group(1) and "ld-linux" not in m.group(1):
            return m.group(1).rsplit("/", 1)[-1]
    return ""

few, many = threads(base), threads(frames)
span = frames - base
print(f"instructions per frame, frames {base} to {frames}:")
every = 0.0
for thread in sorted(many):
    if thread not in few:
        continue
    per = (total(many[thread]) - total(few[thread])) / span
    if abs(per) < 1000:
        continue
    library = first_library(self_counts(many[thread]))
    mixer = "openal" in library
    print(f"  thread {thread:2d}: {per / 1e6:8.3f}M  {library}{'  (audio mixer, left out)' if mixer else ''}")
    every += 0 if mixer else per
print(f"  all threads but the audio mixer: {every / 1e6:.3f}M")
before, after = self_counts(few[1]), self_counts(many[1])
with open(f"{out}/main-thread-functions.txt", "w") as f:
    for name, count in sorted(after.items(), key=lambda kv: before.get(kv[0], 0) - kv[1]):
        per = (count - before.get(name, 0)) / span
        if per >= 100:
            f.write(f"{per:12.0f}  {name}\n")
print(f"  main thread by function: {out}/main-thread-functions.txt")
PY
