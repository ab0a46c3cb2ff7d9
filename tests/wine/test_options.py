"""The options dialog as a user drives it: the three pages show the registry's values,
a cancelled choice is neither used nor written by a later save, Apply writes the
autostart entry, choosing a microphone restarts the captures with one message, and Browse
takes a folder with a Unicode name. Screenshots of the three pages go to the output folder."""
import os
import time

import harness
from harness import TITLE, HarnessError, wait_for
from test_device import dismiss_port_boxes, pactl, pulse_for

PROGRAM = "TovikSkypeRecorder.exe"
CONFIG = r"HKCU\Software\Velmora\config"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
STATUS = 1009
OPTIONS = "Options"
IDOK, IDCANCEL, IDC_OPTIONS, IDC_TOPMOST = 1, 2, 1012, 1027
TABS = 1020
AUTOSTART = 1021
BOTH_SIDES, MY_SIDE, REMOTE_SIDE = 1034, 1035, 1055
MIC, SPK = 1084, 1085
FOLDER, BROWSE = 1037, 1027
RESTART_TEXT = "Please restart the Tovik Skype Recorder for the settings you changed to take effect."
PICKER = "Browse for Folder"


def out(name):
    return os.path.join(os.environ.get("TOVIK_TEST_OUT", "."), name)


def start_ready(w):
    proc = w.start(PROGRAM)
    dismiss_port_boxes(w)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    return proc


def tool(w, *args):
    r = w.wintool(*args)
    if r.returncode != 0:
        raise HarnessError("wintool %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout.decode("utf-8", errors="replace").replace("\r\n", "\n").strip()


def open_options(w):
    tool(w, "command", TITLE, str(IDC_OPTIONS))
    w.wait_window(OPTIONS, timeout_ms=20000)


def close_options(w, button):
    tool(w, "click", OPTIONS, str(button))
    if not wait_for(lambda: tool(w, "visible", OPTIONS) == "0", 20):
        raise HarnessError("the options dialog did not close")


def show_tab(w, index):
    """A click in the middle of the tab: the strip has three equal tabs."""
    tool(w, "click-at", OPTIONS, str(TABS), str(1000 * (2 * index + 1) // 6), "500")
    time.sleep(0.5)


def checked(w, control):
    return tool(w, "checked", OPTIONS, str(control)) == "1"


def click(w, control):
    tool(w, "click", OPTIONS, str(control))
    time.sleep(0.3)


def config(w, name):
    return (w.reg_query(CONFIG) or {}).get(name)


def boxes_with(w, text, wait_ms):
    return w.wintool("wait-box", TITLE, text, str(wait_ms), timeout=wait_ms / 1000 + 30).returncode == 0


def test_pages_show_the_registry_and_cancel_takes_nothing(w):
    """"recside" 2 set by hand while the program runs: the page shows it. "Only record my
    side" then Cancel: the registry keeps 2, and a later save (the pin button) still
    writes 2, so the next recording records what the registry says."""
    proc = start_ready(w)
    w.reg("add", CONFIG, "/v", "recside", "/t", "REG_DWORD", "/d", "2", "/f")
    open_options(w)
    time.sleep(1)
    w.screenshot(out("options-general.png"))
    assert checked(w, AUTOSTART)
    show_tab(w, 1)
    assert [checked(w, c) for c in (BOTH_SIDES, MY_SIDE, REMOTE_SIDE)] == [False, False, True]
    w.screenshot(out("options-call-recording.png"))
    show_tab(w, 2)
    w.screenshot(out("options-mp3-quality.png"))
    assert checked(w, 1043) and checked(w, 1046) and checked(w, 1052)  # Stereo, 64, 32000

    show_tab(w, 1)
    click(w, MY_SIDE)
    assert checked(w, MY_SIDE) and not checked(w, REMOTE_SIDE)
    close_options(w, IDCANCEL)
    assert config(w, "recside") == ("REG_DWORD", "0x2")
    # The pin saves the whole profile: what Cancel put back is what it writes.
    tool(w, "command", TITLE, str(IDC_TOPMOST))
    assert wait_for(lambda: config(w, "topmost") == ("REG_BINARY", "01"), 10), config(w, "topmost")
    assert config(w, "recside") == ("REG_DWORD", "0x2")

    # Opening again shows the registry's side, and Apply saves a new choice.
    open_options(w)
    show_tab(w, 1)
    assert checked(w, REMOTE_SIDE)
    click(w, MY_SIDE)
    close_options(w, IDOK)
    assert config(w, "recside") == ("REG_DWORD", "0x1")
    w.exit_program(proc)


def test_apply_writes_and_removes_the_autostart_entry(w):
    proc = start_ready(w)
    w.reg("delete", RUN_KEY, "/v", "Velmora", "/f")
    open_options(w)
    assert checked(w, AUTOSTART)
    close_options(w, IDOK)
    entry = (w.reg_query(RUN_KEY) or {}).get("Velmora")
    assert entry and entry[0] == "REG_SZ" and "TovikSkypeRecorder.exe" in entry[1], entry

    open_options(w)
    click(w, AUTOSTART)
    assert not checked(w, AUTOSTART)
    close_options(w, IDOK)
    assert "Velmora" not in (w.reg_query(RUN_KEY) or {}), w.reg_query(RUN_KEY)
    assert config(w, "autostart") == ("REG_BINARY", "00")
    w.exit_program(proc)


def items(w, control):
    lines = tool(w, "items", OPTIONS, str(control)).splitlines()
    return lines[:-1], int(lines[-1].split()[1])


def test_choosing_a_microphone_restarts_the_captures_with_one_message(w):
    """The microphone in use chosen again: no message. Another PulseAudio source: one
    restart message with its warning, and Apply saves the new device."""
    pulse = pulse_for(w)
    try:
        pactl(pulse, "set-default-source", "tovik_mic.monitor")
        pactl(pulse, "load-module", "module-remap-source", "master=tovik_null.monitor",
              "source_name=tovik_studio", "source_properties=device.description=Studio")
        proc = start_ready(w)
        ida = (config(w, "IDA") or ("", ""))[1]
        open_options(w)
        show_tab(w, 1)
        time.sleep(0.5)
        w.screenshot(out("options-call-recording-devices.png"))
        mics, selected = items(w, MIC)
        speakers, _ = items(w, SPK)
        print("  MIC list %s (selected %d); SPK list %s" % (mics, selected, speakers))
        assert "Studio" in mics and selected >= 0, mics
        in_use = mics[selected]
        assert in_use != "Studio"

        tool(w, "choose", OPTIONS, str(MIC), in_use)
        assert not boxes_with(w, RESTART_TEXT, 2500), "a message for the device already in use"

        windows = int(tool(w, "count", TITLE) or 0)
        tool(w, "choose", OPTIONS, str(MIC), "Studio")
        if not boxes_with(w, RESTART_TEXT, 15000):
            raise HarnessError("no restart message")
        time.sleep(2)
        w.screenshot(out("options-restart-message.png"))
        assert int(tool(w, "count", TITLE) or 0) - windows == 1, "more than one restart message"
        tool(w, "press", TITLE, RESTART_TEXT, "OK")
        close_options(w, IDOK)
        assert config(w, "defmic") == ("REG_SZ", "Studio"), config(w, "defmic")
        chosen = (config(w, "defmicID") or ("", ""))[1]
        assert chosen and chosen != ida, (chosen, ida)
        w.exit_program(proc)
    finally:
        pulse.stop()


def test_browse_takes_a_folder_with_a_unicode_name(w):
    base = os.path.join(w.root, "calls")
    unicode_name = "Записи звонков ✓"
    os.makedirs(os.path.join(base, unicode_name))
    w.reg("add", CONFIG, "/v", "sfolder", "/t", "REG_SZ", "/d", harness.winpath(base), "/f")
    proc = start_ready(w)
    open_options(w)
    show_tab(w, 1)
    assert tool(w, "dtext", OPTIONS, str(FOLDER)) == harness.winpath(base)

    click(w, BROWSE)
    w.wait_window(PICKER, timeout_ms=15000)
    time.sleep(1)
    # The folder is picked in the tree as a user does with the keyboard: each part of the
    # path typed (the tree selects the item that starts so), then opened with Right twice.
    # Wine's picker does not open at a given folder, so the walk starts from the drive.
    wanted = harness.winpath(os.path.join(base, unicode_name))
    for part in wanted.split("\\")[1:]:
        tool(w, "type", PICKER, "SysTreeView32", part)
        tool(w, "keys", PICKER, "SysTreeView32", "0x27", "0x27")
    w.screenshot(out("options-folder-picker.png"))
    tool(w, "press", PICKER, "Select recording folder", "OK")
    if not wait_for(lambda: tool(w, "dtext", OPTIONS, str(FOLDER)) == wanted, 10):
        raise HarnessError("the page shows %r" % tool(w, "dtext", OPTIONS, str(FOLDER)))
    close_options(w, IDOK)
    # Read back through the dialog, which loads the registry when it opens.
    open_options(w)
    show_tab(w, 1)
    assert tool(w, "dtext", OPTIONS, str(FOLDER)) == wanted
    close_options(w, IDCANCEL)
    w.exit_program(proc)
