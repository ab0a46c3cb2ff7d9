#!/usr/bin/env bash
# Runs a command in a network namespace of its own, closed to the outside, when one
# can be made (as root, with unshare and ip); otherwise runs it as it is.
# The program and the Skype stand-in use fixed ports (38376, 38377): another test run, the
# demo or a real program on the same machine would otherwise hold them.
# Besides the loopback the namespace holds a pair of linked virtual interfaces with an
# address from the documentation range and a default route into the pair: Wine tells the
# update check "not connected" on a machine without a default route. Nothing can leave the
# namespace through them, and nothing is sent to that address.
set -uo pipefail
net='ip link set lo up && ip link add tovik0 type veth peer name tovik1 && ip link set tovik0 up && ip link set tovik1 up && ip addr add 192.0.2.1/24 dev tovik0 && ip route add default via 192.0.2.2 dev tovik0'
if [ -z "${TOVIK_NET_ISOLATED:-}" ] && [ -z "${TOVIK_SHARED_NET:-}" ] && [ "$(id -u)" = 0 ] \
   && command -v unshare >/dev/null && command -v ip >/dev/null \
   && unshare -n sh -c "$net" 2>/dev/null; then
  export TOVIK_NET_ISOLATED=1
  exec unshare -n -- sh -c "$net"' && exec "$@"' sh "$@"
fi
exec "$@"
