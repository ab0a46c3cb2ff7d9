#!/usr/bin/env bash
# Makes a release: the Release Windows build of the program with the LAME DLL (and
# "ZEDovizo.dll" when the build makes one), the release folder dist/, a zip of that folder
# and the per-user installer. Prints their paths and sizes.
#   bash scripts/release.sh        results in out/
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
B=${TOVIK_BUILD_DIR:-$top/build}
JOBS=${TOVIK_JOBS:-$(nproc)}
OUT=$top/out
LOG=$B/logs
mkdir -p "$LOG" "$OUT"

DEPS=$(bash scripts/setup.sh | tail -n 1)
[ -d "$DEPS" ] || { echo "release: setup failed"; exit 1; }
command -v makensis >/dev/null || { echo "release: makensis not found (Debian package nsis)"; exit 1; }

version=$(sed -n 's/^project(TovikSkypeRecorder VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "release: no version in CMakeLists.txt"; exit 1; }
name=TovikSkypeRecorder-$version

echo "release $version: building (logs in $LOG)"
if ! cmake -S . -B "$B/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
       -DTOVIK_DEPS_DIR="$DEPS" -DCMAKE_BUILD_TYPE=Release >"$LOG/release-cmake.log" 2>&1; then
  tail -n 30 "$LOG/release-cmake.log"; echo "release: cmake failed"; exit 1
fi
targets=(TovikSkypeRecorder runtime_dlls)
# "ZEDovizo.dll" ships only when the build knows how to make it.
if ninja -C "$B/win" -t targets all 2>/dev/null | grep -qE '^bin/ZEDovizo\.dll:'; then
  targets+=(bin/ZEDovizo.dll)
fi
# The installer looks for that DLL when it is made, so it is made afresh each time.
rm -f "$B/win/bin/$name-setup.exe"
if ! ninja -C "$B/win" -j"$JOBS" "${targets[@]}" dist installer >"$LOG/release-build.log" 2>&1; then
  tail -n 40 "$LOG/release-build.log"; echo "release: build failed"; exit 1
fi

setup=$OUT/$name-setup.exe
zipfile=$OUT/$name.zip
cp "$B/win/bin/$name-setup.exe" "$setup"

# The zip holds the release folder under the release's name.
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -a dist "$stage/$name"
rm -f "$zipfile"
(cd "$stage" && zip -qrX "$zipfile" "$name")

size() { stat -c '%s %n' "$1" | awk '{ s = $1; $1 = ""; printf "%10d bytes  %6.2f MiB  %s\n", s, s / 1048576, substr($0, 2) }'; }
echo
echo "release folder $top/dist:"
for f in dist/*; do size "$top/$f"; done
echo
echo "release $version:"
size "$setup"
size "$zipfile"
