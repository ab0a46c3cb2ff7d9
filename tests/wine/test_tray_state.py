"""The tray tells the state: while a call is recorded with the main window hidden at
start-up, the icon turns red and the tip the shell holds says who is recorded and for how
long; amber and "Paused" while paused; back to the blue mark and "Ready for recording"
once the recording ends. Tips are read back from the shell's own tooltips, the picture
from the screen where the shell's tray draws it."""
import os
import time

from harness import TITLE, Sim, wait_for
from test_recording import CONFIG, PROGRAM, call_scenario, use_skype_audio, wait_for_record

PAUSE = 1002
SHELL_TRAY = "Wine System Tray"  # Wine 8's stand-alone notification area
# The marks as gen_pictures.py draws them: idle blue, recording red, paused amber.
MARKS = {"idle": (47, 128, 237), "recording": (229, 57, 53), "paused": (245, 166, 35)}


def tips(w):
    r = w.wintool("tray-tips", "-")
    assert r.returncode == 0, r.stderr
    return r.stdout.decode("utf-8").splitlines()


def mark(w):
    """Which mark the tray's first icon shows: the one most of its coloured pixels are near."""
    r = w.wintool("pixels", SHELL_TRAY, "0", "0,0,20,20")
    if r.returncode != 0:
        return None
    near = dict.fromkeys(MARKS, 0)
    for line in r.stdout.decode().splitlines():
        rgb, n = line.split()
        c = tuple(int(rgb[i:i + 2], 16) for i in (0, 2, 4))
        for name, ref in MARKS.items():
            if sum((a - b) ** 2 for a, b in zip(c, ref)) < 40 ** 2:
                near[name] += int(n)
    best = max(near, key=near.get)
    return best if near[best] >= 20 else None


def shows(w, tip, picture):
    return tip in tips(w) and mark(w) == picture


def test_tray_tip_and_picture_follow_a_recording_with_the_window_hidden(w):
    use_skype_audio(w)
    # Hidden at start and not brought to the front by the call: only the icon can tell.
    w.reg("add", CONFIG, "/v", "starthide", "/t", "REG_BINARY", "/d", "01", "/f")
    w.reg("add", CONFIG, "/v", "notifycov", "/t", "REG_BINARY", "/d", "00", "/f")
    # A loaded machine may take a while to bring up a hidden program: the stand-in waits.
    scenario = call_scenario(partner="echo123", talk_ms=12000, tail_ms=4000).replace("wait-discover 30000",
                                                                                     "wait-discover 120000")
    sim = Sim(w, scenario)
    sim.wait_ready()
    w.start(PROGRAM)
    t0 = time.time()
    assert wait_for(lambda: shows(w, "Ready for recording", "idle"), 60), (tips(w), mark(w))
    print("  ready in the tray %.1f s after the start" % (time.time() - t0))
    # The window's own status can't be read while it is hidden: the tray is all there is.
    assert wait_for(lambda: shows(w, "Recording: echo123 \u2014 0:00", "recording"), 30), (tips(w), mark(w))
    # Nothing on the screen but the icon says so: the main window stayed hidden.
    assert w.wintool("visible", TITLE).stdout.strip() == b"0"
    w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "tray-recording.png"))
    w.wintool("command", TITLE, str(PAUSE))
    assert wait_for(lambda: shows(w, "Paused", "paused"), 10), (tips(w), mark(w))
    w.wintool("command", TITLE, str(PAUSE))
    assert wait_for(lambda: shows(w, "Recording: echo123 \u2014 0:00", "recording"), 10), (tips(w), mark(w))
    assert wait_for(lambda: shows(w, "Ready for recording", "idle"), 30), (tips(w), mark(w))
    sim.finish(timeout=90)
    wait_for_record(w)
