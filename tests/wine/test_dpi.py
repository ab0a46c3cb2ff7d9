"""The windows on a screen of higher DPI: the prefix's DPI is set before the program
starts, and the main window must take the pictures drawn for that scale, at their
places, pixel for pixel. The screenshot goes to the output folder for a person to look at."""
import os
import subprocess
import time

from harness import TITLE, HarnessError, wait_for
import harness
import test_docking as td
import test_history as th

PROGRAM = "TovikSkypeRecorder.exe"
STATUS = 1009


def out(name):
    return os.path.join(os.environ.get("TOVIK_TEST_OUT", "."), name)


def pictures(w):
    """The build's drawn pictures, beside the programs' folder."""
    folder = os.path.join(os.path.dirname(w.bin_dir), "pictures")
    if not os.path.isdir(folder):
        raise HarnessError("no pictures folder at %s" % folder)
    return folder


def set_dpi(w, dpi):
    r = w.reg("add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
    assert r.returncode == 0, r.stderr


def window_dpi(w):
    return window_dpi_of(w, TITLE)


def window_dpi_of(w, title, control=None):
    """(the screen's dpi, (width, height), (left, top)) of a window, or of one of its
    controls, in the screen's pixels."""
    r = w.wintool("dpi", title, *([str(control)] if control else []))
    if r.returncode != 0:
        return None
    dpi, size, corner = r.stdout.decode().split()
    return int(dpi), tuple(int(v) for v in size.split("x")), tuple(int(v) for v in corner.split(","))


def rgb(path, box):
    """The raw RGB bytes of a part (left, top, width, height) of a picture file."""
    l, t, wd, ht = box
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (wd, ht, l, t), "+repage", "-depth", "8",
                           "rgb:-"], check=True, capture_output=True, timeout=60).stdout


def same_pixels(shot, corner, picture, box, at):
    """The screenshot at the window's `at` (skin pixels) shows `box` of `picture` exactly."""
    l, t, wd, ht = box
    return rgb(shot, (corner[0] + at[0], corner[1] + at[1], wd, ht)) == rgb(picture, (l, t, wd, ht))


def scaled(v, percent):
    return (v * percent + 50) // 100


def test_main_window_takes_the_150_percent_skin_at_144_dpi(w):
    set_dpi(w, 144)
    proc = w.start(PROGRAM)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    seen = []
    assert wait_for(lambda: seen.append(window_dpi(w)) or (seen[-1] and seen[-1][1] == (810, 306)), 20), seen[-1:]
    dpi, size, corner = seen[-1]
    assert dpi == 144, seen[-1]
    pics = pictures(w)
    skin = os.path.join(pics, "idb_skin_150.bmp")
    history = os.path.join(pics, "idb_history_normal_150.bmp")
    # The header with the logo and the title (left of the link strip), and the History
    # button at its 150% place (344, 46 at 100%) showing its 150% picture. Painting can
    # lag the status text: wait for the picture rather than take one look.
    header = (12, 4, 300, 48)
    history_at = (scaled(344, 150), scaled(46, 150))
    shot = out("main-150.png")

    def painted():
        w.screenshot(shot)
        return (same_pixels(shot, corner, skin, header, header[:2])
                and same_pixels(shot, corner, history, (0, 0, 273, 66), history_at))
    assert wait_for(painted, 20), "the screen does not show the 150% pictures at their places (see %s)" % shot
    w.exit_program(proc)


def test_main_window_stays_at_100_percent_at_96_dpi(w):
    set_dpi(w, 96)
    proc = w.start(PROGRAM)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    seen = []
    assert wait_for(lambda: seen.append(window_dpi(w)) or (seen[-1] and seen[-1][1] == (540, 204)), 20), seen[-1:]
    dpi, _, corner = seen[-1]
    assert dpi == 96, seen[-1]
    skin = os.path.join(pictures(w), "idb_skin.bmp")
    shot = out("main-100-dpi-test.png")

    def painted():
        w.screenshot(shot)
        return same_pixels(shot, corner, skin, (12, 4, 200, 32), (12, 4))
    assert wait_for(painted, 20), "the screen does not show the 100%% skin (see %s)" % shot
    w.exit_program(proc)


def full_hd_screen(w):
    """A 1920 x 1080 screen, as laptops set to 150% have, in place of the test's smaller one
    (before any Wine program uses it): the history window then fits below the main window."""
    w.display.stop()
    w.display = harness.Display("1920x1080x24")
    w.env["DISPLAY"] = w.display.name


def test_history_window_takes_the_150_percent_pictures_and_rows_at_144_dpi(w):
    full_hd_screen(w)
    set_dpi(w, 144)
    th.write_store(w, [
        {"name": "alice", "time": th.day(0, 9), "file": r"C:\rec\alice.mp3", "type": 1, "duration": 65,
         "new": "true", "note": "quote for the roof"},
        {"name": "bob", "time": th.day(-1, 10), "file": r"C:\rec\bob.mp3", "type": 2, "duration": 5, "new": "false"},
    ])
    proc = th.start_with_history(w)
    seen = []
    # The window opens at 470 x 340 of the 100% layout, grown to 150%.
    assert wait_for(lambda: seen.append(window_dpi_of(w, th.HISTORY)) or (seen[-1] and seen[-1][1] == (705, 510)),
                    20), seen[-1:]
    tree = window_dpi_of(w, th.HISTORY, th.TREE)
    pics = pictures(w)
    # Rows are 30 pixels high: the first recording (row 2) shows its 24-pixel direction
    # picture at 57, 63 of the list (38, 2 of its row at 100%).
    at = (tree[2][0] + scaled(38, 150), tree[2][1] + 2 * scaled(20, 150) + scaled(2, 150))
    shot = out("history-150.png")

    def painted():
        w.screenshot(shot)
        return any(rgb(shot, at + (24, 24)) == rgb(os.path.join(pics, name), (0, 0, 24, 24))
                   for name in ("idb_dir_in_new_150.bmp", "idb_dir_in_new_sel_150.bmp"))
    assert wait_for(painted, 20), "the list does not show the 150%% direction picture at its place (see %s)" % shot
    w.exit_program(proc)


def test_docked_strip_at_144_dpi_and_back_to_the_150_percent_skin(w):
    set_dpi(w, 144)
    w.reg("add", td.CONFIG, "/v", "sticksky", "/t", "REG_BINARY", "/d", "01", "/f")
    proc = td.start_program(w)
    seen = []
    assert wait_for(lambda: seen.append(window_dpi(w)) or (seen[-1] and seen[-1][1] == (810, 306)), 20), seen[-1:]
    # Skype's window appears: the strip keeps the tracker's pixels and the 100% pictures
    # drawn for it (45 high, its shape as wide as the strip).
    sim = td.Sim(w, "window show 150 80 953 650\nsleep 60000\n", exe=td.skype_copy(w))
    sim.wait_ready()
    td.wait_window_step(sim, 1)
    assert w.wintool("wait-rect", TITLE, "156,642,947,687", "5000").returncode == 0, td.rect(w, TITLE)
    assert wait_for(lambda: td.region(w) == "0,0,791,45", 10), td.region(w)
    # Switched off from the tray menu: the 150% skin again, at its size and pixel for pixel.
    assert w.wintool("command", TITLE, "32778").returncode == 0
    assert wait_for(lambda: seen.append(window_dpi(w)) or (seen[-1] and seen[-1][1] == (810, 306)), 20), seen[-1:]
    skin = os.path.join(pictures(w), "idb_skin_150.bmp")
    shot = out("main-150-after-docking.png")

    def painted():
        corner = window_dpi(w)[2]
        w.screenshot(shot)
        return same_pixels(shot, corner, skin, (12, 4, 300, 48), (12, 4))
    assert wait_for(painted, 20), "the 150%% skin did not come back (see %s)" % shot
    w.exit_program(proc)
