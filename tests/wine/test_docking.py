"""Finding Skype's process and window, and docking to it, against the stand-in with a face.

The program itself (TovikSkypeRecorder.exe) is attached to the stand-in over Skype's
window messages, so Skype's window-state notices reach it as they would from Skype.
dockhost.exe, a bare window with the main window's title and the controls docking hides,
drives the same docking controller for the cases that need no Skype connection (it has
none, so those tests post WM_SKYPE_WINDOW (0x60D) to it as the Skype client would).
Screenshots of the docked strip go to the output folder for a person to look at.
"""
import os
import re
import shutil
import time

from harness import TITLE, HarnessError, Sim, stays, wait_for, winpath

PROGRAM = "TovikSkypeRecorder.exe"
STATUS = 1009
CONFIG = r"HKCU\Software\Velmora\config"
SHAPE = 1099
NORMAL = "300,300,662,511"  # dockhost's own place and size


def out(name):
    return os.path.join(os.environ.get("TOVIK_TEST_OUT", "."), name)


def skype_copy(w):
    """The stand-in under the desktop client's file name."""
    path = os.path.join(w.root, "Skype.exe")
    shutil.copy(w.exe("skype-sim.exe"), path)
    return path


def window_lines(sim):
    return [l for l in sim.log().splitlines() if " WINDOW " in l]


def wait_window_step(sim, count, timeout=60):
    """The tick of the stand-in's count-th window step, once it has happened."""
    if not wait_for(lambda: len(window_lines(sim)) >= count, timeout, 0.05):
        raise HarnessError("the stand-in's window step %d never came:\n%s" % (count, sim.log()[-2000:]))
    return int(re.search(r"tick (\d+)", window_lines(sim)[count - 1]).group(1))


def start_host(w):
    proc = w.start("dockhost.exe")
    w.wait_window(TITLE)
    return proc


def watch_rect(w, title, rect, name, timeout_ms=20000):
    """wintool waiting, in the background, for a window to take a rectangle; returned once
    it has looked (so a change made after is one it sees happen)."""
    log = os.path.join(w.root, name + ".out")
    proc = w.start("wintool.exe", "wait-rect", title, rect, str(timeout_ms), log=log)

    def looking():
        return proc.poll() is not None or "watching" in open(log, errors="replace").read()
    if not wait_for(looking, 30, 0.05):
        raise HarnessError("the watch for %s never started" % name)
    return proc, log


def step_file(w, n):
    return os.path.join(w.root, "step-%d" % n)


def wait_step(w, n):
    """A scenario line: the stand-in takes its next window step once the test says go(n)."""
    return "wait-file %s 120000" % winpath(step_file(w, n))


def go(w, n):
    open(step_file(w, n), "w").close()


def matched_tick(w, watcher, timeout=40):
    proc, log = watcher
    rc = w.wait_exit(proc, timeout)
    text = open(log, errors="replace").read()
    if rc != 0:
        raise HarnessError("rectangle not reached; last seen %s" % text.strip())
    return int(re.search(r"tick (\d+)", text).group(1))


def rect(w, title):
    return w.wintool("rect", title).stdout.decode().strip()


def history_topmost(w):
    r = w.wintool("state", "History")
    return r.returncode == 0 and int(r.stdout.decode().split()[1], 16) & 0x8 != 0  # WS_EX_TOPMOST


def sticksky(w):
    return w.reg_query(CONFIG)["sticksky"][1]


def test_skype_root_is_found_among_its_children(w):
    sim = Sim(w, "children 2\nwindow show 100 100 900 700\nsleep 60000\n", exe=skype_copy(w))
    sim.wait_ready()
    wait_window_step(sim, 1)
    children = re.findall(r" CHILD (\d+)", sim.log())
    assert len(children) == 2, sim.log()
    out = w.run("dockhost.exe", "processes").stdout.decode(errors="replace").splitlines()
    procs = {}
    for line in out:
        parts = line.split(" ", 3)
        if len(parts) >= 3 and parts[0].isdigit():
            procs[int(parts[0])] = (int(parts[1]), parts[2])
    skypes = {pid: parent for pid, (parent, name) in procs.items() if name.lower() == "skype.exe"}
    assert len(skypes) == 3, out
    root = int(next(l for l in out if l.startswith("root ")).split()[1])
    assert root in skypes and root not in map(int, children), out
    for child in map(int, children):
        assert skypes[child] == root, out  # the parent read from the process itself
    assert "exe -" in out, out  # no store edition runs


def test_docked_strip_follows_skypes_window(w):
    host = start_host(w)
    sim = Sim(w, "\n".join([
        "children 2",
        "window show 100 100 900 700",
        wait_step(w, 2),
        "window move 200 150 1000 700",
        wait_step(w, 3),
        "window move 200 150 900 740",   # resized to 45 pixels above the work area's bottom
        wait_step(w, 4),
        "window move 200 150 500 650",   # too narrow: the strip stays
        wait_step(w, 5),
        "window minimize",
        wait_step(w, 6),
        "window restore",
        wait_step(w, 7),
        "window close",
        "sleep 60000",
    ]) + "\n", exe=skype_copy(w))
    sim.wait_ready()
    wait_window_step(sim, 1)
    assert w.wintool("command", TITLE, "1078").returncode == 0
    assert w.wintool("wait-rect", TITLE, "106,692,894,737", "5000").returncode == 0, rect(w, TITLE)
    assert w.text(SHAPE) == "docked 788"
    assert sticksky(w) == "01"

    latencies = []
    watcher = watch_rect(w, TITLE, "206,692,994,737", "move")
    go(w, 2)
    latencies.append(matched_tick(w, watcher) - wait_window_step(sim, 2))

    watcher = watch_rect(w, "Skype", "200,150,900,723", "room")  # 768 - 45 on a 1024x768 screen
    go(w, 3)
    tick = matched_tick(w, watcher)
    assert w.wintool("wait-rect", TITLE, "206,715,894,760", "5000").returncode == 0, rect(w, TITLE)
    latencies.append(tick - wait_window_step(sim, 3))
    assert w.text(SHAPE) == "docked 688"

    go(w, 4)
    wait_window_step(sim, 4)
    w.wintool("wait-rect", "Skype", "200,150,500,650", "5000")
    # The strip stays through a few of the tracker's ticks.
    assert stays(lambda: rect(w, TITLE) == "206,715,894,760", 1), rect(w, TITLE)

    go(w, 5)
    wait_window_step(sim, 5)
    w.wintool("post", TITLE, "0x60D", "20", "0")
    assert wait_for(lambda: w.wintool("visible", TITLE).stdout.strip() == b"0", 5), "still shown"
    go(w, 6)
    wait_window_step(sim, 6)
    w.wintool("post", TITLE, "0x60D", "21", "0")
    w.wait_window(TITLE, 5000)

    watcher = watch_rect(w, TITLE, NORMAL, "close")
    go(w, 7)
    latencies.append(matched_tick(w, watcher) - wait_window_step(sim, 7))
    assert w.text(SHAPE) == "normal"
    assert w.text(1009) == "Ready for recording ..."  # controls shown again
    assert sticksky(w) == "01"
    print("strip latencies after Skype's window changed (ms):", latencies)
    assert all(0 <= ms < 1000 for ms in latencies), latencies
    w.wintool("close", TITLE)
    w.wait_exit(host)


def test_strip_goes_and_comes_back_with_skypes_window_without_notices(w):
    """The host is no client of Skype's interface, so the stand-in sends it no window-state
    notice, as Skype editions without that interface never do: the tracker itself sees
    Skype's window minimised and restored. A strip dragged away goes back at the next tick."""
    host = start_host(w)
    sim = Sim(w, "\n".join([
        "children 2",
        "window show 100 100 900 700",
        wait_step(w, 2),
        "window minimize",
        wait_step(w, 3),
        "window restore",
        "sleep 60000",
    ]) + "\n", exe=skype_copy(w))
    sim.wait_ready()
    wait_window_step(sim, 1)
    assert w.wintool("command", TITLE, "1078").returncode == 0
    strip = "106,692,894,737"
    assert w.wintool("wait-rect", TITLE, strip, "5000").returncode == 0, rect(w, TITLE)
    assert w.wintool("move", TITLE, "300", "40").returncode == 0  # the user drags the strip away
    assert w.wintool("wait-rect", TITLE, strip, "5000").returncode == 0, rect(w, TITLE)

    shown = lambda: w.wintool("visible", TITLE).stdout.strip() == b"1"
    go(w, 2)
    wait_window_step(sim, 2)
    assert wait_for(lambda: not shown(), 10), "the strip stayed on the screen without Skype's window"
    go(w, 3)
    wait_window_step(sim, 3)
    assert wait_for(shown, 10), "the strip did not come back with Skype's window"
    assert w.wintool("wait-rect", TITLE, strip, "5000").returncode == 0, rect(w, TITLE)
    assert "WINDOWSTATE MINIMIZED (no client to tell)" in sim.log(), sim.log()[-2000:]
    w.wintool("close", TITLE)
    w.wait_exit(host)


def test_narrow_skype_is_widened_when_docking_starts(w):
    host = start_host(w)
    sim = Sim(w, "window show 100 100 500 700\nsleep 60000\n", exe=skype_copy(w))
    sim.wait_ready()
    wait_window_step(sim, 1)
    assert w.wintool("command", TITLE, "32778").returncode == 0
    assert w.wintool("wait-rect", "Skype", "100,100,608,700", "5000").returncode == 0, rect(w, "Skype")
    assert w.wintool("wait-rect", TITLE, "106,692,602,737", "5000").returncode == 0, rect(w, TITLE)
    w.wintool("close", TITLE)
    w.wait_exit(host)
    # Docked at exit: the strip's rectangle is not kept as the window's place.
    assert w.reg_query(CONFIG)["hispos"][1] == "", w.reg_query(CONFIG)["hispos"]


def test_docking_without_skype_is_undone_and_saved(w):
    host = start_host(w)
    assert w.wintool("command", TITLE, "1078").returncode == 0
    assert wait_for(lambda: w.reg_query(CONFIG) is not None, 10)
    # The switch is saved twice, on and back off; wait for the window to have handled it.
    w.wintool("wait-text", TITLE, str(SHAPE), "normal", "2000")
    assert sticksky(w) == "00"
    assert rect(w, TITLE) == NORMAL
    w.wintool("close", TITLE)
    w.wait_exit(host)
    assert w.reg_query(CONFIG)["hispos"][1] == NORMAL


# The main window's controls a strip has no room for, and those it keeps (with their
# places on the strip's middle piece: left, top, right, bottom from its left edge).
TOP_ROW = [1000, 1027, 1078, 1083, 1080, 1008, 1009]
ON_STRIP = {1001: (11, 7, 43, 39), 1002: (53, 7, 85, 39), 1011: (318, 5, 350, 39),
            1012: (352, 5, 384, 39), 1013: (386, 5, 418, 39), 1014: (212, 5, 314, 40)}
SKIN = "0,0,540,204"  # the normal shape's bounding box


def start_program(w):
    # Windows 10, as most users have it: the strip allows for the invisible borders there.
    w.reg("add", r"HKCU\Software\Wine", "/v", "Version", "/d", "win10", "/f")
    proc = w.start(PROGRAM)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    return proc


def controls(w, ids):
    """{id: (visible, (left, top, right, bottom) in the window)} in one look."""
    lines = w.wintool("control-rect", TITLE, *map(str, ids)).stdout.decode().splitlines()
    out = {}
    for cid, line in zip(ids, lines):
        visible, box = line.split()
        out[cid] = (visible == "1", tuple(int(v) for v in box.split(",")))
    return out


def control(w, cid):
    return controls(w, [cid])[cid]


def region(w, title=TITLE):
    return w.wintool("region", title).stdout.decode().strip()


def assert_normal_look(w):
    # The window takes its place, then its shape: on a loaded machine a look can fall between.
    assert wait_for(lambda: region(w) == SKIN, 5), region(w)
    seen = controls(w, TOP_ROW + [1011])
    for cid in TOP_ROW:
        assert seen[cid][0], "control %d hidden" % cid
    assert seen[1011] == (True, (344, 46, 526, 90)), seen[1011]


def assert_strip_look(w, width):
    """The strip's own shape, the controls it keeps on its middle piece, the rest hidden."""
    assert wait_for(lambda: region(w) == "0,0,%d,45" % width, 5), region(w)
    middle = (width - 426) // 2
    seen = controls(w, TOP_ROW + list(ON_STRIP))
    for cid in TOP_ROW:
        assert not seen[cid][0], "control %d shown on the strip" % cid
    for cid, (l, t, r, b) in ON_STRIP.items():
        assert seen[cid] == (True, (middle + l, t, middle + r, b)), (cid, seen[cid])


def test_program_docks_to_skype_follows_hides_with_it_and_returns(w):
    sim = Sim(w, "\n".join([
        "children 2",
        "window show 100 100 900 700",
        "wait-discover 60000",
        'wait-command "search friends" 30000',  # attached, through its start-up queries
        wait_step(w, 2),
        "window move 200 150 1000 700",
        wait_step(w, 3),
        "window minimize",
        wait_step(w, 4),
        "window restore",
        wait_step(w, 5),
        "window close",
        "sleep 60000",
    ]) + "\n", exe=skype_copy(w))
    sim.wait_ready()
    proc = start_program(w)
    wait_window_step(sim, 1)
    assert wait_for(lambda: "CMD search friends" in sim.log(), 60), sim.log()[-2000:]
    normal = rect(w, TITLE)

    assert w.wintool("command", TITLE, "1078").returncode == 0
    assert w.wintool("wait-rect", TITLE, "106,692,894,737", "5000").returncode == 0, rect(w, TITLE)
    assert_strip_look(w, 788)
    assert sticksky(w) == "01"
    assert history_topmost(w), "the history window is not above Skype while docked"
    w.screenshot(out("docked-strip.png"))

    latencies = []
    watcher = watch_rect(w, TITLE, "206,692,994,737", "move")
    go(w, 2)
    latencies.append(matched_tick(w, watcher) - wait_window_step(sim, 2))
    w.screenshot(out("docked-strip-moved.png"))

    go(w, 3)
    wait_window_step(sim, 3)  # minimised: the strip goes with it
    assert wait_for(lambda: w.wintool("visible", TITLE).stdout.strip() == b"0", 10), "still shown"
    go(w, 4)
    wait_window_step(sim, 4)  # restored: back in place
    assert w.wintool("wait-rect", TITLE, "206,692,994,737", "10000").returncode == 0, rect(w, TITLE)

    # Closed: Skype hides to the tray (WINDOWSTATE HIDDEN) and its window is gone; the
    # main window comes back at its normal place, shape and controls.
    watcher = watch_rect(w, TITLE, normal, "close")
    go(w, 5)
    latencies.append(matched_tick(w, watcher) - wait_window_step(sim, 5))
    assert_normal_look(w)
    assert sticksky(w) == "01", "the setting stays for when Skype's window comes back"
    # Putting the (hidden) history window back below the top-most ones is asked for (a native
    # tracker test shows it), but Wine keeps a hidden window's top-most style on HWND_NOTOPMOST.
    print("main window after Skype's window changed (ms):", latencies)
    w.screenshot(out("docked-strip-returned.png"))
    w.exit_program(proc)
    # Docking is still on at exit: the main window's rectangle is not kept as its place,
    # and the history window keeps none of its own: "hispos" stays as it was (none yet).
    assert w.reg_query(CONFIG)["hispos"][1] == "", (w.reg_query(CONFIG)["hispos"], rect(w, TITLE))


def test_program_docking_without_skype_is_undone_and_saved(w):
    proc = start_program(w)
    w.wait_painted()
    normal = rect(w, TITLE)
    # A few tracker ticks with no Skype window anywhere leave the window where it is.
    assert stays(lambda: rect(w, TITLE) == normal, 1), (rect(w, TITLE), normal)
    assert w.wintool("command", TITLE, "1078").returncode == 0
    assert wait_for(lambda: (w.reg_query(CONFIG) or {}).get("sticksky", (None, ""))[1] == "00", 10), \
        w.reg_query(CONFIG)
    assert rect(w, TITLE) == normal
    assert_normal_look(w)
    w.exit_program(proc)
    # Not docked at exit: the main window writes its place, and it alone.
    assert w.reg_query(CONFIG)["hispos"][1] == normal, (w.reg_query(CONFIG)["hispos"], normal)


def test_program_started_docked_waits_for_skypes_window(w):
    w.reg("add", CONFIG, "/v", "sticksky", "/t", "REG_BINARY", "/d", "01", "/f")
    proc = start_program(w)
    # No Skype: the top row comes back at the first tick, and the setting stays.
    assert wait_for(lambda: control(w, 1078)[0], 10), "Stick to Skype stays hidden"
    assert_normal_look(w)
    assert sticksky(w) == "01"
    normal = rect(w, TITLE)
    # Skype's window appears: the tracker docks under it.
    # A strip width that is no multiple of 4 (791) keeps its right edge in its shape.
    sim = Sim(w, "window show 150 80 953 650\nsleep 60000\n", exe=skype_copy(w))
    sim.wait_ready()
    wait_window_step(sim, 1)
    assert w.wintool("wait-rect", TITLE, "156,642,947,687", "5000").returncode == 0, rect(w, TITLE)
    assert_strip_look(w, 791)
    w.screenshot(out("docked-strip-791.png"))
    # Switched off from the tray menu: back to normal, and saved.
    assert w.wintool("command", TITLE, "32778").returncode == 0
    assert wait_for(lambda: sticksky(w) == "00", 10), sticksky(w)
    assert w.wintool("wait-rect", TITLE, normal, "5000").returncode == 0, rect(w, TITLE)
    assert_normal_look(w)
    w.exit_program(proc)
