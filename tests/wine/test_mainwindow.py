"""The main window a user sees: its skinned controls, Top-most, Hide and the tray icon,
the tray menu, starting hidden and the popup notifier. Screenshots go to the output
folder for a person to look at."""
import os
import subprocess
import time

from harness import TITLE, HarnessError, stays, wait_for

PROGRAM = "TovikSkypeRecorder.exe"
CONFIG = r"HKCU\Software\Velmora\config"
STATUS = 1009
WM_TRAY_NOTIFY = 0x501
WM_LBUTTONUP = 0x202
WM_RBUTTONUP = 0x205
WS_EX_TOPMOST = 0x8
NOTIFIER = "Tovik Skype Recorder notifier"

# id: (visible at start, name: the text of the control and of its tooltip)
CONTROLS = {
    1000: (True, "Hide"), 1078: (True, "Stick to Skype"), 1027: (True, "Top-most"),
    1083: (True, "Close ad"), 1080: (True, ""), 1008: (True, "Get Skype video recorder"),
    1003: (True, ""), 1004: (True, ""), 1005: (True, "Microphone level"), 1006: (True, "Speaker level"),
    1009: (True, "Ready for recording ..."), 1001: (True, "Start Recording"),
    1002: (True, "Pause Recording"), 1011: (True, "History"), 1012: (True, "Options"),
    1013: (True, "Help"), 1010: (False, ""), 1014: (True, "Ready"),
}
# Pause (1002) is disabled until a recording runs, and a disabled control gets no mouse.
WITH_TOOLTIP = [1000, 1078, 1027, 1083, 1001, 1011, 1012, 1013]


def out(name):
    return os.path.join(os.environ.get("TOVIK_TEST_OUT", "."), name)


def start_ready(w):
    proc = w.start(PROGRAM)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    w.wait_painted()
    return proc


def controls(w, title=TITLE):
    rows = {}
    for line in w.wintool("controls", title).stdout.decode("utf-8", errors="replace").splitlines():
        cid, cls, visible, text = line.split("|", 3)
        rows[int(cid)] = (cls, visible == "1", text)
    return rows


def state(w, title=TITLE):
    r = w.wintool("state", title)
    if r.returncode != 0:
        return None
    visible, exstyle, rect = r.stdout.decode().split()
    return visible == "1", int(exstyle, 16), [int(v) for v in rect.split(",")]


def config(w, name):
    v = w.reg_query(CONFIG)
    return v[name][1] if v and name in v else None


def test_every_control_with_its_id_name_and_tooltip(w):
    proc = start_ready(w)
    rows = controls(w)
    for cid, (visible, text) in CONTROLS.items():
        assert cid in rows, "control %d missing: %s" % (cid, sorted(rows))
        assert rows[cid][1] == visible, (cid, rows[cid])
        assert rows[cid][2] == text, (cid, rows[cid])
    # The window is the skin's size, and the controls sit inside it.
    _, _, (left, top, right, bottom) = state(w)
    assert (right - left, bottom - top) == (540, 204), (left, top, right, bottom)
    w.screenshot(out("main-ready.png"))
    for cid in WITH_TOOLTIP:
        r = w.wintool("tooltip", TITLE, str(cid), timeout=30)
        assert r.returncode == 0, "no tooltip over %d" % cid
        assert r.stdout.decode("utf-8").strip() == CONTROLS[cid][1], (cid, r.stdout)
    w.exit_program(proc)


def test_top_most_toggles_and_is_saved(w):
    proc = start_ready(w)
    assert not state(w)[1] & WS_EX_TOPMOST
    w.wintool("command", TITLE, "1027")
    assert wait_for(lambda: state(w)[1] & WS_EX_TOPMOST, 10), state(w)
    assert config(w, "topmost") == "01"
    w.screenshot(out("main-topmost-pinned.png"))
    w.wintool("command", TITLE, "1027")
    assert wait_for(lambda: not state(w)[1] & WS_EX_TOPMOST, 10), state(w)
    assert config(w, "topmost") == "00"
    w.wintool("command", TITLE, "1027")
    assert wait_for(lambda: config(w, "topmost") == "01", 10)
    w.exit_program(proc)
    # The next start is on top from the beginning.
    proc = start_ready(w)
    assert state(w)[1] & WS_EX_TOPMOST, state(w)
    w.exit_program(proc)


def test_hide_then_tray_click_restores(w):
    proc = start_ready(w)
    w.wintool("command", TITLE, "1000")
    assert wait_for(lambda: not state(w)[0], 10), "still visible after Hide"
    # Other mouse messages and other icons do nothing.
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(0x200))
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "2", str(WM_LBUTTONUP))
    assert stays(lambda: not state(w)[0], 1.5), "shown by another icon's or another button's message"
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_LBUTTONUP))
    assert wait_for(lambda: state(w)[0], 10), "not restored by the tray click"
    w.exit_program(proc)


def test_tray_menu_marks_and_sets_the_recorded_side(w):
    w.reg("add", CONFIG, "/v", "recside", "/t", "REG_DWORD", "/d", "2", "/f")
    proc = start_ready(w)
    w.wintool("command", TITLE, "1000")
    assert wait_for(lambda: not state(w)[0], 10)
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_RBUTTONUP))
    w.wait_painted("#menu")
    w.screenshot(out("tray-menu-remote-side.png"))
    assert not state(w)[0], "the menu showed the hidden window"
    # Down to "Only Record My Side" (About, Stick to Skype, My Side) and choose it.
    assert w.wintool("menu-key", "-", "0x28", "0x28", "0x28", "0x0D").returncode == 0, "no menu open"
    assert wait_for(lambda: config(w, "recside") == "0x1", 10), config(w, "recside")
    assert not state(w)[0]
    # "Enable Auto Recording" switches "rectype" off (up from Exit past "Save a diagnostics report...").
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_RBUTTONUP))
    assert w.wintool("menu-key", "-", "0x26", "0x26", "0x26", "0x0D").returncode == 0, "no menu open"
    assert wait_for(lambda: config(w, "rectype") == "00", 10), config(w, "rectype")
    w.exit_program(proc)


def track(w, title, timeout_ms, full, shot):
    """Follows a window from its first showing to its hiding, from inside Wine."""
    log = os.path.join(w.root, "track.log")
    proc = w.start("wintool.exe", "track", title, str(timeout_ms), str(full[0]), str(full[1]), shot, log=log)
    return proc, log


def frames(log):
    rows = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[0].isdigit():
                rows.append((int(parts[0]), parts[1] == "1", [int(v) for v in parts[2].split(",")]))
    return rows


def test_start_hidden_shows_the_notifier_once(w):
    from harness import winpath
    w.reg("add", CONFIG, "/v", "starthide", "/t", "REG_BINARY", "/d", "01", "/f")
    bmp = os.path.join(w.root, "sliding.bmp")
    tracker, log = track(w, NOTIFIER, 90000, (240, 116), winpath(bmp))
    # The tracker is watching before the program starts.
    if not wait_for(lambda: os.path.exists(log) and "watching" in open(log).read(), 60):
        raise HarnessError("the tracker did not start")
    proc = w.start(PROGRAM)
    full = [1024 - 240, 768 - 116, 1024, 768]  # bottom-right corner of a work area without taskbar
    if not wait_for(lambda: any(f[1] and f[2] == full for f in frames(log)), 60, 0.05):
        raise HarnessError("the notifier was never fully out:\n" + open(log).read())
    w.screenshot(out("notifier-shown.png"))
    assert not state(w)[0], "the main window showed although starthide is set"
    assert w.text(STATUS) == "Ready for recording ..."
    w.wait_exit(tracker, 30)
    seen = frames(log)
    shown = [f for f in seen if f[1]]
    # It rose from the bottom edge: partly out first, then whole, then down and away.
    partial = [f for f in shown if f[2] != full]
    assert partial and partial[0][0] < next(f[0] for f in shown if f[2] == full), seen
    assert all(f[2][2] == 1024 and f[2][3] == 768 and f[2][0] == 784 for f in shown), seen
    assert not seen[-1][1], seen
    stay = [f[0] for f in seen if f[1] and f[2] == full]
    after = [f[0] for f in seen if f[0] > stay[-1]]
    assert after and after[0] - stay[0] >= 5000, seen  # the stay of about six seconds
    if os.path.exists(bmp):
        subprocess.run(["convert", bmp, out("notifier-sliding-in.png")], check=True)
    # The tray click shows the window; no second notice.
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_LBUTTONUP))
    assert wait_for(lambda: state(w)[0], 10)
    # The notifier may be gone altogether (no window at all) or only hidden: either is no notice.
    assert stays(lambda: not (state(w, NOTIFIER) or (False,))[0], 2), "a second notice"
    w.exit_program(proc)


def test_close_ad_hides_the_strip_and_its_button_only(w):
    proc = start_ready(w)
    w.wintool("command", TITLE, "1083")
    assert wait_for(lambda: not controls(w)[1080][1], 10)
    rows = controls(w)
    assert not rows[1083][1] and rows[1008][1] and rows[1000][1], rows
    w.wait_painted()
    w.screenshot(out("main-ad-closed.png"))
    w.exit_program(proc)
