"""The tray menu by keyboard: each entry's underlined letter chooses it, as in the other
menus, and the entries still read as before apart from the mark."""
from harness import TITLE, wait_for

PROGRAM = "TovikSkypeRecorder.exe"
CONFIG = r"HKCU\Software\Velmora\config"
STATUS = 1009
WM_TRAY_NOTIFY = 0x501
WM_RBUTTONUP = 0x205


def config(w, name):
    v = w.reg_query(CONFIG)
    return v[name][1] if v and name in v else None


def open_tray_menu(w):
    assert w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_RBUTTONUP)).returncode == 0


def test_tray_menu_letters_choose_their_entries(w):
    w.reg("add", CONFIG, "/v", "recside", "/t", "REG_DWORD", "/d", "2", "/f")
    proc = w.start(PROGRAM)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    # (letter, setting, value after it): My side, Both sides, Remote side, then Enable Auto
    # Recording switching "rectype" off. Each letter alone, no arrow keys.
    for key, name, value in (("M", "recside", "0x1"), ("B", "recside", "0x0"), ("R", "recside", "0x2"),
                             ("E", "rectype", "00")):
        open_tray_menu(w)
        assert w.wintool("menu-key", "-", "0x%02X" % ord(key)).returncode == 0, "no menu open"
        assert wait_for(lambda: config(w, name) == value, 10), (key, config(w, name))
    # E&xit ends the program.
    open_tray_menu(w)
    assert w.wintool("menu-key", "-", "0x58").returncode == 0, "no menu open"
    w.wait_exit(proc)
