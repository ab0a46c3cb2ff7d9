"""The controls the program paints itself, read back as a screen reader reads them: the main
window's level meters and duration display, and the options dialog's tab strip, whose tabs
a screen reader can also choose. (Wine's accessibility library has no objects of its own
for buttons and statics, so only what the program answers to WM_GETOBJECT is read here.)"""
from harness import TITLE, HarnessError, wait_for
from test_options import open_options, OPTIONS

ROLE_STATICTEXT, ROLE_PROGRESSBAR, ROLE_PAGETAB, ROLE_PAGETABLIST = 41, 48, 37, 60
STATE_SELECTED, STATE_READONLY = 0x2, 0x40
MIC_LEVEL, SPK_LEVEL, DURATION, TABS = 1005, 1006, 1014, 1020


def read(w, title, control):
    """[(child, role, state, name, value)] of a control, itself first."""
    r = w.run("acctool.exe", "read", title, str(control))
    if r.returncode != 0:
        raise HarnessError("acctool: %s" % r.stderr.decode(errors="replace"))
    out = []
    for line in r.stdout.decode("utf-8").splitlines():
        if not line.startswith("children"):
            child, role, state, name, value = line.split("|", 4)
            out.append((child, int(role), int(state), name, value))
    return out


def test_main_window_meters_and_duration_are_named(w):
    w.start("TovikSkypeRecorder.exe")
    w.wait_text(1009, "Ready for recording ...", timeout_ms=60000)
    cases = [(MIC_LEVEL, ROLE_PROGRESSBAR, "Microphone level", "0%"),
             (SPK_LEVEL, ROLE_PROGRESSBAR, "Speaker level", "0%"),
             (DURATION, ROLE_STATICTEXT, "Ready", "")]
    for control, role, name, value in cases:
        got = read(w, TITLE, control)
        assert got == [("self", role, STATE_READONLY, name, value)], (control, got)


def test_options_tabs_are_page_tabs_a_screen_reader_can_choose(w):
    w.start("TovikSkypeRecorder.exe")
    w.wait_text(1009, "Ready for recording ...", timeout_ms=60000)
    open_options(w)
    got = read(w, OPTIONS, TABS)
    assert got[0][1:4] == (ROLE_PAGETABLIST, got[0][2], "Pages"), got
    assert [(role, name) for _, role, _, name, _ in got[1:]] == [
        (ROLE_PAGETAB, "General"), (ROLE_PAGETAB, "Call Recording"), (ROLE_PAGETAB, "Recording format")], got
    assert [bool(state & STATE_SELECTED) for _, _, state, _, _ in got[1:]] == [True, False, False]
    # Choosing the third tab through the accessible object moves the selection there.
    assert w.run("acctool.exe", "select", OPTIONS, str(TABS), "3").returncode == 0
    assert wait_for(lambda: [bool(s & STATE_SELECTED) for _, _, s, _, _ in read(w, OPTIONS, TABS)[1:]]
                    == [False, False, True], 5)


def focused(w, title):
    return int(w.run("acctool.exe", "focused", title).stdout.strip() or 0)


def test_main_window_buttons_by_tab_enter_and_space(w):
    w.start("TovikSkypeRecorder.exe")
    w.wait_text(1009, "Ready for recording ...", timeout_ms=60000)
    # Tab walks the buttons; every one is reached, none twice before the round ends.
    seen = []
    for _ in range(20):
        w.run("acctool.exe", "key", TITLE, "0x09")
        seen.append(focused(w, TITLE))
        if seen.count(seen[-1]) > 1:
            break
    for button in (1001, 1011, 1012, 1013, 1000):  # Start, History, Options, Help, Hide
        assert button in seen, seen
    # Enter on History shows the history window (which takes the focus); once it is closed,
    # Space on History shows it again.
    def to_history():
        for _ in range(20):
            if focused(w, TITLE) == 1011:
                return True
            w.run("acctool.exe", "key", TITLE, "0x09")
        return False
    shown = lambda: w.wintool("visible", "History").stdout.strip() == b"1"
    for key in ("0x0D", "0x20"):
        assert to_history(), "Tab never reached History"
        w.run("acctool.exe", "key", TITLE, key)
        assert wait_for(shown, 10), "key %s did not press History" % key
        w.wintool("command", "History", "1000")
        assert wait_for(lambda: not shown(), 10)
