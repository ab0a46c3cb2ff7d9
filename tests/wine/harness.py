"""Runs the Windows build under Wine for the integration tests.

Each test gets its own Xvfb display, its own WINEPREFIX (a copy of one base prefix made
once per run), and its own HOME, because Wine links the Windows user folders to $HOME.
Only the processes started here are stopped, by their id (and the prefix's own
wineserver, which exists only for this test).
"""
import itertools
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

TITLE = "Tovik Skype Recorder"


class HarnessError(Exception):
    pass


def stop_process(proc):
    """Ends a process this harness started: politely first."""
    if proc and proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def _env_base():
    env = dict(os.environ)
    env["WINEDEBUG"] = env.get("TOVIK_WINEDEBUG", "-all")
    # No Mono or Gecko install prompts.
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    env.pop("WINEARCH", None)
    # The program's update check goes to a closed local port, never out of the machine;
    # the update tests point it at their own site.
    env["TOVIK_SITE_ROOT"] = "http://127.0.0.1:9/"
    env.pop("TOVIK_UPDATE_WAIT_MS", None)
    return env


class Display:
    """An Xvfb server on a free display number."""

    def __init__(self, size="1024x768x24"):
        r, w = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.time() + 15
        while time.time() < deadline:
            ready, _, _ = select.select([r], [], [], 0.5)
            if ready:
                chunk = os.read(r, 64)
                if not chunk:
                    break
                number += chunk
                if number.endswith(b"\n"):
                    break
            if self.proc.poll() is not None:
                break
        os.close(r)
        if not number.strip():
            self.stop()
            raise HarnessError("Xvfb did not start (is the xvfb package installed?)")
        self.name = ":" + number.decode().strip()

    def stop(self):
        stop_process(self.proc)
        self.proc = None


def make_base_prefix(path, timeout=180):
    """Creates the prefix that every test copies, once per run."""
    if os.path.exists(os.path.join(path, ".ready")):
        return path
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    home = tempfile.mkdtemp(prefix="tovik-basehome-")
    env = _env_base()
    env.update(WINEPREFIX=path, HOME=home, DISPLAY="")
    try:
        subprocess.run(["wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=False)
        subprocess.run(["wineserver", "-w"], env=env, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        subprocess.run(["wineserver", "-k"], env=env, check=False)
        raise HarnessError("wineboot did not finish within %d s" % timeout)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    if not os.path.exists(os.path.join(path, "system.reg")):
        raise HarnessError("wineboot made no prefix (is wine installed?)")
    open(os.path.join(path, ".ready"), "w").close()
    return path


def tick_preloads(work):
    """The two preload libraries that give Wine Windows' default 1/64 s timer tick, built
    once into `work`."""
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    out = subprocess.run(["bash", os.path.join(top, "scripts", "tick-preloads.sh"), os.path.join(work, "tick")],
                         check=True, capture_output=True, text=True, timeout=120).stdout.strip().splitlines()[-1]
    return os.path.join(out, "server_tick.so"), os.path.join(out, "client_tick.so")


class Wine:
    def __init__(self, bin_dir, base_prefix, name="test", tick=None):
        """`tick`: the (server, client) preloads of tick_preloads(): this prefix's waits and
        sleeps then end on Windows' default timer tick."""
        self.bin_dir = bin_dir
        self.root = tempfile.mkdtemp(prefix="tovik-wine-%s-" % name)
        self.prefix = os.path.join(self.root, "prefix")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        subprocess.run(["cp", "-a", base_prefix, self.prefix], check=True)
        self.user = self._relink_user_folders()
        self.display = Display()
        self.env = _env_base()
        self.env.update(WINEPREFIX=self.prefix, HOME=self.home, DISPLAY=self.display.name)
        self.procs = []
        self.server = None
        if tick:
            # The prefix's server is started here, before any Wine command, with the clock
            # preload; the programs get the sleep preload.
            env = dict(self.env, LD_PRELOAD=tick[0])
            self.server = subprocess.Popen(["wineserver", "-f", "-p"], env=env, cwd=self.root,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.env["LD_PRELOAD"] = tick[1]
            # Ready once it listens: its socket is in its working folder, named after the prefix.
            st = os.stat(self.prefix)
            folder = "server-%x-%x" % (st.st_dev, st.st_ino)
            cwd = "/proc/%d/cwd" % self.server.pid

            def listening():
                try:
                    return os.path.basename(os.readlink(cwd)) == folder and os.path.exists(os.path.join(cwd, "socket"))
                except OSError:
                    return False
            wait_for(lambda: listening() or self.server.poll() is not None, 30)
            if self.server.poll() is not None or not listening():
                self.close()
                raise HarnessError("the wineserver with the tick preload did not start")

    def _relink_user_folders(self):
        users = os.path.join(self.prefix, "drive_c", "users")
        user = None
        for name in os.listdir(users):
            d = os.path.join(users, name)
            if name == "Public" or not os.path.isdir(d):
                continue
            user = name
            for entry in os.listdir(d):
                p = os.path.join(d, entry)
                if os.path.islink(p):
                    os.unlink(p)
                    os.symlink(self.home, p)
        return user

    # Paths as Linux sees them.
    def appdata(self):
        return os.path.join(self.prefix, "drive_c", "users", self.user, "AppData", "Roaming")

    def documents(self):
        return self.home

    def exe(self, name):
        # A Windows path (an installed copy, say) is used as it stands.
        if re.match(r"^[A-Za-z]:\\", name):
            return name
        return os.path.join(self.bin_dir, name)

    def start(self, exe, *args, log=None):
        out = open(log, "wb") if log else subprocess.DEVNULL
        p = subprocess.Popen(["wine", self.exe(exe)] + list(args), env=self.env,
                             stdout=out, stderr=subprocess.STDOUT if log else subprocess.DEVNULL,
                             cwd=self.root)
        self.procs.append(p)
        return p

    def run(self, exe, *args, timeout=60):
        return self._run(["wine", self.exe(exe)] + list(args), timeout)

    def _run(self, argv, timeout, env=None):
        # Output goes through files, not pipes: Wine's own background processes (the
        # wineserver, services) inherit the handles and would keep a pipe open for ever.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            p = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=err, cwd=self.root)
            try:
                rc = p.wait(timeout)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
                raise HarnessError("%s did not finish within %d s" % (" ".join(argv[1:3]), timeout))
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(argv, rc, out.read(), err.read())

    def wintool(self, *args, timeout=60):
        """wintool's answer. A run that Wine did not carry to the tool's end (it failed to
        start it: seen once at the start of a run, with three prefixes coming up) is tried
        again and said, instead of reading as the tool's "no such window"."""
        for attempt in range(3):
            done = os.path.join(self.root, "wintool-%d.done" % next(_wintool_runs))
            env = dict(self.env, WINTOOL_DONE=winpath(done))
            r = self._run(["wine", self.exe("wintool.exe")] + list(args), timeout, env)
            if os.path.exists(done):
                os.remove(done)
                return r
            print("  wintool %s did not run to its end%s" % (args[0] if args else "", wine_said(r)))
        raise HarnessError("wintool %s did not run%s" % (" ".join(args), wine_said(r)))

    def probe(self, *args):
        """A wintool query made inside a wait: its output, or None when this run of it
        failed (a window between two states, a Wine process that did not come up). The
        wait asks again rather than ending the test on one failed look."""
        try:
            r = self.wintool(*args)
        except HarnessError:
            return None
        if r.returncode != 0:
            self.last_probe_error = "wintool %s: exit %d %s" % (
                " ".join(args), r.returncode, r.stderr.decode(errors="replace").strip())
            return None
        return r.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n").strip()

    def wait_probe(self, expected, *args, timeout=30):
        """Waits until a wintool query prints `expected`; raises with what it printed last."""
        seen = []
        def check():
            seen[:] = [self.probe(*args)]
            return seen[0] == expected
        if not wait_for(check, timeout):
            raise HarnessError("wintool %s printed %r, not %r, for %d s (%s)" % (
                " ".join(args), seen[0] if seen else None, expected, timeout,
                getattr(self, "last_probe_error", "")))

    def wait_window(self, title=TITLE, timeout_ms=30000):
        r = self.wintool("wait", title, str(timeout_ms), timeout=timeout_ms / 1000 + 30)
        if r.returncode != 0:
            raise HarnessError("no window titled %r within %d ms%s" % (title, timeout_ms, wine_said(r)))

    def wait_painted(self, title=TITLE, timeout_ms=30000):
        """Until the window (or "#menu", the open popup menu) has handled what was sent to
        it and has nothing left to paint: before a screenshot or a look at its pixels."""
        r = self.wintool("painted", title, str(timeout_ms), timeout=timeout_ms / 1000 + 30)
        if r.returncode != 0:
            raise HarnessError("%r not painted within %d ms%s" % (title, timeout_ms, wine_said(r)))

    def wait_text(self, control, text, title=TITLE, timeout_ms=30000):
        r = self.wintool("wait-text", title, str(control), text, str(timeout_ms), timeout=timeout_ms / 1000 + 30)
        if r.returncode != 0:
            raise HarnessError("control %d of %r shows %r, not %r" % (
                control, title, r.stdout.decode(errors="replace").strip(), text))

    def text(self, control, title=TITLE):
        return self.wintool("text", title, str(control)).stdout.decode("utf-8", errors="replace").strip()

    def reg_query(self, key):
        """Returns {value name: (type, data text)} of one registry key, or None when it is missing."""
        for attempt in range(3):
            r = self._run(["wine", "reg", "query", key], 60)
            if r.returncode == 0 or b"Unable to find" in r.stdout + r.stderr:
                break
            # reg itself did not run (Wine failed to start it): asked again, and said if it persists.
            print("  wine reg query failed%s" % wine_said(r))
        else:
            raise HarnessError("wine reg query %s failed%s" % (key, wine_said(r)))
        if r.returncode != 0:
            return None
        values = {}
        for line in r.stdout.decode("utf-8", errors="replace").splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def reg(self, *args):
        return self._run(["wine", "reg"] + list(args), 60)

    def screenshot(self, path):
        # xwd's read of the screen fails with BadMatch when a window (the notifier sliding
        # in) changes under it; the next read is taken once that has passed.
        for attempt in range(20):
            xwd = subprocess.run(["xwd", "-root", "-silent", "-display", self.display.name],
                                 capture_output=True, timeout=30)
            if xwd.returncode == 0:
                break
            time.sleep(0.25)
        else:
            raise HarnessError("xwd failed: %s" % xwd.stderr.decode(errors="replace"))
        subprocess.run(["convert", "xwd:-", path], input=xwd.stdout, check=True, timeout=60)
        return path

    def exit_program(self, proc, timeout=30):
        """The tray menu's Exit command, then the process's end."""
        if self.wintool("command", TITLE, "32772").returncode != 0:
            raise HarnessError("could not reach the main window to exit")
        self.wait_exit(proc, timeout)

    def wait_exit(self, proc, timeout=30):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("process did not end within %d s" % timeout)

    def close(self, keep=False):
        for p in self.procs:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        # The prefix's own wineserver ends the Windows processes of this test only.
        subprocess.run(["wineserver", "-k"], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        for p in self.procs:
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        if self.server:
            stop_process(self.server)
        self.display.stop()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


def wine_said(r):
    """The end of what a failed Wine command printed (exit code, stdout, stderr), so a
    failure that came at once (Wine not starting the program) says why."""
    out = (r.stdout or b"").decode("utf-8", "replace")[-300:].strip()
    err = (r.stderr or b"").decode("utf-8", "replace")[-600:].strip()
    return " (exit %s; stdout %r; stderr %r)" % (r.returncode, out, err)


def wait_for(predicate, timeout, step=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        v = predicate()
        if v:
            return v
        time.sleep(step)
    return predicate()


def stays(predicate, seconds, step=0.1):
    """True when `predicate` holds at every look for `seconds`: how a test says that nothing
    happens. It watches the whole stretch and fails at the first change, where a sleep and one
    look afterwards would miss a change that came and went, or one that came late."""
    deadline = time.time() + seconds
    while True:
        if not predicate():
            return False
        if time.time() >= deadline:
            return True
        time.sleep(step)


_wintool_runs = itertools.count()


def winpath(path):
    """A Linux path as Wine's Z: drive shows it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def skype_stand_in(w):
    """The stand-in under the desktop client's file name, as the program attaches only to
    a window of a process that runs Skype's executable. Copied once per test: a copy over
    a running one would change its image under it."""
    path = os.path.join(w.root, "skype-client", "Skype.exe")
    if not os.path.exists(path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(w.exe("skype-sim.exe"), path)
    return path


class Sim:
    """The Skype stand-in playing one scenario in a test's prefix."""

    def __init__(self, w, scenario, name="sim", exe=None):
        self.w = w
        exe = exe or skype_stand_in(w)
        self.scenario_path = os.path.join(w.root, name + ".txt")
        self.log_path = os.path.join(w.root, name + ".log")
        with open(self.scenario_path, "w", encoding="utf-8") as f:
            f.write(scenario)
        self.proc = w.start(exe, winpath(self.scenario_path), winpath(self.log_path),
                            log=os.path.join(w.root, name + ".out"))

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_ready(self, timeout=60):
        if not wait_for(lambda: "READY" in self.log(), timeout):
            raise HarnessError("the stand-in did not start:\n" + self.log())

    def finish(self, timeout=120):
        """Waits for the scenario's end; raises with the log unless every expectation held."""
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the stand-in's scenario did not end within %d s:\n%s" % (timeout, self.log()[-4000:]))
        if rc != 0:
            fails = [l for l in self.log().splitlines() if " FAIL " in l or " ERROR " in l]
            raise HarnessError("stand-in exit %d:\n%s\n--- log tail ---\n%s" % (
                rc, "\n".join(fails), self.log()[-3000:]))
        return self.log()

    def commands(self):
        """The commands the stand-in received, in order, without their time stamps."""
        out = []
        for line in self.log().splitlines():
            parts = line.split(" ", 2)
            if len(parts) == 3 and parts[1] == "CMD":
                out.append(parts[2])
        return out


_realtime = None


def realtime_prefix():
    """chrt's arguments for a round-robin real-time priority, or none where the machine
    refuses one (the test then runs as before)."""
    global _realtime
    if _realtime is None:
        argv = ["chrt", "-r", "10"]
        ok = shutil.which("chrt") and subprocess.run(argv + ["true"], capture_output=True, timeout=10).returncode == 0
        _realtime = argv if ok else []
    return list(_realtime)


class Pulse:
    """A private PulseAudio server with a null sink, for Wine's audio endpoints."""

    def __init__(self, runtime_dir):
        self.runtime_dir = runtime_dir
        os.makedirs(runtime_dir, exist_ok=True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime_dir, HOME=runtime_dir, PULSE_RUNTIME_PATH=os.path.join(runtime_dir, "pulse"))
        self.env = env
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
             "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=tovik_null",
             "--load=module-null-sink sink_name=tovik_mic", "--log-target=stderr"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        sock = os.path.join(runtime_dir, "pulse", "native")
        if not wait_for(lambda: os.path.exists(sock) or self.proc.poll() is not None, 15):
            self.stop()
            raise HarnessError("PulseAudio did not start")
        if self.proc.poll() is not None:
            raise HarnessError("PulseAudio ended at start (exit %s)" % self.proc.returncode)

    def play(self, device, wav, latency_ms=None):
        """paplay of `wav` into the sink `device`, at a real-time priority where the machine
        allows one. The player keeps only what latency_ms asks queued; at normal priority,
        beside three Wine sessions on two cores, it can fall behind by more than that, and the
        null sink then renders silence into the tone: a dropout and a phase jump in the
        recording that the fixture made, not the program."""
        argv = realtime_prefix() + ["paplay", "--device=" + device]
        if latency_ms:
            argv.append("--latency-msec=%d" % latency_ms)
        return subprocess.Popen(argv + [wav], env=self.env)

    def apply(self, env):
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env["PULSE_RUNTIME_PATH"] = self.env["PULSE_RUNTIME_PATH"]

    def stop(self):
        stop_process(self.proc)
        self.proc = None


def watch_finish_to_record(sim, record_count, timeout=60):
    """Seconds from the stand-in sending FINISHED to record_count() turning non-zero."""
    def finished_sent():
        return any(" SEND " in l and "STATUS FINISHED" in l for l in sim.log().splitlines())
    if not wait_for(finished_sent, timeout, 0.01):
        raise HarnessError("the stand-in never sent FINISHED")
    t0 = time.time()
    if not wait_for(lambda: record_count() > 0, timeout, 0.01):
        raise HarnessError("no history record after FINISHED")
    return time.time() - t0
