"""The options dialog as a user drives it: the three pages show the registry's values,
a cancelled choice is neither used nor written by a later save, Apply writes the
autostart entry, choosing a microphone moves the captures to it at once without asking for a
restart, the update check can be switched off, and Browse takes a folder with a Unicode name. Screenshots of the three pages go to the output folder."""
import math
import os
import subprocess
import time

import audiocheck

import harness
from harness import TITLE, HarnessError, stays, wait_for
from test_device import AMPLITUDE, device_call_scenario, dismiss_port_boxes, pactl, pulse_for, tone_into_microphone

PROGRAM = "TovikSkypeRecorder.exe"
CONFIG = r"HKCU\Software\Velmora\config"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
STATUS = 1009
OPTIONS = "Options"
IDOK, IDCANCEL, IDC_OPTIONS, IDC_TOPMOST = 1, 2, 1012, 1027
TABS = 1020
AUTOSTART = 1021
UPDATE_CHECK = 1097
BOTH_SIDES, MY_SIDE, REMOTE_SIDE = 1034, 1035, 1055
MIC, SPK = 1084, 1085
FOLDER, OPEN, BROWSE = 1037, 1036, 1027
DELETE_OLD, KEEP_DAYS = 1088, 1089
VK_END = 0x23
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
    # Polled: a look taken while the dialog goes may fail; only a dialog still there after
    # the bound is a failure.
    w.wait_probe("0", "visible", OPTIONS, timeout=30)


# A control only each page has: the page is up when it shows.
PAGE_CONTROLS = {0: AUTOSTART, 1: BOTH_SIDES, 2: 1043}


def show_tab(w, index):
    """A click in the middle of the tab: the strip has three equal tabs."""
    tool(w, "click-at", OPTIONS, str(TABS), str(1000 * (2 * index + 1) // 6), "500")
    w.wait_probe("1", "shown", OPTIONS, str(PAGE_CONTROLS[index]), timeout=20)


def checked(w, control):
    return tool(w, "checked", OPTIONS, str(control)) == "1"


def click(w, control, checks=None):
    """Clicks as the mouse does (posted); with `checks`, waits until the button shows it."""
    tool(w, "click", OPTIONS, str(control))
    if checks is not None:
        w.wait_probe("1" if checks else "0", "checked", OPTIONS, str(control), timeout=20)


def config(w, name):
    return (w.reg_query(CONFIG) or {}).get(name)


def test_pages_show_the_registry_and_cancel_takes_nothing(w):
    """"recside" 2 set by hand while the program runs: the page shows it. "Only record my
    side" then Cancel: the registry keeps 2, and a later save (the pin button) still
    writes 2, so the next recording records what the registry says."""
    proc = start_ready(w)
    w.reg("add", CONFIG, "/v", "recside", "/t", "REG_DWORD", "/d", "2", "/f")
    open_options(w)
    w.wait_probe("1", "shown", OPTIONS, str(AUTOSTART), timeout=20)
    w.screenshot(out("options-general.png"))
    assert checked(w, AUTOSTART)
    show_tab(w, 1)
    assert [checked(w, c) for c in (BOTH_SIDES, MY_SIDE, REMOTE_SIDE)] == [False, False, True]
    w.screenshot(out("options-call-recording.png"))
    show_tab(w, 2)
    w.screenshot(out("options-recording-format.png"))
    assert checked(w, 1043) and checked(w, 1046) and checked(w, 1052)  # Stereo, 64, 32000

    show_tab(w, 1)
    click(w, MY_SIDE, checks=True)
    assert not checked(w, REMOTE_SIDE)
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
    click(w, MY_SIDE, checks=True)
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
    click(w, AUTOSTART, checks=False)
    close_options(w, IDOK)
    assert "Velmora" not in (w.reg_query(RUN_KEY) or {}), w.reg_query(RUN_KEY)
    assert config(w, "autostart") == ("REG_BINARY", "00")
    w.exit_program(proc)


def test_the_update_check_is_on_by_default_and_can_be_switched_off(w):
    proc = start_ready(w)
    open_options(w)
    assert checked(w, UPDATE_CHECK), "not on by default"
    click(w, UPDATE_CHECK, checks=False)
    close_options(w, IDOK)
    assert config(w, "updatecheck") == ("REG_BINARY", "00"), config(w, "updatecheck")
    open_options(w)
    assert not checked(w, UPDATE_CHECK)
    close_options(w, IDCANCEL)
    w.exit_program(proc)
    assert config(w, "updatecheck") == ("REG_BINARY", "00"), "leaving wrote another value"


def items(w, control):
    lines = tool(w, "items", OPTIONS, str(control)).splitlines()
    return lines[:-1], int(lines[-1].split()[1])


def start_with_two_microphones(w, pulse, players, call):
    """The default microphone hears 440 Hz; "Studio", another PulseAudio source, 550 Hz.
    Skype is there from the start; its call comes once the test has chosen (it makes the
    stand-in's go file in recorded_tones)."""
    players.append(tone_into_microphone(w, pulse, 440))
    pactl(pulse, "load-module", "module-remap-source", "master=tovik_null.monitor",
          "source_name=tovik_studio", "source_properties=device.description=Studio")
    wav = os.path.join(w.root, "studio.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "180", "sine", "550",
                    "vol", str(AMPLITUDE)], check=True, timeout=60)
    players.append(pulse.play("tovik_null", wav, 200))
    scenario = device_call_scenario(call, 5000)
    assert "sleep 4000\n" in scenario
    go = os.path.join(w.root, "call-may-come")
    sim = harness.Sim(w, scenario.replace("sleep 4000\n", "wait-file %s 180000\nsleep 4000\n" % harness.winpath(go), 1))
    sim.go = go
    sim.wait_ready()
    return sim, start_ready(w)


def log_text(w):
    try:
        with open(os.path.join(w.appdata(), "Tovik", "tovik.log"), encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def choose_studio(w):
    """Chooses "Studio" in the MIC list: the running capture moves to it at once (the log
    says so), and no box asks for a restart of the program."""
    windows = int(tool(w, "count", TITLE) or 0)
    moves = log_text(w).count('reopened "Studio"')
    tool(w, "choose", OPTIONS, str(MIC), "Studio")
    assert wait_for(lambda: log_text(w).count('reopened "Studio"') > moves, 20), "the capture did not move"
    # A box would come from the choice itself, at once: watched for a while, not at one instant.
    assert stays(lambda: int(w.probe("count", TITLE) or 0) == windows, 2), "a box came up"


def recorded_tones(w, sim):
    """The call's recording: the levels of the two microphones' tones on the left."""
    from test_recording import recordings, wait_for_record
    open(sim.go, "w").close()
    sim.finish(timeout=180)
    wait_for_record(w)
    files = recordings(w)
    assert len(files) == 1, files
    d = audiocheck.decode(files[0])
    mid0, mid1 = 0.5, d.duration - 0.5
    studio, default = d.tone_level(0, 550, mid0, mid1), d.tone_level(0, 440, mid0, mid1)
    print("  decoded %.2f s; left: Studio's 550 Hz %.1f dB, the default microphone's 440 Hz %.1f dB" % (
        d.duration, studio, default))
    return studio, default


def test_choosing_a_microphone_moves_the_capture_at_once_without_a_restart(w):
    """The microphone in use chosen again: nothing moves. "Studio": the capture moves to it
    at once and nothing asks for a restart, Apply saves the device, and the next call
    records it, without a restart of the program."""
    pulse = pulse_for(w)
    players = []
    try:
        sim, proc = start_with_two_microphones(w, pulse, players, "7272")
        ida = (config(w, "IDA") or ("", ""))[1]
        open_options(w)
        show_tab(w, 1)
        w.screenshot(out("options-call-recording-devices.png"))
        mics, selected = items(w, MIC)
        speakers, _ = items(w, SPK)
        print("  MIC list %s (selected %d); SPK list %s" % (mics, selected, speakers))
        assert "Studio" in mics and selected >= 0, mics
        in_use = mics[selected]
        assert in_use != "Studio"

        again = 'reopened "%s"' % in_use
        moves = log_text(w).count(again)
        tool(w, "choose", OPTIONS, str(MIC), in_use)
        choose_studio(w)
        assert log_text(w).count(again) == moves, "the device already in use was opened again"
        close_options(w, IDOK)
        assert config(w, "defmic") == ("REG_SZ", "Studio"), config(w, "defmic")
        chosen = (config(w, "defmicID") or ("", ""))[1]
        assert chosen and chosen != ida, (chosen, ida)

        studio, default = recorded_tones(w, sim)
        assert abs(studio - 20 * math.log10(AMPLITUDE)) < 3.0, "the chosen microphone was not recorded"
        assert default < studio - 30, "the former microphone was recorded"
        w.exit_program(proc)
    finally:
        for p in players:
            harness.stop_process(p)
        pulse.stop()


def test_a_cancelled_microphone_change_is_undone(w):
    """"Studio" chosen, then Cancel: the registry keeps the former device, and the next
    call records the microphone that was in use before."""
    pulse = pulse_for(w)
    players = []
    try:
        sim, proc = start_with_two_microphones(w, pulse, players, "7373")
        before = {n: config(w, n) for n in ("defmic", "defmicID")}
        open_options(w)
        show_tab(w, 1)
        choose_studio(w)
        close_options(w, IDCANCEL)
        assert {n: config(w, n) for n in ("defmic", "defmicID")} == before
        studio, default = recorded_tones(w, sim)
        assert abs(default - 20 * math.log10(AMPLITUDE)) < 3.0, "the former microphone was not recorded"
        assert studio < default - 30, "the cancelled microphone was recorded"
        # Leaving saves the whole profile: still not the cancelled device.
        w.exit_program(proc)
        assert config(w, "defmic") != ("REG_SZ", "Studio"), config(w, "defmic")
    finally:
        for p in players:
            harness.stop_process(p)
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
    w.wait_painted(PICKER)  # the tree is filled and shown before it is typed into
    # The folder is picked in the tree as a user does with the keyboard: each part of the
    # path typed (the tree selects the item that starts so), then opened with Right twice.
    # Wine's picker does not open at a given folder, so the walk starts from the drive.
    wanted = harness.winpath(os.path.join(base, unicode_name))
    for part in wanted.split("\\")[1:]:
        tool(w, "type", PICKER, "SysTreeView32", part)
        tool(w, "keys", PICKER, "SysTreeView32", "0x27", "0x27")
    w.screenshot(out("options-folder-picker.png"))
    tool(w, "press", PICKER, "Select recording folder", "OK")
    if not wait_for(lambda: w.probe("dtext", OPTIONS, str(FOLDER)) == wanted, 20):
        raise HarnessError("the page shows %r" % tool(w, "dtext", OPTIONS, str(FOLDER)))
    close_options(w, IDOK)
    # Read back through the dialog, which loads the registry when it opens.
    open_options(w)
    show_tab(w, 1)
    assert tool(w, "dtext", OPTIONS, str(FOLDER)) == wanted
    close_options(w, IDCANCEL)
    w.exit_program(proc)


def test_open_shows_the_folder_and_a_missing_one_says_nothing(w):
    base = os.path.join(w.root, "opened calls")
    os.makedirs(base)
    w.reg("add", CONFIG, "/v", "sfolder", "/t", "REG_SZ", "/d", harness.winpath(base), "/f")
    proc = start_ready(w)
    open_options(w)
    show_tab(w, 1)
    click(w, OPEN)
    r = w.wintool("wait-title-part", "opened calls", "30000", timeout=60)
    assert r.returncode == 0, "no Explorer window for the folder"
    w.screenshot(out("options-open-folder.png"))
    # The dialog is still there, with the same folder.
    assert tool(w, "visible", OPTIONS) == "1"
    close_options(w, IDCANCEL)

    os.rmdir(base)
    windows = int(tool(w, "count", TITLE) or 0)
    open_options(w)
    show_tab(w, 1)
    click(w, OPEN)
    assert stays(lambda: int(w.probe("count", TITLE) or windows) == windows, 3), "a message for the missing folder"
    close_options(w, IDCANCEL)
    w.exit_program(proc)


def test_delete_recordings_older_than_n_days_is_off_by_default_and_applied(w):
    """The Call Recording page's retention row: off and 90 days at first; ticked and set to
    30 days by typing, Apply writes both; the next opening shows them."""
    proc = start_ready(w)
    open_options(w)
    show_tab(w, 1)
    assert not checked(w, DELETE_OLD)
    w.wait_probe("90", "dtext", OPTIONS, str(KEEP_DAYS), timeout=20)
    click(w, DELETE_OLD, checks=True)
    # The caret to the end, two backspaces, then the new number, as a user types it.
    tool(w, "keys", OPTIONS, "#%d" % KEEP_DAYS, hex(VK_END))
    tool(w, "type", OPTIONS, "#%d" % KEEP_DAYS, "\b\b30")
    w.wait_probe("30", "dtext", OPTIONS, str(KEEP_DAYS), timeout=20)
    w.screenshot(out("options-call-recording-retention.png"))
    close_options(w, IDOK)
    assert config(w, "deleteold") == ("REG_BINARY", "01"), config(w, "deleteold")
    assert config(w, "keepdays") == ("REG_DWORD", "0x1e"), config(w, "keepdays")
    open_options(w)
    show_tab(w, 1)
    assert checked(w, DELETE_OLD)
    w.wait_probe("30", "dtext", OPTIONS, str(KEEP_DAYS), timeout=20)
    close_options(w, IDCANCEL)
    w.exit_program(proc)
