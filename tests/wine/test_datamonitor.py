"""Calls of the Store edition of Skype, which has no control interface, seen in its data
files: the stand-in runs as "SkypeApp.exe" from a package folder, the test writes the
edition's database (a real SQLite file) and its log while the program runs, and the
program records the call under the partner's name."""
import glob
import os
import re
import shutil
import sqlite3
import time
import xml.etree.ElementTree as ET

from harness import HarnessError, Sim, stays, wait_for

PROGRAM = "TovikSkypeRecorder.exe"
CONFIG = r"HKCU\Software\Velmora\config"
STATUS = 1009
PUBLISHER = "_kzf8qxf38zg5c"
PACKAGE = "Microsoft.SkypeApp_15.0.0_x64_" + PUBLISHER
READER = "ZEDovizo.dll"
# The Store edition answers no Discover: it has no control interface.
IDLE_SKYPE = "attach none\nsleep 180000\nexit\n"


def user_folder(w):
    return os.path.join(w.prefix, "drive_c", "users", w.user)


def database_folder(w):
    return os.path.join(user_folder(w), "AppData", "Local", "Packages", "Microsoft.SkypeApp" + PUBLISHER, "LocalState")


def log_folder(w):
    return os.path.join(w.appdata(), "Microsoft", "Skype for Store", "logs")


def program_output(w):
    with open(os.path.join(w.root, "program.out"), encoding="utf-8", errors="replace") as f:
        return f.read()


def debug_lines(w, text):
    # Wine writes each text twice (OutputDebugStringA and dispatch_exception); one counts.
    return [l for l in program_output(w).splitlines() if "OutputDebugStringA" in l and text in l]


def start_program(w, exe=PROGRAM):
    # Debug output carries the monitor's own notes (watch started, query run).
    w.env["WINEDEBUG"] = "-all,warn+seh"  # OutputDebugString
    proc = w.start(exe, log=os.path.join(w.root, "program.out"))
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    return proc


def start_store_skype(w):
    """The stand-in as the Store edition's executable, inside its package folder."""
    folder = os.path.join(w.prefix, "drive_c", "Program Files", "WindowsApps", PACKAGE)
    os.makedirs(folder, exist_ok=True)
    exe = os.path.join(folder, "SkypeApp.exe")
    shutil.copy(w.exe("skype-sim.exe"), exe)
    sim = Sim(w, IDLE_SKYPE, name="store-skype", exe=exe)
    sim.wait_ready()
    return sim


def record_with_skype_stream_path(w):
    # The Skype stream path records a file even with no stream arriving, so these tests
    # need no audio device; which path records is the controller's choice ("capf") and
    # the same for every kind of call.
    w.reg("add", CONFIG, "/v", "capf", "/t", "REG_DWORD", "/d", "0", "/f")


class Database:
    """The edition's database, written as Skype writes it: one file, rows appended."""

    def __init__(self, folder, name="main.db"):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, name)
        with self._open() as c:
            c.execute("CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, messagetype TEXT, content TEXT)")

    def _open(self):
        c = sqlite3.connect(self.path)
        # No journal file beside the database: each write is one change of main.db.
        c.execute("PRAGMA journal_mode=MEMORY")
        return c

    def add(self, kind, content):
        c = self._open()
        with c:
            c.execute("INSERT INTO messages (messagetype, content) VALUES (?, ?)", (kind, content))
        c.close()

    def chat(self, text="hello"):
        self.add("Text", text)

    def call_started(self, who):
        self.add("Event/Call", '<partlist type="started" alt=""><part identity="8:%s"><name>x</name></part></partlist>' % who)

    def call_ended(self, who):
        self.add("Event/Call", '<partlist type="ended" alt=""><part identity="8:%s"></part></partlist>' % who)


class Log:
    def __init__(self, folder, name="skype-2026-12-13.log"):
        os.makedirs(folder, exist_ok=True)
        self.path = os.path.join(folder, name)
        self.write("INFO [UI] main window shown")

    def write(self, line):
        with open(self.path, "a", encoding="utf-8", newline="") as f:
            f.write("2026-12-13T03:00:00.000Z " + line + "\r\n")

    def call(self, state, who):
        self.write("INFO [Calling] callStateChanged state=%s participant=8:%s" % (state, who))


def records(w):
    path = os.path.join(w.appdata(), "Tovik", "record.xml")
    if not os.path.exists(path):
        return []
    root = ET.parse(path).getroot()
    return [{child.tag: (child.text or "") for child in rec} for rec in root.find("list")]


def recordings(w):
    return sorted(glob.glob(os.path.join(w.documents(), "Tovik Skype Recorder", "*.mp3")))


def wait_debug(w, text, count=1, timeout=30):
    if not wait_for(lambda: len(debug_lines(w, text)) >= count, timeout, 0.05):
        raise HarnessError("no %d debug line(s) with %r; output:\n%s" % (count, text, program_output(w)[-3000:]))


def settle_queries(w, text, quiet=3.0, timeout=30):
    """Waits until no new query line has come for `quiet` seconds; returns their number."""
    end = time.time() + timeout
    n = len(debug_lines(w, text))
    last = time.time()
    while time.time() < end:
        time.sleep(0.2)
        m = len(debug_lines(w, text))
        if m != n:
            n, last = m, time.time()
        elif time.time() - last >= quiet:
            return n
    raise HarnessError("the queries never settled")


def test_a_call_in_the_database_is_recorded_under_its_partner(w):
    record_with_skype_stream_path(w)
    proc = start_program(w)

    db = Database(database_folder(w))
    db.chat("before Skype ran")

    # Skype appears after the program: the database watch starts once it runs.
    assert stays(lambda: not any("LocalState" in l for l in debug_lines(w, "watching")), 4), debug_lines(w, "watching")
    t0 = time.time()
    sim = start_store_skype(w)
    wait_debug(w, "LocalState")
    print("  the database watch started %.1f s after the stand-in was ready" % (time.time() - t0))
    assert any(PUBLISHER + "\\\\LocalState" in l for l in debug_lines(w, "watching")), debug_lines(w, "watching")
    if not wait_for(lambda: any("LocalState" in l for l in debug_lines(w, "watch ready")), 30, 0.05):
        raise HarnessError("the database watch did not start: " + program_output(w)[-3000:])

    # The first change only learns where the database stands.
    db.chat("first change")
    wait_debug(w, "database query")
    settled = settle_queries(w, "database query")

    # Two quick changes while the query waits make one query.
    db.chat("one")
    time.sleep(0.15)
    db.chat("two")
    after_two = settle_queries(w, "database query")
    assert after_two == settled + 1, (settled, after_two, debug_lines(w, "database query"))
    assert records(w) == []

    db.call_started("a/b:c")
    w.wait_text(STATUS, "Recording in progress ...", timeout_ms=30000)
    shot = w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "datamonitor-recording.png"))
    assert os.path.getsize(shot) > 0
    time.sleep(3)
    # Skype closed after the call: the end it wrote is still read from the watched folder.
    sim.proc.kill()
    sim.proc.wait()
    time.sleep(1)
    db.call_ended("a/b:c")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=30000)
    if not wait_for(lambda: len(records(w)) == 1, 30, 0.1):
        raise HarnessError("no record after the call's end: %s" % records(w))
    rec = records(w)[0]
    assert rec["name"] == "a/b:c", rec
    files = recordings(w)
    assert len(files) == 1, files
    assert re.fullmatch(r"a-b-c_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp3", os.path.basename(files[0])), files
    assert rec["file"].endswith("\\" + os.path.basename(files[0])), rec
    assert 2 <= int(rec["duration"]) <= 10, rec

    # A new file appearing in the folder is no reason to read the database.
    before = settle_queries(w, "database query")
    staged = os.path.join(w.root, "other.db")
    shutil.copy(db.path, staged)
    os.rename(staged, os.path.join(database_folder(w), "other.db"))
    assert stays(lambda: len(debug_lines(w, "database query")) == before, 3), debug_lines(w, "database query")

    w.exit_program(proc)


def test_a_call_in_the_log_is_read_by_the_log_reader(w):
    record_with_skype_stream_path(w)
    log = Log(log_folder(w))
    proc = start_program(w)
    wait_debug(w, "Skype for Store", timeout=20)  # the log watch: the log exists from the start
    wait_debug(w, "watch ready")

    log.call("Ringing", "live:dora")
    wait_debug(w, "log query")
    assert stays(lambda: records(w) == [] and w.text(STATUS) == "Ready for recording ...", 2), w.text(STATUS)

    log.call("Connected", "live:dora")
    w.wait_text(STATUS, "Recording in progress ...", timeout_ms=30000)
    time.sleep(2)
    log.call("Finished", "live:dora")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=30000)
    if not wait_for(lambda: len(records(w)) == 1, 30, 0.1):
        raise HarnessError("no record after the call's end: %s" % records(w))
    assert records(w)[0]["name"] == "live:dora", records(w)
    assert os.path.basename(recordings(w)[0]).startswith("live-dora_"), recordings(w)
    assert not any("no log reader" in l for l in debug_lines(w, "log query"))
    w.exit_program(proc)


def test_a_log_reader_outside_the_program_folder_is_never_loaded(w):
    """The program in a folder without the reader; the reader in the current folder and
    in the system folder, both on the DLL search path. Log changes are noticed, never
    reported as calls. On the way, a database folder that Skype makes late."""
    record_with_skype_stream_path(w)
    app = os.path.join(w.root, "app")
    os.makedirs(app)
    for f in os.listdir(w.bin_dir):
        if f == PROGRAM or (f.lower().endswith(".dll") and f != READER):
            shutil.copy(os.path.join(w.bin_dir, f), app)
    shutil.copy(os.path.join(w.bin_dir, READER), w.root)  # the program's current folder
    shutil.copy(os.path.join(w.bin_dir, READER), os.path.join(w.prefix, "drive_c", "windows", "system32"))
    log = Log(log_folder(w))
    proc = start_program(w, os.path.join(app, PROGRAM))
    wait_debug(w, "Skype for Store", timeout=20)
    wait_debug(w, "watch ready")

    # Skype runs but has not made its database folder yet: no watch (and no box about a
    # folder that cannot be watched) until the folder is there.
    start_store_skype(w)
    assert stays(lambda: not any("LocalState" in l for l in debug_lines(w, "watching")), 5), debug_lines(w, "watching")
    Database(database_folder(w))
    wait_debug(w, "LocalState")

    log.call("Connected", "live:eve")
    wait_debug(w, "log query")
    assert stays(lambda: all("no log reader" in l for l in debug_lines(w, "log query"))
                 and w.text(STATUS) == "Ready for recording ...", 3), (debug_lines(w, "log query"), w.text(STATUS))
    assert records(w) == [] and recordings(w) == []
    w.exit_program(proc)
