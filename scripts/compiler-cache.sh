# Sourced by the build scripts: puts ccache in front of the C and C++ compilers of the
# native, fuzz and Windows builds. Sets CACHE_FLAGS (cmake arguments, empty without ccache).
#
# The cache lives outside the clone (TOVIK_CCACHE_DIR, by default /var/cache/tovik-ccache
# beside the cross-built libraries), so a fresh clone on the same machine builds warm.
# Paths under the clone are hashed relative to the build folder (CCACHE_BASEDIR) and the
# working folder is left out of the hash (debug information then names the folder of the
# first build), so another clone in another folder hits as long as its build folder sits
# at the same depth inside it (build/, build-x/, the default).
CACHE_FLAGS=()
if command -v ccache >/dev/null; then
  cache_dir=${TOVIK_CCACHE_DIR:-/var/cache/tovik-ccache}
  if ! mkdir -p "$cache_dir" 2>/dev/null || [ ! -w "$cache_dir" ]; then
    cache_dir=${XDG_CACHE_HOME:-$HOME/.cache}/tovik-ccache
    mkdir -p "$cache_dir"
  fi
  export CCACHE_DIR=$cache_dir
  export CCACHE_BASEDIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  export CCACHE_NOHASHDIR=1
  # Three builds (sanitizer, fuzz, Windows) of a few hundred objects each, with room for
  # the objects of older revisions.
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
  CACHE_FLAGS=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  # A build folder configured with the launcher before would keep it in its cache.
  CACHE_FLAGS=(-UCMAKE_C_COMPILER_LAUNCHER -UCMAKE_CXX_COMPILER_LAUNCHER)
fi
