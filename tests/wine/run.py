#!/usr/bin/env python3
"""Runs the Wine integration tests (tests/wine/test_*.py) and, optionally, the Windows
unit-test executable under Wine. Prints one line per test, then the slowest tests, and
writes the counts to --counts as "passed failed".

With --jobs N (TOVIK_WINE_JOBS) above 1 the tests run N at a time, each in a process and
a network namespace of its own (its prefix, display and PulseAudio were its own already):
the program and the stand-in listen on fixed ports. The longest start first, by the
times of the last run in --work (or the committed test_seconds.txt), so the run does not
end waiting on one long test; the tests in ALONE run while nothing else of this run does.
"""
import argparse
import importlib.util
import inspect
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


# Sessions at once when neither --jobs nor TOVIK_WINE_JOBS says: what the whole stage
# was run with, repeatedly and without a failure of its own, on a two-core machine that
# was building beside it (about 13 minutes against 27 one at a time).
DEFAULT_JOBS = 3

# Tests (a file's name: all of its tests) that run while no other test of this run does,
# and why.
ALONE = {
    # Each test starts with one look or one command at the history window as soon as the
    # main window reads "Ready", without a wait. Beside two other sessions on a loaded
    # two-core machine, two of its tests failed there in four runs (the look found no
    # window; the History command showed none within 20 s); never when run alone.
    "test_history",
}

UNIT = "unit_tests.exe"  # the GoogleTest executable's job among the tests
SECONDS_FILE = "test_seconds.txt"  # "seconds name" per line: the order of a run in parallel


def alone(name):
    return name in ALONE or name.split(".")[0] in ALONE


def load_tests(folder, pattern):
    tests = []
    for name in sorted(os.listdir(folder)):
        if not (name.startswith("test_") and name.endswith(".py")):
            continue
        found = importlib.util.spec_from_file_location(name[:-3], os.path.join(folder, name))
        mod = importlib.util.module_from_spec(found)
        found.loader.exec_module(mod)
        for fname, fn in inspect.getmembers(mod, inspect.isfunction):
            if fname.startswith("test_") and fn.__module__ == mod.__name__:
                full = "%s.%s" % (name[:-3], fname)
                if not pattern or re.search(pattern, full):
                    tests.append((full, fn, inspect.getsourcelines(fn)[1]))
    tests.sort(key=lambda t: (t[0].split(".")[0], t[2]))
    return [(n, f) for n, f, _ in tests]


def run_unit_exe(exe, base, out_dir):
    """The GoogleTest executable, in a prefix of its own."""
    w = harness.Wine(os.path.dirname(exe), base, name="unit")
    try:
        r = w.run(os.path.basename(exe), "--gtest_color=no", timeout=900)
        text = r.stdout.decode("utf-8", errors="replace") + r.stderr.decode("utf-8", errors="replace")
        with open(os.path.join(out_dir, "unit_tests_wine.log"), "w") as f:
            f.write(text)
        passed = re.search(r"\[  PASSED  \] (\d+) test", text)
        failed = re.search(r"\[  FAILED  \] (\d+) test", text)
        p = int(passed.group(1)) if passed else 0
        fl = int(failed.group(1)) if failed else 0
        if r.returncode != 0 and fl == 0:
            fl = 1  # a crash or an abort before the summary
        for line in text.splitlines():
            if line.startswith("[  FAILED  ]") and "listed below" not in line:
                print("FAIL wine-unit " + line[13:].strip())
        print("wine unit tests: %d passed, %d failed" % (p, fl))
        return p, fl
    finally:
        w.close()


def isolate_network():
    """Re-runs this script in a network namespace of its own (scripts/isolated.sh)."""
    if os.environ.get("TOVIK_NET_ISOLATED") or os.environ.get("TOVIK_SHARED_NET"):
        return
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "isolated.sh")
    bash = shutil.which("bash")
    if bash and os.path.exists(script):
        sys.stdout.flush()
        os.execv(bash, [bash, script, sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


def run_test(name, fn, args, base):
    """One test in this process: prints its line, returns (passed, failed, seconds)."""
    start = time.time()
    w = None
    try:
        params = inspect.signature(fn).parameters
        if "w" in params:
            w = harness.Wine(args.bin, base, name=name.split(".")[-1][5:30])
            fn(w)
        else:
            fn(args.bin, base)
        seconds = time.time() - start
        print("PASS %s (%.1f s)" % (name, seconds))
        result = (1, 0, seconds)
    except Exception as e:  # every failure, the harness's own included, fails the test
        seconds = time.time() - start
        print("FAIL %s (%.1f s): %s" % (name, seconds, e))
        traceback.print_exc(limit=3, file=sys.stdout)
        result = (0, 1, seconds)
    finally:
        if w:
            w.close(keep=args.keep)
    sys.stdout.flush()
    return result


def run_job(name, tests, args, base):
    """A test or the unit executable, in this process: (passed, failed, seconds)."""
    if name == UNIT:
        start = time.time()
        p, f = run_unit_exe(args.unit, base, os.environ["TOVIK_TEST_OUT"])
        return p, f, time.time() - start
    return run_test(name, tests[name], args, base)


def read_seconds(path):
    seconds = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    seconds[parts[1]] = float(parts[0])
    except (OSError, ValueError):
        pass
    return seconds


def longest_first(names, work):
    """The committed times, overridden by this machine's last run; a test without a time
    (a new one) goes first, as it may be long. The ALONE tests lead, while the pool is empty."""
    known = read_seconds(os.path.join(os.path.dirname(os.path.abspath(__file__)), SECONDS_FILE))
    known.update(read_seconds(os.path.join(work, SECONDS_FILE)))
    return sorted(names, key=lambda n: (not alone(n), -known.get(n, float("inf"))))


def save_seconds(work, seconds):
    path = os.path.join(work, SECONDS_FILE)
    known = read_seconds(path)
    known.update(seconds)
    with open(path + ".new", "w") as f:
        for name in sorted(known):
            f.write("%.1f %s\n" % (known[name], name))
    os.replace(path + ".new", path)


def run_parallel(names, jobs, args):
    """Each job in a child of this script (--one) with a namespace of its own; their output
    is printed whole as each ends, so lines of two tests never mix. Returns
    (passed, failed, {name: seconds})."""
    env = dict(os.environ)
    env.pop("TOVIK_NET_ISOLATED", None)  # so that each child makes its own namespace
    folder = tempfile.mkdtemp(prefix="jobs-", dir=args.work)
    pending = list(names)
    running = {}
    passed = failed = 0
    seconds = {}
    try:
        while pending or running:
            while pending and len(running) < jobs and not any(alone(n) for n, _, _ in running.values()):
                if alone(pending[0]) and running:
                    break
                name = pending.pop(0)
                out_path = os.path.join(folder, name + ".out")
                result = os.path.join(folder, name + ".json")
                argv = [sys.executable, os.path.abspath(__file__), "--bin", args.bin, "--work", args.work,
                        "--one", name, "--result", result]
                if name == UNIT:
                    argv += ["--unit", args.unit]
                if args.keep:
                    argv.append("--keep")
                # Output through a file, not a pipe: Wine's background processes inherit it.
                with open(out_path, "wb") as out:
                    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                            stderr=subprocess.STDOUT)
                running[proc] = (name, out_path, result)
            time.sleep(0.2)
            for proc in [p for p in running if p.poll() is not None]:
                name, out_path, result = running.pop(proc)
                with open(out_path, encoding="utf-8", errors="replace") as f:
                    sys.stdout.write(f.read())
                try:
                    with open(result) as f:
                        r = json.load(f)
                except (OSError, ValueError):
                    print("FAIL %s: its process ended (exit %s) without a result" % (name, proc.returncode))
                    failed += 1
                else:
                    passed += r["passed"]
                    failed += r["failed"]
                    seconds[name] = r["seconds"]
                sys.stdout.flush()
    finally:
        for proc in running:
            proc.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return passed, failed, seconds


def print_slowest(seconds, count=10):
    """The longest tests of this run, where the next slowdown shows first."""
    if not seconds:
        return
    print("wine slowest tests:")
    for name in sorted(seconds, key=lambda n: -seconds[n])[:count]:
        print("wine %7.1f s  %s" % (seconds[name], name))


def main():
    isolate_network()
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True, help="folder with the Windows programs")
    ap.add_argument("--work", required=True, help="folder for the base prefix and test output")
    ap.add_argument("--unit", help="also run this GoogleTest .exe under Wine")
    ap.add_argument("-k", dest="pattern", help="only tests whose name matches")
    ap.add_argument("--counts", help="write 'passed failed' here")
    ap.add_argument("--keep", action="store_true", help="keep each test's prefix")
    ap.add_argument("-j", "--jobs", type=int, default=int(os.environ.get("TOVIK_WINE_JOBS", DEFAULT_JOBS)),
                    help="tests at once, each in a session of its own (default TOVIK_WINE_JOBS or %d)" % DEFAULT_JOBS)
    ap.add_argument("--one", help=argparse.SUPPRESS)     # a child of a parallel run: this job only
    ap.add_argument("--result", help=argparse.SUPPRESS)  # where that child writes its counts
    args = ap.parse_args()

    args.work = os.path.abspath(args.work)
    args.bin = os.path.abspath(args.bin)
    if args.unit:
        args.unit = os.path.abspath(args.unit)
    os.makedirs(args.work, exist_ok=True)
    out_dir = os.path.join(args.work, "out")
    os.makedirs(out_dir, exist_ok=True)
    os.environ["TOVIK_TEST_OUT"] = out_dir
    here = os.path.dirname(os.path.abspath(__file__))

    if args.one:
        # The parent made the base prefix; this returns it as it stands.
        base = harness.make_base_prefix(os.path.join(args.work, "base-prefix"))
        if not os.environ.get("TOVIK_NET_ISOLATED"):
            print("FAIL %s: no network namespace of its own, beside other tests on fixed ports" % args.one)
            p, f, sec = 0, 1, 0.0
        else:
            tests = dict(load_tests(here, None)) if args.one != UNIT else {}
            p, f, sec = run_job(args.one, tests, args, base)
        with open(args.result, "w") as out:
            json.dump({"passed": p, "failed": f, "seconds": sec}, out)
        return 0

    t0 = time.time()
    try:
        base = harness.make_base_prefix(os.path.join(args.work, "base-prefix"))
    except harness.HarnessError as e:
        print("FAIL wine setup: %s" % e)
        if args.counts:
            open(args.counts, "w").write("0 1\n")
        return 1
    print("wine base prefix ready in %.1f s" % (time.time() - t0))

    tests = dict(load_tests(here, args.pattern))
    names = ([UNIT] if args.unit else []) + list(tests)
    jobs = max(1, args.jobs)
    if jobs > 1 and not os.environ.get("TOVIK_NET_ISOLATED"):
        print("wine tests one at a time: no network namespace per session here (that takes root, "
              "unshare and ip, and no TOVIK_SHARED_NET)")
        jobs = 1

    t0 = time.time()
    if jobs > 1:
        try:
            # Built once here, before sessions that need them start at the same time.
            harness.tick_preloads(args.work)
        except Exception as e:  # the tests that use them fail with their own message
            print("wine timer-tick preloads did not build: %s" % e)
        passed, failed, seconds = run_parallel(longest_first(names, args.work), jobs, args)
    else:
        passed = failed = 0
        seconds = {}
        for name in names:
            p, f, seconds[name] = run_job(name, tests, args, base)
            passed += p
            failed += f
    save_seconds(args.work, seconds)
    print_slowest(seconds)
    print("wine tests: %.0f s of tests in %.0f s, %d at a time" % (sum(seconds.values()), time.time() - t0, jobs))
    print("wine tests in all: %d passed, %d failed" % (passed, failed))
    if args.counts:
        open(args.counts, "w").write("%d %d\n" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
