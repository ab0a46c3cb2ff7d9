#!/usr/bin/env bash
# The main job for a newcomer: set up, build, then record two 15-second Skype calls with
# echo123 end to end under Wine: one from Skype's redirected streams (the stand-in plays
# Skype, with a spoken sentence on each side), one from the audio devices with the default
# settings (a spoken sentence into PulseAudio's default source). Private display, PulseAudio
# servers and prefixes, all stopped at the end. Prints both results.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
B=${TOVIK_BUILD_DIR:-$top/build}
DEPS=$(bash scripts/setup.sh | tail -n 1)
. scripts/compiler-cache.sh
cmake -S . -B "$B/win" -G Ninja "${CACHE_FLAGS[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTOVIK_DEPS_DIR="$DEPS" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$B/win" -j"${TOVIK_JOBS:-2}" TovikSkypeRecorder wintool skype-sim runtime_dlls >/dev/null
bash scripts/isolated.sh python3 tests/wine/demo.py --bin "$B/win/bin" --work "$B/demo"
