#!/usr/bin/env bash
# Builds the two preload libraries that give Wine Windows' default timer tick (1/64 s):
# one for the wineserver's clock, one for the program's sleeps. Prints their folder.
# Usage: scripts/tick-preloads.sh OUT_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?output folder}
mkdir -p "$out"
for name in server_tick client_tick; do
  src=$top/tests/wine/tick/$name.c
  if [ ! -f "$out/$name.so" ] || [ "$src" -nt "$out/$name.so" ]; then
    gcc -O2 -Wall -shared -fPIC -o "$out/$name.so" "$src" -ldl
  fi
done
echo "$out"
