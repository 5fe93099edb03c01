#!/usr/bin/env bash
# Installs every Debian package the runtime, its tests and its benchmarks need.
# Does nothing when all of them are already present, so warm runs cost no time.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build ccache lld pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  # the pack reader fuzzer (make fuzz)
  clang libclang-rt-14-dev
  # test-only oracles
  libglm-dev python3-numpy python3-scipy python3-pil xdotool x11-xkb-utils libucl-dev libxml2-dev libxml2-utils openssl glslang-tools libjpeg-turbo-progs
  # the window tests' own X client: key events and the pointer's image
  libx11-dev libxfixes-dev
  # graph oracles: components and reachability of navigation meshes (tests), A* baseline (benchmarks)
  python3-networkx libboost-graph-dev
  # FFT baseline of the ocean benchmark
  libfftw3-dev
  # instruction counts beside the benchmarks' times, which a shared machine spoils
  valgrind
  # sound fixtures and measures (sox, oggenc)
  sox vorbis-tools
  # script virtual machine (luac5.1 compiles the demo game's scripts at build time)
  liblua5.1-0-dev lua5.1
  # physics, fonts, images, sound codecs
  libode-dev libfreetype-dev fonts-dejavu-core libjpeg62-turbo-dev
  libogg-dev libvorbis-dev libvorbisidec-dev libtheora-dev libalut-dev
  # the shell's splash image
  libpng-dev
  # the game builder's check of an author's XML documents
  libexpat1-dev
  # compression and crypto
  liblzma-dev zlib1g-dev libssl-dev
  # graphics and windowing
  libegl-dev libgles-dev libgles1 libegl-mesa0 libgl1-mesa-dri libsdl2-dev xvfb
  # audio
  libopenal-dev
  # the shell's movie player (MPEG-4/H.264, AAC, Theora)
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  # the location manager's system bus client, and the location tests'
  # private bus with its stand-in service
  libdbus-1-dev dbus-daemon python3-dbus python3-gi
)

# One query for all of them, matched in the shell: a warm run starts two
# processes and costs milliseconds.
declare -A installed=()
while read -r name state; do
  if [ "$state" = installed ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
