#!/usr/bin/env python3
"""The program's cost while idle under Wine: running, nothing recorded (the default
microphone is a PulseAudio source; Wine has no loopback). Over a stretch of wall time it
reads the program's CPU time, the CPU time of its prefix's wineserver (both as the scheduler
counts them, to the nanosecond), and the context switches of every program thread (each
switch is a wake; under Wine each call to the wineserver is one too); first with the main window shown
(its link strip scrolling), then hidden to the tray, as the program spends most of a day.
Also prints what the program holds open of PulseAudio's sources. Prints the figures;
asserts nothing.

    python3 bench/idle_cost.py --bin build/win/bin --work build/wine [--seconds 30] [--tick]
"""
import argparse
import os
import shutil
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))

import harness  # noqa: E402
import test_device  # noqa: E402

PROGRAM = "TovikSkypeRecorder.exe"


def isolate_network():
    """As the Wine tests do: a network namespace of its own, so Skype's ports are free."""
    if os.environ.get("TOVIK_NET_ISOLATED") or os.environ.get("TOVIK_SHARED_NET"):
        return
    script = os.path.join(HERE, "..", "scripts", "isolated.sh")
    bash = shutil.which("bash")
    if bash and os.path.exists(script):
        sys.stdout.flush()
        os.execv(bash, [bash, script, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


def environ_of(pid):
    try:
        raw = open("/proc/%d/environ" % pid, "rb").read().split(b"\0")
    except OSError:
        return {}
    return dict(kv.decode(errors="replace").split("=", 1) for kv in raw if b"=" in kv)


def find(prefix, match):
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        pid = int(name)
        try:
            cmd = open("/proc/%d/cmdline" % pid, "rb").read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if match(pid, cmd) and environ_of(pid).get("WINEPREFIX") == prefix:
            return pid
    return None


def run_ns(path):
    """Time on a CPU in nanoseconds, from the scheduler's own account; utime and stime are
    sampled at the clock tick, too coarse for a thread that wakes briefly a few times a second."""
    return int(open(path + "/schedstat").read().split()[0])


def cpu_ns(pid):
    return sum(thread_ns(pid).values())


def thread_ns(pid):
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            out[tid] = run_ns("/proc/%d/task/%s" % (pid, tid))
        except OSError:
            continue
    return out


def switches(pid):
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            status = open("/proc/%d/task/%s/status" % (pid, tid)).read()
        except OSError:
            continue
        n = 0
        for line in status.splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                n += int(line.split()[1])
        out[tid] = n
    return out


def measure(pid, server, args, label):
    hz = 1e9
    c0, s0, w0, k0, t0 = cpu_ns(pid), cpu_ns(server) if server else 0, switches(pid), thread_ns(pid), time.time()
    time.sleep(args.seconds)
    c1, s1, w1, k1, t1 = cpu_ns(pid), cpu_ns(server) if server else 0, switches(pid), thread_ns(pid), time.time()
    span = t1 - t0
    per_thread = sorted(((w1[t] - w0.get(t, 0)) / span, t) for t in w1)
    per_thread.reverse()
    print("idle %.1f s, %s%s: program %.2f%% of a core, wineserver %.2f%% of a core, %.0f wakes/s in all" % (
        span, label, " (Windows timer tick)" if args.tick else "", 100.0 * (c1 - c0) / hz / span,
        100.0 * (s1 - s0) / hz / span, sum(r for r, _ in per_thread)))
    print("  busiest threads (wakes/s, % of a core): " + ", ".join(
        "%s %.0f %.2f%%" % ("main" if int(t) == pid else t, r, 100.0 * (k1.get(t, 0) - k0.get(t, 0)) / hz / span)
        for r, t in per_thread[:8]))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--seconds", type=float, default=30)
    ap.add_argument("--tick", action="store_true", help="with Windows' timer tick (the preloads)")
    args = ap.parse_args()
    args.bin, args.work = os.path.abspath(args.bin), os.path.abspath(args.work)
    isolate_network()
    base = harness.make_base_prefix(os.path.join(args.work, "base-prefix"))
    tick = harness.tick_preloads(args.work) if args.tick else None
    w = harness.Wine(args.bin, base, name="idle", tick=tick)
    pulse = test_device.pulse_for(w)
    try:
        test_device.pactl(pulse, "set-default-source", "tovik_mic.monitor")
        w.start(PROGRAM)
        test_device.dismiss_port_boxes(w)
        pid = harness.wait_for(lambda: find(w.prefix, lambda p, cmd: PROGRAM in cmd), 30)
        server = find(w.prefix, lambda p, cmd: "wineserver" in cmd)
        if not pid:
            print("the program's process was not found")
            return 1
        time.sleep(8)  # past the start-up work and the notifier's first notice
        print("source outputs held: %d" % len([l for l in test_device.pactl(
            pulse, "list", "short", "source-outputs").splitlines() if l.strip()]))
        measure(pid, server, args, "window shown")
        # Hidden to the tray (the title row's Hide button); the strip stops within a second.
        w.wintool("command", harness.TITLE, "1000")
        time.sleep(2)
        measure(pid, server, args, "window hidden")
        return 0
    finally:
        pulse.stop()
        w.close()


if __name__ == "__main__":
    sys.exit(main())
