"""Calls of other programs under Wine: Windows' records of microphone use are written as
Windows writes them (REG_QWORD FILETIMEs under the consent store, imported with
`regedit /S` since Wine's reg.exe writes no REG_QWORD), for a non-packaged Zoom and a
packaged Teams whose processes run from the paths the records name, while a tone plays
into the default microphone. The program records each call from the devices into a file
named after the program, enters it in the history, and records nothing for a 1 s use or
for a browser (off by default); a program in a folder named with '#' is found, and a stop
written before its start (a clock set back) ends the call."""
import math
import os
import re
import shutil
import time

import audiocheck
import harness
from harness import HarnessError
from test_device import AMPLITUDE, PROGRAM, STATUS, dismiss_port_boxes, pactl, pulse_for, tone_into_microphone
from test_recording import records, recordings

CONSENT = r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\CapabilityAccessManager\ConsentStore\microphone"
ZOOM = r"C:\Program Files\Zoom\bin\Zoom.exe"
# Installed in a folder named with '#': the record's name holds '#' for it and for each '\'.
ZOOM_HASH = r"C:\Program Files\Zoom#Work\bin\Zoom.exe"
CHROME = r"C:\Program Files\Google\Chrome\Application\chrome.exe"
TEAMS_FAMILY = "MSTeams_8wekyb3d8bbwe"
TEAMS = r"C:\Program Files\WindowsApps\MSTeams_24335.206.3315.6059_x64__8wekyb3d8bbwe\ms-teams.exe"
RECORDING = "Recording in progress ..."
OPTIONS_TITLE = "Options"
OTHER_CALLS, PROGRAM_LIST = 1086, 1087


def filetime(t=None):
    """A Unix time as a FILETIME (100 ns since 1601)."""
    return int(((time.time() if t is None else t) + 11644473600) * 10_000_000)


def qword(value):
    return "hex(b):" + ",".join("%02x" % b for b in value.to_bytes(8, "little"))


def write_records(w, entries):
    """entries: [(program, packaged, start FILETIME, stop FILETIME)]. Windows keeps a
    non-packaged program under NonPackaged by its path with '#' for '\\'."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    for program, packaged, start, stop in entries:
        key = CONSENT + "\\" + (program if packaged else "NonPackaged\\" + program.replace("\\", "#"))
        lines += ["[%s]" % key, '"Value"="Allow"', '"LastUsedTimeStart"=%s' % qword(start),
                  '"LastUsedTimeStop"=%s' % qword(stop), ""]
    path = os.path.join(w.root, "consent-%d.reg" % time.monotonic_ns())
    with open(path, "w", encoding="utf-16") as f:
        f.write("\r\n".join(lines))
    r = w._run(["wine", "regedit", "/S", harness.winpath(path)], 60)
    if r.returncode != 0:
        raise HarnessError("regedit /S failed: %s" % r.stderr.decode(errors="replace"))


def start_fake_program(w, windows_path):
    """A process running from the path a record names: a copy of wintool waiting ten
    minutes for a window that never comes."""
    linux = os.path.join(w.prefix, "drive_c", *windows_path[3:].split("\\"))
    os.makedirs(os.path.dirname(linux), exist_ok=True)
    shutil.copy(os.path.join(w.bin_dir, "wintool.exe"), linux)
    return w.start(windows_path, "wait", "no window has this title", "600000")


def wait_recordings(w, count, timeout=30):
    if not harness.wait_for(lambda: len(recordings(w)) == count, timeout, 0.1):
        raise HarnessError("%d recordings, not %d: %s" % (len(recordings(w)), count, recordings(w)))


def wait_records(w, count, timeout=30):
    if not harness.wait_for(lambda: len(records(w)) == count, timeout, 0.1):
        raise HarnessError("record.xml holds %d records, not %d" % (len(records(w)), count))
    return records(w)


def check_call(w, rec, mp3, name, held_s, at_most_s):
    """held_s: from the start's write returning to the stop's write beginning; at_most_s:
    from before the start's write to after the stop's (regedit takes a moment)."""
    assert rec["name"] == name and rec["type"] == "1", rec
    assert rec["file"].endswith("\\" + os.path.basename(mp3)), (rec["file"], mp3)
    assert re.fullmatch(re.escape(name) + r"_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp3", os.path.basename(mp3)), mp3
    d = audiocheck.decode(mp3)
    tone = d.tone_level(0, 440, 0.5, d.duration - 0.5)
    lead = d.first_sound(0)  # the devices open as the recording starts
    gaps = d.silent_stretches(0, start=0.5, end=d.duration - 0.5)
    print("  %s: held %.2f s (at most %.2f s), decoded %.2f s, record %s s, 440 Hz at %.1f dB, left %.1f dB, "
          "first audio %s s, gaps %s, whole call %.1f dB" % (name, held_s, at_most_s, d.duration, rec["duration"], tone,
                                        d.rms_db(0, 0.5, d.duration - 0.5), lead, gaps,
                                        d.tone_db(0, 440, 0.5, d.duration - 0.5)))
    # The watch is told of each change at once; its slow poll (2 s) is only a safety net,
    # so the recording spans the use. On a busy machine the device path under Wine may
    # deliver somewhat less audio than the wall clock saw (without silent stretches), so
    # the file's own length gets a wider margin below than the record's.
    assert held_s - 1.5 <= int(rec["duration"]) <= at_most_s + 1.5, (rec["duration"], held_s, at_most_s)
    assert held_s - 2.5 < d.duration < at_most_s + 0.5, (d.duration, held_s, at_most_s)
    assert abs(tone - 20 * math.log10(AMPLITUDE)) < 3.0, "the microphone's tone is missing"


def test_calls_of_other_programs_are_recorded_from_the_microphone(w):
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 440, seconds=300)
        zoom = start_fake_program(w, ZOOM)
        teams = start_fake_program(w, TEAMS)
        zoom_hash = start_fake_program(w, ZOOM_HASH)
        start_fake_program(w, CHROME)
        # A record in use from before the start: a service holding the microphone all day.
        write_records(w, [(TEAMS_FAMILY, True, filetime(time.time() - 3600), 0)])
        proc = w.start(PROGRAM, log=os.path.join(w.root, "program.out"))
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
        # Idle, the program holds no microphone: no recording stream of PulseAudio's.
        if not harness.stays(lambda: not pactl(pulse, "list", "short", "source-outputs").strip(), 2):
            raise HarnessError("the program holds the microphone while idle")

        # The browser's use comes first and is not recorded: the recording that follows is
        # Zoom's (a recording of the browser would still be running and take its place).
        write_records(w, [(CHROME, False, filetime(), 0)])
        before = time.time()
        write_records(w, [(ZOOM, False, filetime(), 0)])
        t0 = time.time()
        w.wait_text(STATUS, RECORDING, timeout_ms=20000)
        time.sleep(6)  # the call goes on
        t1 = time.time()
        write_records(w, [(ZOOM, False, filetime(t0), filetime())])
        after = time.time()
        w.wait_text(STATUS, "Ready for recording ...", timeout_ms=20000)
        recs = wait_records(w, 1)
        files = recordings(w)
        assert len(files) == 1, files
        check_call(w, recs[0], files[0], "Zoom", t1 - t0, after - before)

        # Teams, packaged; its earlier "in use" record started nothing, its new use does.
        before = time.time()
        write_records(w, [(TEAMS_FAMILY, True, filetime(), 0)])
        t0 = time.time()
        w.wait_text(STATUS, RECORDING, timeout_ms=20000)
        time.sleep(5)
        t1 = time.time()
        write_records(w, [(TEAMS_FAMILY, True, filetime(t0), filetime())])
        after = time.time()
        recs = wait_records(w, 2)
        files = recordings(w)
        teams_file = [f for f in files if os.path.basename(f).startswith("Microsoft Teams_")]
        assert len(files) == 2 and len(teams_file) == 1, files
        check_call(w, recs[1], teams_file[0], "Microsoft Teams", t1 - t0, after - before)

        # A 1 s use: it starts a recording at once, which leaves neither file nor record.
        start = filetime()
        write_records(w, [(ZOOM, False, start, 0)])
        w.wait_text(STATUS, RECORDING, timeout_ms=20000)
        write_records(w, [(ZOOM, False, start, start + 10_000_000)])
        w.wait_text(STATUS, "Ready for recording ...", timeout_ms=20000)
        wait_recordings(w, 2)

        # The Zoom in the folder with '#' is found by its record, and a clock set back during
        # its call writes a stop a minute before the start: that stop still ends the call.
        start = filetime()
        write_records(w, [(ZOOM_HASH, False, start, 0)])
        t0 = time.time()
        w.wait_text(STATUS, RECORDING, timeout_ms=20000)
        time.sleep(4)
        write_records(w, [(ZOOM_HASH, False, start, start - 600_000_000)])
        t1 = time.time()
        w.wait_text(STATUS, "Ready for recording ...", timeout_ms=20000)
        recs = wait_records(w, 3)
        assert recs[2]["name"] == "Zoom", recs[2]
        assert abs(int(recs[2]["duration"]) - (t1 - t0)) <= 3, (recs[2]["duration"], t1 - t0)
        wait_recordings(w, 3)
        harness.stop_process(zoom_hash)

        # Zoom's process ends while its record still says "in use" (a crash): the call ends.
        write_records(w, [(ZOOM, False, filetime(), 0)])
        t0 = time.time()
        w.wait_text(STATUS, RECORDING, timeout_ms=20000)
        time.sleep(4)
        harness.stop_process(zoom)
        t1 = time.time()
        recs = wait_records(w, 4)
        assert recs[3]["name"] == "Zoom", recs[3]
        assert abs(int(recs[3]["duration"]) - (t1 - t0)) <= 3, (recs[3]["duration"], t1 - t0)
        wait_recordings(w, 4)
        w.exit_program(proc)
        assert len(records(w)) == 4, records(w)
        harness.stop_process(teams)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


def test_options_page_lists_the_call_programs(w):
    """The Call Recording page: the switch and the list of programs, each with its check box
    (a browser unchecked, a program Windows saw that is not in the table too); a program
    unchecked there and applied is saved in the profile, and its calls are not recorded."""
    from test_options import close_options, open_options, out, show_tab, tool
    write_records(w, [(r"C:\Tools\Dictate.exe", False, filetime(time.time() - 60), filetime(time.time() - 50))])
    proc = w.start(PROGRAM)
    dismiss_port_boxes(w)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    open_options(w)
    show_tab(w, 1)
    lines = tool(w, "lvitems", OPTIONS_TITLE, str(PROGRAM_LIST)).splitlines()
    print("  " + " | ".join(lines))
    assert lines[:2] == ["1 Microsoft Teams", "1 Zoom"], lines
    assert "0 Google Chrome" in lines and "1 Skype" in lines, lines
    assert lines[-1] == r"0 Dictate (C:\Tools\Dictate.exe)", lines
    assert tool(w, "checked", OPTIONS_TITLE, str(OTHER_CALLS)) == "1"
    print("  screenshot: " + w.screenshot(out("options-call-recording-programs.png")))
    tool(w, "lvcheck", OPTIONS_TITLE, str(PROGRAM_LIST), "Zoom", "0")
    tool(w, "lvcheck", OPTIONS_TITLE, str(PROGRAM_LIST), r"Dictate (C:\Tools\Dictate.exe)", "1")
    close_options(w, 1)
    config = harness.wait_for(lambda: (w.reg_query(r"HKCU\Software\Velmora\config") or {}).get("callprograms"), 20, 0.2)
    assert config and config[1] == r"zoom=0|C:\Tools\Dictate.exe=1", config
    assert (w.reg_query(r"HKCU\Software\Velmora\config") or {}).get("othercalls") == ("REG_BINARY", "01")

    # Zoom switched off: its use records nothing; the chosen program's use that follows does.
    start_fake_program(w, ZOOM)
    start_fake_program(w, r"C:\Tools\Dictate.exe")
    write_records(w, [(ZOOM, False, filetime(), 0)])
    write_records(w, [(r"C:\Tools\Dictate.exe", False, filetime(), 0)])
    w.wait_text(STATUS, RECORDING, timeout_ms=20000)
    files = harness.wait_for(lambda: recordings(w), 20, 0.1)
    assert len(files) == 1 and os.path.basename(files[0]).startswith("Dictate_"), files
    w.exit_program(proc)
