"""Finding Skype's process and window, and docking to it, against the stand-in with a face.

The whole program is put together elsewhere; these tests drive the docking controller in
dockhost.exe, a window with the main window's title and the controls docking hides, whose
settings live in the program's registry key. Skype's window-state notices reach the
program through its Skype connection, which dockhost has not, so the tests post
WM_SKYPE_WINDOW (0x60D) to it as the Skype client would.
"""
import os
import re
import shutil

from harness import TITLE, HarnessError, Sim, wait_for

CONFIG = r"HKCU\Software\Velmora\config"
SHAPE = 1099
NORMAL = "300,300,662,511"  # dockhost's own place and size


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
    """wintool waiting, in the background, for a window to take a rectangle."""
    log = os.path.join(w.root, name + ".out")
    return w.start("wintool.exe", "wait-rect", title, rect, str(timeout_ms), log=log), log


def matched_tick(w, watcher, timeout=40):
    proc, log = watcher
    rc = w.wait_exit(proc, timeout)
    text = open(log, errors="replace").read()
    if rc != 0:
        raise HarnessError("rectangle not reached; last seen %s" % text.strip())
    return int(re.search(r"tick (\d+)", text).group(1))


def rect(w, title):
    return w.wintool("rect", title).stdout.decode().strip()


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
        "sleep 8000",
        "window move 200 150 1000 700",
        "sleep 4000",
        "window move 200 150 900 740",   # resized to 45 pixels above the work area's bottom
        "sleep 4000",
        "window move 200 150 500 650",   # too narrow: the strip stays
        "sleep 4000",
        "window minimize",
        "sleep 4000",
        "window restore",
        "sleep 4000",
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
    latencies.append(matched_tick(w, watcher) - wait_window_step(sim, 2))

    watcher = watch_rect(w, "Skype", "200,150,900,723", "room")  # 768 - 45 on a 1024x768 screen
    tick = matched_tick(w, watcher)
    assert w.wintool("wait-rect", TITLE, "206,715,894,760", "5000").returncode == 0, rect(w, TITLE)
    latencies.append(tick - wait_window_step(sim, 3))
    assert w.text(SHAPE) == "docked 688"

    wait_window_step(sim, 4)
    w.wintool("wait-rect", "Skype", "200,150,500,650", "5000")
    assert rect(w, TITLE) == "206,715,894,760"

    wait_window_step(sim, 5)
    w.wintool("post", TITLE, "0x60D", "20", "0")
    assert wait_for(lambda: w.wintool("visible", TITLE).stdout.strip() == b"0", 5), "still shown"
    wait_window_step(sim, 6)
    w.wintool("post", TITLE, "0x60D", "21", "0")
    w.wait_window(TITLE, 5000)

    watcher = watch_rect(w, TITLE, NORMAL, "close")
    latencies.append(matched_tick(w, watcher) - wait_window_step(sim, 7))
    assert w.text(SHAPE) == "normal"
    assert w.text(1009) == "Ready for recording ..."  # controls shown again
    assert sticksky(w) == "01"
    print("strip latencies after Skype's window changed (ms):", latencies)
    assert all(0 <= ms < 1000 for ms in latencies), latencies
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
