#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time (FUZZ_SECONDS, default 60), one after another, building with
# JOBS jobs (default: every core, as the Makefile). FUZZ_TARGET picks one, or
# "all" (the default):
#   pakfile   the pack reader, seeded with packs made by lumo-pack
#   message   the AI message record reader (Seeds/MessageRecord)
#   intake    message runs pushed and flushed into a game with two users and
#             a scene (Seeds/MessageRecord)
#   xml       the XML parser, and writing then parsing again (Seeds/XML)
#   aimodel   the AI model file (Seeds/AIModel), loaded, saved and reloaded
#   game      the game file (Seeds/Game)
#   file      the in-memory file reader: sections and compressed blocks
#   lz, zlib, lzma  the three decoders, against libucl, zlib and liblzma
#   packwriter  random files through the pack writer and back out of the reader
#   clientconfig  the client configuration file, read, written and read again
#             (Seeds/ClientConfig)
#   sound     the in-memory Ogg Vorbis reader and the VAG decoder (Seeds/Sound)
#   tga, dds, jpg, pvr  the texture file readers and image decoders (DDS with
#             DDZ, PVR with ETC and ATC)
#   cachefile the download cache's header loader and cache file check
#             (Seeds/CacheFile)
#   http      the HTTP client's reply splitter, header readers and receive
#             step, fed through a socket pair in pieces
#   kvbin     the KVBIN frame reader on a server's connection, fed in pieces
#   kvbincontrol  KVBIN control processing on a server's connection or a
#             client's channel (first bytes: side and protocol levels)
#   kvs       the local environment save: decoded, encoded and decoded again
#             (Seeds/EnvironmentFile)
#   buffers   the vertex and index buffer record readers (first byte: which)
#   mesh      the mesh and skeleton file readers, the subset tools, and
#             saving then loading again (Seeds/Mesh)
#   hud       the HUD template file (saved and loaded again, instanced) and
#             template command strings (first byte: which; Seeds/HUDTemplate)
#   resource  the resource files read through the resource factory (first
#             byte: the type): materials, fonts, XML templates and XML
#             objects, animation clips with their curves, animation banks,
#             WAV, AU and Ogg sounds, music, particle systems, HUD cursors,
#             texture clips, sound banks, polygon trails, cube textures,
#             render maps, height maps, pixel maps
#   scene     scene files with every section, and terrain sections with
#             their maps and layers (first byte: which)
#   object    object records with their attributes and controllers' saved
#             states, and object model files (first byte: which)
#   plugin    native plug-in manifests, signed manifests and certificates
#             (first byte: which; Tests/Data/XML, openssl for a certificate)
#   client    the network configuration reply, player saves, environment
#             elements and SOCKS proxy replies of HTTP and KVBIN connections
#             (first byte: which)
#   splash    the shell's splash PNG reader
#   movie     Ogg Theora movies with Vorbis soundtracks, opened and played by
#             the player thread's steps (first bytes: passes and choices;
#             seeds made by the tests' movie maker)
#   script    compiled scripts as packs bring them, loaded through Lua's
#             loader and run by the game's script host (seeds compiled with
#             luac5.1 from Seeds/Script, and the demo game's scripts)
#   voice     voice streams received from peers: ADPCM decoding and the
#             converter thread's passes and mix (Seeds/Voice)
#   hudaction HUD actions built from template command strings and run over
#             frames (Seeds/HUDAction)
#   xmlreceive  an XML value received through the download cache, the body
#             in pieces (first bytes: piece size, total known; Seeds/XML)
#   shadercache  the shader program cache's files read back from the data
#             folder by the ES 2.0 device on Mesa (first byte: as is, with a
#             correct CRC, or a real saved file changed; Seeds/ShaderCache)
# The seeds of resource to splash are written at run time by fuzz_seed_writer and
# taken from the demo game that lumo-demo-builder makes (scene, models,
# materials, meshes). New findings land in build-fuzz (each target's corpus
# in fuzz-corpus-NAME); each run's scratch files go to a folder removed when
# the run ends.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=build-fuzz
SECONDS_TO_RUN=${FUZZ_SECONDS:-60}
TARGET=${FUZZ_TARGET:-all}
JOBS=${JOBS:-$(nproc)}
# Runs of single targets may share the build folder at once: their
# configure and build steps take turns on this lock.
mkdir -p "$BUILD"
LOCK="$BUILD/.fuzz-build-lock"
build() { flock "$LOCK" cmake --build "$BUILD" -j "$JOBS" --target "$@"; }
flock "$LOCK" cmake -S . -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMO_FUZZ=ON -DLUMO_BENCHMARKS=OFF > /dev/null
# Scratch files of this run (seeds, the targets' home folders), gone at exit;
# in memory when the system offers it, since the targets write and read
# their files again for every input.
SCRATCH_ROOT=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then SCRATCH_ROOT=/dev/shm; fi
SCRATCH=$(mktemp -d "$SCRATCH_ROOT/lumo-fuzz-run-XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
export TMPDIR="$SCRATCH"

fuzz_pakfile() {
  build pakfile_fuzzer lumo-pack
  SEEDS="$SCRATCH/pack-seeds"
  CORPUS="$BUILD/fuzz-corpus"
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
  build message_record_fuzzer
  CORPUS="$BUILD/fuzz-corpus-message"
  mkdir -p "$CORPUS"
  cp Tools/Fuzz/Seeds/MessageRecord/* "$CORPUS/"
  "$BUILD/message_record_fuzzer" -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 \
    -artifact_prefix="$BUILD/message-" "$CORPUS"
}

# run NAME BINARY MAX_LEN [SEED_FOLDER]: builds and runs one target.
run() {
  local name=$1 binary=$2 maxlen=$3 seeds=${4:-}
  build "$binary"
  local corpus="$BUILD/fuzz-corpus-$name"
  mkdir -p "$corpus"
  if [ -n "$seeds" ]; then cp "$seeds"/* "$corpus/"; fi
  "$BUILD/$binary" -max_total_time="$SECONDS_TO_RUN" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$BUILD/$name-" "$corpus"
}

# The seeds written by the engine's own writers, once per run: OUT/<target>/
# from fuzz_seed_writer, and the demo game's files with the byte that picks
# their reader in front.
GENERATED=""
generated_seeds() {
  if [ -n "$GENERATED" ]; then return; fi
  GENERATED="$SCRATCH/generated"
  build fuzz_seed_writer lumo-demo-builder
  "$BUILD/fuzz_seed_writer" "$GENERATED"
  local demo="$SCRATCH/demo"
  "$BUILD/lumo-demo-builder" --source Demo --content "$demo" --pack "$SCRATCH/demo.kvk" > /dev/null
  prefixed() { # SELECTOR TARGET FILE...
    local selector=$1 target=$2 file
    shift 2
    for file in "$@"; do
      { printf "\\$(printf '%03o' "$selector")"; cat "$file"; } > "$GENERATED/$target/file-$(basename "$file")"
    done
  }
  shopt -s nullglob globstar
  prefixed 0 scene "$demo"/**/*.scn
  prefixed 1 object "$demo"/**/*.mdo
  prefixed 0 resource "$demo"/**/*.mat
  mkdir -p "$GENERATED/mesh"
  for file in "$demo"/**/*.msh; do cp "$file" "$GENERATED/mesh/demo-$(basename "$file")"; done
  shopt -u nullglob globstar
  # Plug-in manifests: the tests' sample, a signed one and a certificate.
  mkdir -p "$GENERATED/plugin"
  prefixed 0 plugin Tests/Data/XML/Manifest.xml
  printf '\001<manifest><certificate>AAAA</certificate></manifest>\n\001\000\000\000\007\000\000\000\000\000\000\000' \
    > "$GENERATED/plugin/signed"
  if openssl req -x509 -newkey rsa:1024 -nodes -keyout "$SCRATCH/key.pem" -out "$SCRATCH/cert.pem" \
    -subj "/CN=Fuzz" -days 30 > /dev/null 2>&1; then
    prefixed 2 plugin "$SCRATCH/cert.pem"
    { printf '\001<manifest><certificate>'; sed '1d;$d' "$SCRATCH/cert.pem"; \
      printf '</certificate></manifest>\n\001\001\000\000\000\001\000\000\000\001\000\000\000'; \
      head -c 128 /dev/zero; } > "$GENERATED/plugin/signed-certificate"
  fi
}

# run_generated NAME BINARY MAX_LEN [SEED_FOLDER]: run with the generated
# seeds of NAME (and the committed ones of SEED_FOLDER).
run_generated() {
  generated_seeds
  local corpus="$BUILD/fuzz-corpus-$1"
  mkdir -p "$corpus"
  cp "$GENERATED/$1"/* "$corpus/"
  run "$@"
}

# Movies of a few sizes, rates and soundtracks, each with three choices of
# playback in front.
fuzz_movie() {
  build movie_fuzzer lumo-test-movie-maker
  local corpus="$BUILD/fuzz-corpus-movie" maker="$BUILD/Tests/Support/MovieMaker/lumo-test-movie-maker"
  mkdir -p "$corpus"
  local spec i=0
  for spec in "32 16 30 1 3 0 22050 1000" "64 32 15 1 8 1 11025 440" "30 18 25 1 4 2 22050 880"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    "$maker" "$SCRATCH/movie.ogg" $spec
    printf '\100\041' | cat - "$SCRATCH/movie.ogg" > "$corpus/seed-$i-a"
    printf '\300\200' | cat - "$SCRATCH/movie.ogg" > "$corpus/seed-$i-b"
    printf '\020\016' | cat - "$SCRATCH/movie.ogg" > "$corpus/seed-$i-c"
  done
  run movie movie_fuzzer 65536
}

# Chunks compiled from Seeds/Script (and its chunks that found faults), and
# the demo game's compiled scripts.
fuzz_script() {
  build lumo-demo-builder
  local corpus="$BUILD/fuzz-corpus-script" source file
  mkdir -p "$corpus"
  for source in Tools/Fuzz/Seeds/Script/*.lua; do
    luac5.1 -o "$corpus/seed-$(basename "$source" .lua)" "$source"
  done
  cp Tools/Fuzz/Seeds/Script/*.lub "$corpus/"
  "$BUILD/lumo-demo-builder" --source Demo --content "$SCRATCH/script-demo" --pack "$SCRATCH/script-demo.kvk" > /dev/null
  shopt -s nullglob globstar
  for file in "$SCRATCH/script-demo"/**/*.lub; do cp "$file" "$corpus/demo-$(basename "$file")"; done
  shopt -u nullglob globstar
  run script script_chunk_fuzzer 65536
}

# The XML seeds, received in pieces of 16 bytes with the total known, and of
# 3 without.
fuzz_xmlreceive() {
  local corpus="$BUILD/fuzz-corpus-xmlreceive" file
  mkdir -p "$corpus"
  for file in Tools/Fuzz/Seeds/XML/*; do
    printf '\020\000\001' | cat - "$file" > "$corpus/seed-16-$(basename "$file")"
    printf '\003\000\000' | cat - "$file" > "$corpus/seed-3-$(basename "$file")"
  done
  run xmlreceive xml_receive_fuzzer 65536
}

fuzz_one() {
  case "$1" in
  pakfile) fuzz_pakfile ;;
  message) fuzz_message ;;
  intake) run intake message_intake_fuzzer 4096 Tools/Fuzz/Seeds/MessageRecord ;;
  xml) run xml xml_fuzzer 8192 Tools/Fuzz/Seeds/XML ;;
  aimodel) run aimodel aimodel_fuzzer 8192 Tools/Fuzz/Seeds/AIModel ;;
  game) run game game_fuzzer 8192 Tools/Fuzz/Seeds/Game ;;
  file) run file file_fuzzer 4096 ;;
  lz) run lz lz_fuzzer 65536 ;;
  zlib) run zlib zlib_fuzzer 65536 ;;
  lzma) run lzma lzma_fuzzer 65536 ;;
  packwriter) run packwriter pack_roundtrip_fuzzer 65536 ;;
  clientconfig) run clientconfig client_config_fuzzer 8192 Tools/Fuzz/Seeds/ClientConfig ;;
  sound) run sound sound_decoder_fuzzer 65536 Tools/Fuzz/Seeds/Sound ;;
  tga | dds | jpg | pvr) run "$1" "$1_texture_fuzzer" 65536 ;;
  cachefile) run cachefile cache_file_fuzzer 1024 Tools/Fuzz/Seeds/CacheFile ;;
  http) run http http_reply_fuzzer 131072 ;;
  kvbin) run kvbin kvbin_frame_fuzzer 65536 ;;
  kvbincontrol) run kvbincontrol kvbin_control_fuzzer 4096 ;;
  kvs) run kvs environment_file_fuzzer 4096 Tools/Fuzz/Seeds/EnvironmentFile ;;
  buffers) run buffers buffer_record_fuzzer 65536 ;;
  mesh) run_generated mesh mesh_fuzzer 8192 Tools/Fuzz/Seeds/Mesh ;;
  hud) run hud hud_template_fuzzer 8192 Tools/Fuzz/Seeds/HUDTemplate ;;
  resource) run_generated resource resource_fuzzer 65536 ;;
  scene) run_generated scene scene_fuzzer 65536 ;;
  object) run_generated object object_fuzzer 16384 ;;
  plugin) run_generated plugin plugin_fuzzer 8192 ;;
  client) run_generated client client_fuzzer 8192 ;;
  splash) run_generated splash splash_fuzzer 16384 ;;
  movie) fuzz_movie ;;
  script) fuzz_script ;;
  voice) run voice voice_stream_fuzzer 65536 Tools/Fuzz/Seeds/Voice ;;
  hudaction) run hudaction hud_action_fuzzer 8192 Tools/Fuzz/Seeds/HUDAction ;;
  xmlreceive) fuzz_xmlreceive ;;
  shadercache) LIBGL_ALWAYS_SOFTWARE=1 run shadercache shader_cache_fuzzer 4096 Tools/Fuzz/Seeds/ShaderCache ;;
  *) echo "FUZZ_TARGET must be one of: $ALL all" >&2; exit 2 ;;
  esac
}

ALL="pakfile message intake xml aimodel game file lz zlib lzma packwriter clientconfig sound tga dds jpg pvr cachefile http kvbin kvbincontrol kvs buffers mesh hud resource scene object plugin client splash movie script voice hudaction xmlreceive shadercache"
if [ "$TARGET" = all ]; then
  for t in $ALL; do fuzz_one "$t"; done
else
  fuzz_one "$TARGET"
fi

# With every target: every allocation of the demo game failed in turn (make
# test samples them), under AddressSanitizer in build-asan.
if [ "$TARGET" = all ]; then
  mkdir -p build-asan
  flock build-asan/.fuzz-build-lock sh -c \
    "cmake -S . -B build-asan -G Ninja -DASAN=ON -DLUMO_BENCHMARKS=OFF > /dev/null &&
     cmake --build build-asan -j $JOBS --target Test_ClientCore_Engine"
  LUMO_FULL_ALLOCATION_SWEEP=1 LIBGL_ALWAYS_SOFTWARE=1 ASAN_OPTIONS=intercept_tls_get_addr=0 \
    build-asan/Tests/Test_ClientCore_Engine --gtest_filter='LumoClientAllocationFailureTest.*'
fi
