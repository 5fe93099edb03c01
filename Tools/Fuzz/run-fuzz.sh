#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time (FUZZ_SECONDS, default 60). FUZZ_TARGET picks one: "pakfile"
# (the pack reader, seeded with packs of several versions and methods made by
# lumo-pack), "message" (the AI message record reader, seeded from
# Tools/Fuzz/Seeds/MessageRecord) or "all" (the default). New findings land
# in build-fuzz.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build-fuzz
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
TARGET=${FUZZ_TARGET:-all}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMO_FUZZ=ON -DLUMO_BENCHMARKS=OFF > /dev/null

fuzz_pakfile() {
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
}

fuzz_message() {
  cmake --build "$BUILD" --target message_record_fuzzer
  CORPUS="$BUILD/fuzz-corpus-message"
  mkdir -p "$CORPUS"
  cp Tools/Fuzz/Seeds/MessageRecord/* "$CORPUS/"
  "$BUILD/message_record_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 \
    -artifact_prefix="$BUILD/message-" "$CORPUS"
}

case "$TARGET" in
  pakfile) fuzz_pakfile ;;
  message) fuzz_message ;;
  all) fuzz_pakfile; fuzz_message ;;
  *) echo "FUZZ_TARGET must be pakfile, message or all" >&2; exit 2 ;;
esac
