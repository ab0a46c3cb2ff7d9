#!/usr/bin/env bash
# Runs a command in a network namespace of its own, with only a loopback device, when one
# can be made (as root, with unshare and ip); otherwise runs it as it is.
# The program and the Skype stand-in use fixed ports (38376, 38377): another test run, the
# demo or a real program on the same machine would otherwise hold them.
set -uo pipefail
if [ -z "${TOVIK_NET_ISOLATED:-}" ] && [ -z "${TOVIK_SHARED_NET:-}" ] && [ "$(id -u)" = 0 ] \
   && command -v unshare >/dev/null && command -v ip >/dev/null \
   && unshare -n ip link set lo up 2>/dev/null; then
  export TOVIK_NET_ISOLATED=1
  exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
exec "$@"
