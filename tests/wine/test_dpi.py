"""The windows on a screen of higher DPI: the prefix's DPI is set before the program
starts, and the main window must take the pictures drawn for that scale, at their
places, pixel for pixel. The screenshot goes to the output folder for a person to look at."""
import os
import subprocess
import time

from harness import TITLE, HarnessError, wait_for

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
    """(the screen's dpi, (width, height), (left, top)) of the main window in the screen's pixels."""
    r = w.wintool("dpi", TITLE)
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
