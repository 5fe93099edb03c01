#!/usr/bin/env bash
# Builds the pack reader fuzzer with clang in build-fuzz, seeds it with packs
# of several versions and methods made by lumo-pack, and runs it for a
# bounded time (FUZZ_SECONDS, default 60). New findings land in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build-fuzz
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMO_FUZZ=ON -DLUMO_BENCHMARKS=OFF > /dev/null
cmake --build "$BUILD" --target pakfile_fuzzer lumo-pack

SEEDS="$BUILD/fuzz-seeds"
CORPUS="$BUILD/fuzz-corpus"
rm -rf "$SEEDS"
mkdir -p "$SEEDS/folder/Games" "$SEEDS/folder/Plugins/P/Contents/Linux" "$SEEDS/folder/Music" "$CORPUS"
printf '\003\000\000\000RkX\020\056\037\000\000' > "$SEEDS/folder/Games/Demo.gam"
printf '<manifest><certificate>AAAA</certificate></manifest>\n\001\000\000\000\007\000\000\000\000\000\000\000' \
  > "$SEEDS/folder/Plugins/P/Manifest.xml"
printf 'plug-in library' > "$SEEDS/folder/Plugins/P/Contents/Linux/libp.so"
head -c 6000 /dev/zero | tr '\0' 'm' > "$SEEDS/folder/Music/theme.ogg"
for version in 0 1 2 3 4 5 6 9; do
  for method in zlib lzma; do
    "$BUILD/lumo-pack" -v "$version" -m "$method" --store .ogg "$SEEDS/folder" "$CORPUS/seed-$version-$method.kvk"
  done
done
"$BUILD/pakfile_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -timeout=10 \
  -artifact_prefix="$BUILD/" "$CORPUS"
