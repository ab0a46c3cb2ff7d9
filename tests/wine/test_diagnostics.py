"""The log beside record.xml, the diagnostics report a user saves, and a crash that tells:
a recorded call on each path leaves its lines in the log; the report is saved through the
shell's save dialog from the tray menu and unpacked; a thread started at an invalid address
inside the running program crashes it, and the next start tells it once and finds the dump."""
import os
import re
import struct
import subprocess
import zipfile

import harness
from harness import TITLE, HarnessError, wait_for, winpath
from test_recording import CONFIG, PROGRAM, STATUS, call_scenario, use_skype_audio, wait_for_record
from test_recovery import MIC_AMPLITUDE, NOTIFIER, device_scenario, notices, start_logged

FILE_NAME = 1148  # the shell save dialog's file name box (cmb13)
SAVE_TITLE = "Save a diagnostics report"
WM_TRAY_NOTIFY = 0x501
WM_RBUTTONUP = 0x205
WM_COMMAND = 0x111
ID_TRAY_REPORT = 32780
HELP_BUTTON = 1013
LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}Z (.*)$")


def out(name):
    return os.path.join(os.environ.get("TOVIK_TEST_OUT", "/tmp"), name)


def data_folder(w):
    return os.path.join(w.appdata(), "Tovik")


def log_lines(w):
    """The log's events, oldest first; every line must carry its time stamp."""
    path = os.path.join(data_folder(w), "tovik.log")
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    events = []
    for line in text.split("\r\n")[:-1]:
        m = LINE.match(line)
        assert m, "a line without its time: %r" % line
        events.append(m.group(1))
    return events


def one(events, pattern):
    found = [e for e in events if re.fullmatch(pattern, e)]
    assert len(found) == 1, (pattern, found, events)
    return re.fullmatch(pattern, found[0])


def check_run(events, microphone):
    one(events, r"start: Tovik Skype Recorder \d+\.\d+\.\d+ on Windows \d+\.\d+\.\d+")
    one(events, r"exit: Tovik Skype Recorder \d+\.\d+\.\d+")
    # Wine has endpoints only with an audio server, which the devices' test starts.
    if microphone:
        assert any(re.fullmatch(r"endpoint: microphone \".+\" active, \d+ Hz, \d+ ch, \d+-bit \w+.*", e) for e in events), events
    else:
        one(events, r"endpoint: none found")


def save_report(w, target):
    """Through the save dialog, as a user fills it in."""
    w.wait_window(SAVE_TITLE, 15000)
    w.wait_painted(SAVE_TITLE)
    assert w.run("acctool.exe", "set-text", SAVE_TITLE, str(FILE_NAME), winpath(target)).returncode == 0
    w.wintool("command", SAVE_TITLE, "1")
    if not wait_for(lambda: os.path.exists(target), 20):
        raise HarnessError("no report at %s" % target)
    return zipfile.ZipFile(target)


def read_minidump(data):
    """The streams of a minidump as {type: bytes}, by the documented layout (MINIDUMP_HEADER,
    MINIDUMP_DIRECTORY)."""
    signature, _, count, rva = struct.unpack_from("<4sIII", data, 0)
    assert signature == b"MDMP", signature
    streams = {}
    for i in range(count):
        kind, size, at = struct.unpack_from("<III", data, rva + 12 * i)
        streams[kind] = data[at:at + size]
    return streams


THREAD_LIST, MODULE_LIST, EXCEPTION, MEMORY64_LIST = 3, 4, 6, 9


def test_a_recorded_call_on_skypes_streams_leaves_its_lines_in_the_log(w):
    use_skype_audio(w)
    sim = harness.Sim(w, call_scenario(talk_ms=5000, tail_ms=3000))
    sim.wait_ready()
    proc = w.start(PROGRAM)
    sim.finish(timeout=90)
    rec = wait_for_record(w)[0]
    w.exit_program(proc)
    events = log_lines(w)
    print("\n".join("  | " + e for e in events))
    check_run(events, microphone=False)
    started = one(events, r"recording started \(Skype call\): (.*\\echo123_[-\d_]+\.mp3) from Skype's streams")
    assert started.group(1) == rec["file"], (started.group(1), rec)
    ended = one(events, r"recording ended: (.*), (\d+) s, record saved")
    assert ended.group(1) == rec["file"] and ended.group(2) == rec["duration"], (ended.groups(), rec)
    assert events.index(started.group(0)) < events.index(ended.group(0)) < len(events) - 1


def device_call(call, talk_ms):
    """The devices' call of the recovery tests, finished by Skype this time."""
    scenario = device_scenario(call, talk_ms).rstrip()
    assert scenario.endswith("\nexit")
    return scenario[:-len("exit")] + 'send "CALL %s STATUS FINISHED"\nsleep 3000\nexit\n' % call


def test_a_recorded_call_on_the_devices_leaves_its_lines_in_the_log(w):
    pulse = harness.Pulse(os.path.join(w.root, "pulse"))
    pulse.apply(w.env)
    player = None
    try:
        subprocess.run(["pactl", "set-default-source", "tovik_mic.monitor"], env=pulse.env, timeout=20, check=True)
        wav = os.path.join(w.root, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "120", "sine", "440",
                        "vol", str(MIC_AMPLITUDE)], check=True, timeout=60)
        player = pulse.play("tovik_mic", wav)
        w.reg("add", CONFIG, "/v", "capf", "/t", "REG_DWORD", "/d", "1", "/f")
        sim = harness.Sim(w, device_call("6161", 6000))
        sim.wait_ready()
        proc = w.start(PROGRAM)
        sim.finish(timeout=90)
        rec = wait_for_record(w)[0]
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()
    events = log_lines(w)
    print("\n".join("  | " + e for e in events))
    check_run(events, microphone=True)
    started = one(events, r"recording started \(Skype call\): (.*\.mp3) from the devices \(microphone (.+), speaker (.+)\)")
    assert started.group(1) == rec["file"], (started.groups(), rec)
    # The microphone's stream opened with its format; Wine has no loopback, which is logged once.
    assert any(re.fullmatch(r"capture microphone: (re)?opened \".+\" \((default|chosen)\), \d+ Hz, \d+ ch, \d+-bit \w+", e)
               for e in events), events
    ended = one(events, r"recording ended: (.*), (\d+) s, record saved")
    assert ended.group(1) == rec["file"] and ended.group(2) == rec["duration"], (ended.groups(), rec)
    assert 5 <= int(rec["duration"]) <= 9, rec


def test_the_report_is_saved_from_the_tray_menu_and_holds_its_files(w):
    pulse = harness.Pulse(os.path.join(w.root, "pulse"))  # Wine has endpoints with an audio server only
    pulse.apply(w.env)
    try:
        report_from_the_menus(w)
    finally:
        pulse.stop()


def report_from_the_menus(w):
    w.reg("add", CONFIG, "/v", "capf", "/t", "REG_DWORD", "/d", "1", "/f")
    proc = w.start(PROGRAM)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    # The Help button's menu, then the tray menu: both offer the report.
    w.wintool("click", TITLE, str(HELP_BUTTON))
    assert wait_for(lambda: w.wintool("menu-key", "-").returncode == 0, 10), "no Help menu"
    w.screenshot(out("help-menu.png"))
    w.wintool("menu-key", "-", "0x1B")
    assert w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_RBUTTONUP)).returncode == 0
    assert wait_for(lambda: w.wintool("menu-key", "-").returncode == 0, 10), "no tray menu"
    w.screenshot(out("tray-menu.png"))
    assert w.wintool("menu-key", "-", "0x44").returncode == 0  # D: Save a diagnostics report...
    target = os.path.join(w.home, "report.zip")
    z = save_report(w, target)
    w.exit_program(proc)
    names = z.namelist()
    print("  " + ", ".join("%s (%d bytes)" % (i.filename, i.file_size) for i in z.infolist()))
    assert z.testzip() is None
    assert names[:5] == ["system.txt", "endpoints.txt", "settings.txt", "recordings.txt", "logs/tovik.log"], names
    assert not any(n.startswith("crash/") for n in names), names
    system = z.read("system.txt").decode()
    assert re.match(r"Tovik Skype Recorder \d+\.\d+\.\d+\r\nWindows \d+\.\d+\.\d+\r\n", system), system
    assert "capf = REG_DWORD 1\r\n" in z.read("settings.txt").decode()
    assert z.read("recordings.txt").decode() == "recordings: 0\r\ntotal length: 0 s\r\n"
    assert re.search(r"^microphone \".+\" active, \d+ Hz, \d+ ch, \d+-bit \w+", z.read("endpoints.txt").decode(), re.M)
    log = z.read("logs/tovik.log").decode()
    assert "start: Tovik Skype Recorder" in log


def test_a_crash_writes_a_dump_and_the_next_start_tells_it_once(w):
    proc, _ = start_logged(w, "crashing.out")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    r = w.wintool("crash", TITLE)
    assert r.returncode == 0, r
    w.wait_exit(proc, 60)
    folder = data_folder(w)
    dumps = sorted(n for n in os.listdir(folder) if re.fullmatch(r"tovik-crash-\d{8}-\d{6}\.dmp", n))
    events = log_lines(w)
    print("  " + ", ".join(os.listdir(folder)))
    print("\n".join("  | " + e for e in events[-3:]))
    crash = one(events, r"crash: exception 0x([0-9A-F]{8}) at (0x)?[0-9a-fA-F]+ on thread (\d+); (.*)")
    assert crash.group(1) == "C0000005", crash.groups()
    assert crash.group(3) == r.stdout.decode().strip(), "the crashed thread is the one the tool started"
    assert len(dumps) == 1, os.listdir(folder)
    assert crash.group(4) == "minidump " + dumps[0], crash.groups()
    # The program's threads and stacks and the exception, without its whole memory.
    with open(os.path.join(folder, dumps[0]), "rb") as f:
        streams = read_minidump(f.read())
    threads = struct.unpack_from("<I", streams[THREAD_LIST])[0]
    thread_id, _, code = struct.unpack_from("<III", streams[EXCEPTION])
    print("  minidump %s: %d bytes, streams %s, %d threads; exception 0x%08X on thread %d" % (
        dumps[0], os.path.getsize(os.path.join(folder, dumps[0])), sorted(streams), threads, code, thread_id))
    assert threads >= 3 and MODULE_LIST in streams and MEMORY64_LIST not in streams, sorted(streams)
    assert (code, thread_id) == (0xC0000005, int(crash.group(3)))
    assert os.path.exists(os.path.join(folder, "crash.pending"))

    proc, log = start_logged(w, "after-crash.out")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    if wait_for(lambda: w.wintool("visible", NOTIFIER).stdout.strip() == b"1", 15):
        w.screenshot(out("crash-notice.png"))
    # The report of this start holds the dump.
    w.wintool("post", TITLE, str(WM_COMMAND), str(ID_TRAY_REPORT), "0")
    z = save_report(w, os.path.join(w.home, "after-crash.zip"))
    w.exit_program(proc)
    told = [t.replace('\\"', '"') for t in notices(w, log)]  # the debugger output escapes quotes
    assert told == ["It ended unexpectedly last time: \"Save a diagnostics report...\" keeps the crash report"], told
    assert not os.path.exists(os.path.join(folder, "crash.pending"))
    assert "crash/" + dumps[0] in z.namelist(), z.namelist()
    with open(os.path.join(folder, dumps[0]), "rb") as f:
        assert z.read("crash/" + dumps[0]) == f.read()
    assert any(re.fullmatch(r"the last run ended in a crash; minidump .*\\" + re.escape(dumps[0]), e)
               for e in log_lines(w)), log_lines(w)

    # Told once: the start after says nothing of it.
    proc, log = start_logged(w, "later.out")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    w.exit_program(proc)
    assert notices(w, log) == [], notices(w, log)


def test_an_abort_writes_a_dump_too(w):
    # The C runtime's own end (abort, here on a thread of the program) passes the crash
    # handler as an exception no one handles would.
    proc, _ = start_logged(w, "aborting.out")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    r = w.wintool("abort", TITLE)
    assert r.returncode == 0, r
    w.wait_exit(proc, 60)
    folder = data_folder(w)
    dumps = sorted(n for n in os.listdir(folder) if re.fullmatch(r"tovik-crash-\d{8}-\d{6}\.dmp", n))
    crash = one(log_lines(w), r"crash: exception 0x([0-9A-F]{8}) at (0x)?[0-9a-fA-F]+ on thread (\d+); (.*)")
    print("  " + ", ".join("%s %d" % (n, os.path.getsize(os.path.join(folder, n))) for n in os.listdir(folder)))
    assert crash.group(1) == "E0000002", crash.groups()
    assert len(dumps) == 1 and crash.group(4) == "minidump " + dumps[0], (os.listdir(folder), crash.groups())
    with open(os.path.join(folder, "crash.pending"), "rb") as f:
        assert f.read() == dumps[0].encode() + b"\r\n"
