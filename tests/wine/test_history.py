"""The history window as a user sees it: the recordings by day with the badge, a selected
row with its icons, the right-click menu, the program's own player, Delete to the recycle bin,
Open in Explorer, Call and Send IM through the Skype stand-in. Every record and MP3 here
is made by the test itself."""
import ctypes
import math
import os
import re
import struct
import time
import xml.etree.ElementTree as ET

import harness
from harness import TITLE, HarnessError, Sim, stays, wait_for, winpath

PROGRAM = "TovikSkypeRecorder.exe"
HISTORY = "History"
CONFIG = r"HKCU\Software\Velmora\config"
STATUS = 1009
TREE, PLAY, STOP, POSITION = 1015, 1023, 1024, 1025
ROW = 20


def out(name):
    return os.path.join(os.environ.get("TOVIK_TEST_OUT", "."), name)


def make_mp3(path, seconds, rate=16000, freq=440.0):
    """A mono MP3 of a tone, encoded with LAME through its C interface."""
    lame = ctypes.CDLL("libmp3lame.so.0")
    lame.lame_init.restype = ctypes.c_void_p
    gf = ctypes.c_void_p(lame.lame_init())
    lame.lame_set_in_samplerate(gf, rate)
    lame.lame_set_out_samplerate(gf, rate)
    lame.lame_set_num_channels(gf, 1)
    lame.lame_set_mode(gf, 3)  # mono
    lame.lame_set_brate(gf, 32)
    if lame.lame_init_params(gf) < 0:
        raise HarnessError("LAME refused its parameters")
    n = int(rate * seconds)
    pcm = struct.pack("<%dh" % n, *(int(8000 * math.sin(2 * math.pi * freq * i / rate)) for i in range(n)))
    buf = ctypes.create_string_buffer(int(1.25 * n) + 7200)
    samples = (ctypes.c_short * n).from_buffer_copy(pcm)
    size = lame.lame_encode_buffer(gf, samples, samples, n, buf, len(buf))
    data = buf.raw[:size]
    size = lame.lame_encode_flush(gf, buf, len(buf))
    data += buf.raw[:size]
    lame.lame_close(gf)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def store_path(w):
    return os.path.join(w.appdata(), "Tovik", "record.xml")


def write_store(w, records):
    """record.xml in the store's own layout; records are dicts of its seven values."""
    os.makedirs(os.path.dirname(store_path(w)), exist_ok=True)
    lines = ['<?xml version="1.0" encoding="UTF-8" standalone="no"?>', "<rezev>", "\t<list>"]
    for i, r in enumerate(records):
        tag = "rec%s%02d" % (r["time"], i)
        lines.append("\t\t<%s>" % tag)
        for k in ("name", "time", "file", "type", "duration", "new", "note"):
            v = str(r.get(k, {"type": 1, "duration": 0, "new": "true", "note": ""}.get(k, "")))
            v = v.replace("&", "&amp;").replace("<", "&lt;")
            lines.append("\t\t\t<%s>%s</%s>" % (k, v, k))
        lines.append("\t\t</%s>" % tag)
    lines += ["\t</list>", "</rezev>", ""]
    with open(store_path(w), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def read_store(w):
    root = ET.parse(store_path(w)).getroot()
    return [{c.tag: (c.text or "") for c in rec} for rec in root.find("list")]


PORT_BOX = ("Create socket failed! Please make sure your firewall/anti-virus software does NOT block "
            "the port '%d'!")


def wait_ready(w, timeout=60):
    """The main window ready; the audio ports' boxes, when another run on this machine holds
    the fixed ports, are answered (these tests use no audio)."""
    def ready():
        for port in (38377, 38376):
            if w.wintool("press", TITLE, PORT_BOX % port, "OK").returncode == 0:
                return False
        return w.text(STATUS) == "Ready for recording ..."
    if not wait_for(ready, timeout, 0.5):
        raise HarnessError("the main window never became ready")


def start_with_history(w, audio=False):
    if audio:
        # The player renders through Wine's audio output: a private PulseAudio server with a
        # null sink, ended with the test's other processes.
        pulse = harness.Pulse(os.path.join(w.root, "pulse"))
        w.procs.append(pulse.proc)
        pulse.apply(w.env)
        w.pulse = pulse
    proc = w.start(PROGRAM)
    wait_ready(w)
    w.wintool("command", TITLE, "1011")  # the History button
    w.wait_window(HISTORY, 20000)
    w.wait_painted(HISTORY)
    return proc


def mouse(w, x, y, what, control=TREE):
    r = w.wintool("mouse", HISTORY, str(control), str(x), str(y), what)
    if r.returncode != 0:
        raise HarnessError("mouse %s at %d,%d failed" % (what, x, y))


def tree_width(w):
    """The tree's client width: the row icons sit at fixed distances from its right edge."""
    r = w.wintool("client", HISTORY, str(TREE))
    return int(r.stdout.split()[0])


def day(offset_days, hour):
    """Seconds since 1970 of a local wall-clock moment offset_days from today."""
    t = time.localtime(time.time() + offset_days * 86400)
    return int(time.mktime((t.tm_year, t.tm_mon, t.tm_mday, hour, 7, 0, 0, 0, -1)))


BADGE = "FC8C05"


def colours(w, box, control=TREE):
    """{RRGGBB: pixels} of a part of the tree as the screen shows it."""
    r = w.wintool("pixels", HISTORY, str(control), "%d,%d,%d,%d" % box)
    if r.returncode != 0:
        raise HarnessError("could not read the screen")
    return {c: int(n) for c, n in (line.split() for line in r.stdout.decode().splitlines())}


def row_box(w, row, left=0, right=None):
    width = tree_width(w)
    return (left, row * ROW, width if right is None else right, (row + 1) * ROW)


def icon_box(w, row, far, near):
    width = tree_width(w)
    return (width - far, row * ROW + 3, width - near, row * ROW + 17)


def badge_pixels(w):
    return colours(w, row_box(w, 0)).get(BADGE, 0)


def hand_made(w, rows, seconds=2):
    """Records with MP3 files of `seconds` each: (name, days from today, hour, type, new)."""
    rec_dir = os.path.join(w.home, "recordings")
    # Named as the program names its recordings, in the folder Options names: the only
    # files it ever sends to the recycle bin.
    w.reg("add", CONFIG, "/v", "sfolder", "/t", "REG_SZ", "/d", winpath(rec_dir), "/f")
    recs = []
    for name, off, hour, typ, new in rows:
        t = day(off, hour)
        stamp = time.strftime("%Y-%m-%d_%H-%M-%S", time.localtime(t))
        f = make_mp3(os.path.join(rec_dir, "%s_%s.mp3" % (name.replace(",", "_"), stamp)), seconds)
        recs.append({"name": name, "time": t, "file": winpath(f), "type": typ, "duration": 125 + hour,
                     "new": "true" if new else "false", "path": f})
    write_store(w, recs)
    return recs


def menu_at(w, row, x=120, shot=None):
    """Right click on a row, which opens its menu (Wine keeps a menu's entries to its own
    process, so the tests see them in screenshots and by what choosing one does)."""
    mouse(w, x, row * ROW + 8, "right")
    w.wait_painted("#menu")
    if shot:
        w.screenshot(out(shot))


def choose(w, *keys):
    assert w.wintool("menu-key", "-", *keys).returncode == 0, "no menu open"


def playing(w):
    """The Play button reads Pause while something plays, and Stop is enabled."""
    return w.text(PLAY, HISTORY) == "Pause" and w.wintool("enabled", HISTORY, str(STOP)).stdout.strip() == b"1"


DOWN, ESC, ENTER = "0x28", "0x1B", "0x0D"


# Rows of the tree in these tests: 0 totals, 1 Today, then today's recordings newest first,
# then the other days in file order.
DAYS = [("alice", -3, 10, 1, False), ("bob", 0, 9, 2, True), ("carol,dave", -1, 15, 1, True),
        ("alice", 0, 11, 1, False)]


def test_days_badge_selection_and_row_icons(w):
    hand_made(w, DAYS)
    start_with_history(w)
    assert badge_pixels(w) > 20, "no badge on the totals row"
    # Row 2 (today's newest: alice 11:07) selected by a click on its text.
    mouse(w, 120, 2 * ROW + 8, "left")
    sel = colours(w, row_box(w, 2, 60, 100))
    assert sel.get("DDEAFC", 0) > 100, "no selection highlight: %s" % sel
    # Its delete icon in red, its folder icon in the folder's yellow.
    assert any(c.startswith("E5") for c in colours(w, icon_box(w, 2, 19, 5))), "no delete icon"
    assert any(c.startswith("D6") for c in colours(w, icon_box(w, 2, 39, 25))), "no folder icon"
    # Another row shows no icons, until the mouse is over one of their places.
    assert set(colours(w, icon_box(w, 3, 19, 5))) == {"FAFBFC"}
    mouse(w, tree_width(w) - 32, 3 * ROW + 8, "move")
    hover = colours(w, icon_box(w, 3, 39, 25))
    assert sum(n for c, n in hover.items() if c[0] < "C") > 20, "no hover picture: %s" % hover
    assert set(colours(w, icon_box(w, 3, 19, 5))) == {"FAFBFC"}, "the other place shows an icon too"
    w.screenshot(out("history-days-badge-selection.png"))
    # The selection stays shown when the list loses the focus.
    w.wintool("command", TITLE, "1011")
    w.wintool("command", TITLE, "1011")
    assert wait_for(lambda: colours(w, row_box(w, 2, 60, 100)).get("DDEAFC", 0) > 100, 10)


def test_menu_play_to_the_end_marks_seen(w):
    recs = hand_made(w, [("alice", 0, 9, 1, False), ("bob", 0, 10, 2, True)], seconds=6)
    start_with_history(w, audio=True)
    assert badge_pixels(w) > 20
    # Row 2: bob, the newest of today and the only new one. The menu's first entry plays,
    # and while it plays the first entry stops.
    menu_at(w, 2, shot="history-menu-play.png")
    choose(w, DOWN, ENTER)
    assert wait_for(lambda: playing(w), 5), "the menu's first entry did not play"
    menu_at(w, 2, shot="history-menu-stop.png")
    choose(w, DOWN, ENTER)
    assert wait_for(lambda: w.text(PLAY, HISTORY) == "Play", 5), "the menu's first entry did not stop"
    assert w.wintool("enabled", HISTORY, str(STOP)).stdout.strip() == b"0"
    assert stays(lambda: [r["new"] for r in read_store(w)] == ["false", "true"], 3), "stopped early yet marked seen"
    menu_at(w, 2)
    choose(w, DOWN, ENTER)
    assert wait_for(lambda: playing(w), 5)
    # Played to its end: seen in the store and no longer counted in the badge.
    def seen():
        return [r["new"] for r in read_store(w)] == ["false", "false"]
    if not wait_for(seen, 20, 0.5):
        raise HarnessError("not marked seen after playing to the end: %s" % read_store(w))
    assert wait_for(lambda: badge_pixels(w) == 0, 5), "the badge is still there"
    assert not playing(w) and w.text(PLAY, HISTORY) == "Play"
    w.screenshot(out("history-after-play.png"))


def test_stopped_early_stays_new_and_empty_path_is_reported(w):
    recs = hand_made(w, [("bob", 0, 10, 2, True)], seconds=6)
    write_store(w, recs + [{"name": "nofile", "time": day(0, 8), "file": "", "type": 1, "duration": 3}])
    start_with_history(w, audio=True)
    mouse(w, 120, 2 * ROW + 8, "left")
    # Play, pause, resume and stop, each once the one before has taken hold.
    w.wintool("command", HISTORY, str(PLAY))
    assert wait_for(lambda: playing(w), 10), "did not start playing"
    w.wintool("command", HISTORY, str(PLAY))   # pause
    assert wait_for(lambda: w.text(PLAY, HISTORY) == "Play", 10), w.text(PLAY, HISTORY)
    w.wintool("command", HISTORY, str(PLAY))   # resume
    assert wait_for(lambda: playing(w), 10), "did not resume"
    w.wintool("command", HISTORY, str(STOP))
    assert wait_for(lambda: not playing(w), 10), "did not stop"
    assert stays(lambda: [r["new"] for r in read_store(w)] == ["true", "true"], 7), read_store(w)
    assert badge_pixels(w) > 20
    # A record without a file: the user is told, nothing plays.
    mouse(w, 120, 3 * ROW + 8, "left")
    w.wintool("command", HISTORY, str(PLAY))
    assert w.wintool("wait-box", TITLE, "'' file not found!", "5000").returncode == 0
    answer_box(w, "'' file not found!", "OK")


def trash(w):
    folder = os.path.join(w.home, ".local", "share", "Trash", "files")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def delete_row(w, row, answer="&Yes"):
    mouse(w, 120, row * ROW + 8, "left")
    mouse(w, tree_width(w) - 12, row * ROW + 8, "left")
    text = "Are you sure you want to delete the selected item?"
    if w.wintool("wait-box", TITLE, text, "5000").returncode != 0:
        raise HarnessError("no question before deleting")
    answer_box(w, text, answer)
    w.wait_painted(HISTORY)


def answer_box(w, text, button):
    """Presses a box's button until the box has gone (a press that arrives while the box
    is still starting can be lost)."""
    def gone():
        if w.wintool("wait-box", TITLE, text, "0").returncode != 0:
            return True
        w.wintool("press", TITLE, text, button)
        return False
    if not wait_for(gone, 10, 0.5):
        raise HarnessError("the box %r stays" % text)


def test_delete_recycles_the_file_and_drops_the_record(w):
    recs = hand_made(w, [("alice", -1, 9, 1, True), ("bob", 0, 10, 2, False)])
    start_with_history(w)
    assert badge_pixels(w) > 20, colours(w, row_box(w, 0))
    # Row 4 is alice, alone under Yesterday. No first: nothing changes.
    delete_row(w, 4, "&No")
    assert stays(lambda: len(read_store(w)) == 2 and os.path.exists(recs[0]["path"]), 1), read_store(w)
    delete_row(w, 4)
    assert wait_for(lambda: [r["name"] for r in read_store(w)] == ["bob"], 10), read_store(w)
    assert not os.path.exists(recs[0]["path"])
    assert trash(w) == [os.path.basename(recs[0]["path"])]
    assert os.path.exists(recs[1]["path"])
    # The row went with its new mark; the day stays.
    assert wait_for(lambda: badge_pixels(w) == 0, 10), colours(w, row_box(w, 0))
    assert colours(w, row_box(w, 4)) == {"FAFBFC": tree_width(w) * ROW}
    w.screenshot(out("history-after-delete.png"))


def test_delete_never_recycles_a_folder(w):
    folder = os.path.join(w.home, "keep")
    os.makedirs(folder)
    open(os.path.join(folder, "inside.txt"), "w").close()
    write_store(w, [{"name": "odd", "time": day(0, 9), "file": winpath(folder), "type": 1, "duration": 3}])
    start_with_history(w)
    delete_row(w, 2)
    assert wait_for(lambda: read_store(w) == [], 10), read_store(w)
    assert os.path.exists(os.path.join(folder, "inside.txt")) and trash(w) == []


def explorer_lines():
    """Command lines of the Explorer processes running under Wine."""
    lines = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                line = f.read().replace(b"\0", b" ").decode("utf-8", errors="replace")
        except OSError:
            continue
        if "explorer" in line.lower() and "/select" in line:
            lines.append(line)
    return lines


def test_open_starts_explorer_on_the_file(w):
    recs = hand_made(w, [("\u0430\u043b\u0438\u0441\u0430", 0, 9, 1, False), ("bob", 0, 10, 2, False)])
    start_with_history(w)
    # Out of the way of the Explorer windows, which open at the top left.
    w.wintool("move", HISTORY, "540", "280")
    w.wait_painted(HISTORY)
    for row, rec, by_menu in ((3, recs[0], True), (2, recs[1], False)):
        if by_menu:
            menu_at(w, row)
            choose(w, DOWN, DOWN, DOWN, DOWN, ENTER)  # Play, Call, Send IM, Open
        else:  # the row's folder icon
            mouse(w, 120, row * ROW + 8, "left")
            mouse(w, tree_width(w) - 32, row * ROW + 8, "left")
        name = os.path.basename(rec["path"])
        found = wait_for(lambda: [l for l in explorer_lines() if name in l], 15, 0.5)
        if not found:
            w.screenshot(out("history-explorer-missing.png"))
        assert found, "no Explorer for %s: %s" % (name, explorer_lines())
        # Wine shows the line as its arguments, without the quotes.
        assert "/select," + winpath(rec["path"]) in found[0], found
        # For the person who looks at the picture; the test does not depend on Explorer's window.
        w.probe("painted", "recordings", "20000")
        w.screenshot(out("history-explorer-%d.png" % row))
        # Wine's Explorer opens no second window on a folder it shows already.
        w.wintool("close", "recordings")
        wait_for(lambda: not [l for l in explorer_lines() if name in l], 10, 0.5)


SKYPE_SCENARIO = """attach 0
answer GET CURRENTUSERHANDLE = CURRENTUSERHANDLE me
answer chat create alice = CHAT #me/$alice;7 STATUS DIALOG
answer chat create bob =
sleep 60000
"""


def test_call_and_send_im_go_to_skype(w):
    hand_made(w, [("alice,bob", 0, 9, 1, False), ("alice", 0, 10, 2, False), ("bob", 0, 11, 2, False)])
    sim = Sim(w, SKYPE_SCENARIO)
    sim.wait_ready()
    start_with_history(w)
    assert wait_for(lambda: any(c.lower().startswith("get currentuserhandle") for c in sim.commands()), 30)
    # Rows: 2 bob, 3 alice, 4 alice,bob.
    menu_at(w, 4)
    choose(w, DOWN, DOWN, ENTER)  # Call
    assert wait_for(lambda: "call alice,bob" in sim.commands(), 10), sim.commands()
    menu_at(w, 3)
    choose(w, DOWN, DOWN, DOWN, ENTER)  # Send IM
    assert wait_for(lambda: "open chat #me/$alice;7" in sim.commands(), 10), sim.commands()
    cmds = sim.commands()
    assert cmds.index("chat create alice") < cmds.index("open chat #me/$alice;7")
    # bob's chat is never reported: a second Send IM meanwhile sends nothing.
    menu_at(w, 2)
    choose(w, DOWN, DOWN, DOWN, ENTER)
    assert wait_for(lambda: "chat create bob" in sim.commands(), 10)
    menu_at(w, 2)
    choose(w, DOWN, DOWN, DOWN, ENTER)
    assert wait_for(lambda: "chat create bob" in sim.commands(), 20), sim.commands()
    assert stays(lambda: sim.commands().count("chat create bob") == 1
                 and not any(c.startswith("open chat") and "bob" in c for c in sim.commands()), 2), sim.commands()


def test_missing_or_undecodable_file_is_told_and_never_counts_as_played(w):
    rec_dir = os.path.join(w.home, "recordings")
    gone = os.path.join(rec_dir, "gone.mp3")
    text = os.path.join(rec_dir, "notes.mp3")
    os.makedirs(rec_dir, exist_ok=True)
    with open(text, "w") as f:
        f.write("not a recording\n" * 200)
    write_store(w, [{"name": "gone", "time": day(0, 9), "file": winpath(gone), "type": 1, "duration": 3},
                    {"name": "notes", "time": day(0, 8), "file": winpath(text), "type": 1, "duration": 3}])
    start_with_history(w, audio=True)
    # Rows 2 and 3: today's newest first. Each is told with its reason; nothing plays, not
    # even silence, and neither counts as played.
    for row, path, reason in ((2, gone, "The file is not there."),
                              (3, text, "The file holds no MP3 or Opus sound that can be decoded.")):
        mouse(w, 120, row * ROW + 8, "left")
        w.wintool("command", HISTORY, str(PLAY))
        told = "'%s' cannot be played. %s" % (winpath(path), reason)
        assert w.wintool("wait-box", TITLE, told, "10000").returncode == 0, told
        if row == 2:
            w.screenshot(out("history-missing-file.png"))
        answer_box(w, told, "OK")
        assert stays(lambda: not playing(w) and w.text(PLAY, HISTORY) == "Play", 2), w.text(PLAY, HISTORY)
        assert w.wintool("send", HISTORY, str(POSITION), "0x400", "0", "0").stdout.strip() == b"0"
    assert [r["new"] for r in read_store(w)] == ["true", "true"]
    assert badge_pixels(w) > 20


def slider(w):
    """The position slider's place (TBM_GETPOS), in milliseconds."""
    return int(w.wintool("send", HISTORY, str(POSITION), "0x400", "0", "0").stdout.strip())


def make_opus(path, seconds, freq):
    """An Opus recording of a tone, made by opusenc (Debian's opus-tools) from a WAV."""
    import subprocess
    import wave
    rate = 16000
    wav = path + ".wav"
    with wave.open(wav, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        n = int(rate * seconds)
        f.writeframes(struct.pack("<%dh" % n, *(int(8000 * math.sin(2 * math.pi * freq * i / rate)) for i in range(n))))
    subprocess.run(["opusenc", "--quiet", "--bitrate", "32", wav, path], check=True, timeout=60)
    os.remove(wav)
    return path


def test_own_player_plays_mp3_and_opus_in_real_time_and_is_heard(w):
    import subprocess
    import audiocheck
    rec_dir = os.path.join(w.home, "recordings")
    w.reg("add", CONFIG, "/v", "sfolder", "/t", "REG_SZ", "/d", winpath(rec_dir), "/f")
    mp3 = make_mp3(os.path.join(rec_dir, "alice_mp3.mp3"), 7, freq=440.0)
    opus = make_opus(os.path.join(rec_dir, "bob_opus.opus"), 7, 660.0)
    write_store(w, [{"name": "alice", "time": day(0, 10), "file": winpath(mp3), "type": 1, "duration": 7},
                    {"name": "bob", "time": day(0, 9), "file": winpath(opus), "type": 1, "duration": 7}])
    start_with_history(w, audio=True)
    subprocess.run(["pactl", "set-default-sink", "tovik_null"], env=w.pulse.env, check=True, timeout=20)
    # Row 2: alice's MP3 (440 Hz); row 3: bob's Opus (660 Hz).
    for row, freq, name in ((2, 440.0, "mp3"), (3, 660.0, "opus")):
        raw = os.path.join(w.root, "heard-%s.raw" % name)
        with open(raw, "wb") as sink:
            rec = subprocess.Popen(["parec", "--device=tovik_null.monitor", "--rate=16000", "--channels=1",
                                    "--format=s16le", "--raw"], env=w.pulse.env, stdout=sink)
            try:
                mouse(w, 120, row * ROW + 8, "left")
                w.wintool("command", HISTORY, str(PLAY))
                assert wait_for(lambda: playing(w), 10), "%s did not start playing" % name
                # The slider moves with the clock: from one of its steps past the first 2 s
                # (while Wine's new stream starts, its queue drains slower than the clock) to
                # one 3 s later.
                marks = []
                def moved():
                    pos = slider(w)
                    if pos >= 2000 and (not marks or pos != marks[-1][1]):
                        marks.append((time.monotonic(), pos))
                    return len(marks) > 1 and marks[-1][1] - marks[0][1] >= 3000
                assert wait_for(moved, 15, 0.02), "%s: the position stood still: %s" % (name, marks)
                (t0, p0), (t1, p1) = marks[0], marks[-1]
                rate = (p1 - p0) / ((t1 - t0) * 1000.0)
                assert 0.85 < rate < 1.15, "%s: position %d ms in %.0f ms of the clock" % (name, p1 - p0, (t1 - t0) * 1000)
                assert wait_for(lambda: not playing(w), 10), "%s did not end" % name
            finally:
                harness.stop_process(rec)
        with open(raw, "rb") as f:
            data = f.read()
        samples = list(struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2]))
        heard = audiocheck.Decoded(16000, 1, [samples])
        # Half-second steps where the tone is heard at the level it was made at (-12 dBFS).
        steps = [heard.tone_db(0, freq, t / 2.0, t / 2.0 + 0.5) for t in range(int(heard.duration * 2))]
        loud = [round(db, 1) for db in steps if db > -16.0]
        assert len(loud) >= 8, "%s: the tone was heard for %d half seconds: %s" % (name, len(loud), steps)
        assert all(db < -8.0 for db in loud), steps
    # Both played to their end: seen.
    assert wait_for(lambda: [r["new"] for r in read_store(w)] == ["false", "false"], 10), read_store(w)


WM_TRAY_NOTIFY, WM_LBUTTONUP = 0x501, 0x202


def window_state(w, title):
    visible, _, rect = w.wintool("state", title).stdout.decode().split()
    return visible == "1", [int(v) for v in rect.split(",")]


def test_history_button_tray_and_close_and_its_place_at_exit(w):
    hand_made(w, [("alice", 0, 9, 1, True)])
    proc = w.start(PROGRAM)
    wait_ready(w)
    # Made at start-up, hidden, and owned by the main window.
    assert window_state(w, HISTORY)[0] is False
    w.wintool("command", TITLE, "1011")
    assert wait_for(lambda: window_state(w, HISTORY)[0], 10), "History did not show the window"
    main = window_state(w, TITLE)[1]
    visible, rect = window_state(w, HISTORY)
    assert (rect[0], rect[1]) == (main[0], main[3]), (main, rect)  # under the main window, left-aligned
    assert rect[2] - rect[0] >= 438 and rect[3] - rect[1] >= 162
    w.wintool("command", TITLE, "1011")
    assert wait_for(lambda: not window_state(w, HISTORY)[0], 10), "History did not hide the window"
    # The tray icon's click brings both back; the close button only hides the history.
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_LBUTTONUP))
    assert wait_for(lambda: window_state(w, HISTORY)[0], 10), "the tray click did not show the history"
    w.wintool("command", HISTORY, "1000")
    assert wait_for(lambda: not window_state(w, HISTORY)[0], 10)
    assert window_state(w, TITLE)[0]
    # At exit "hispos" keeps the main window's rectangle, wherever the history window was.
    w.wintool("command", TITLE, "1011")
    assert wait_for(lambda: window_state(w, HISTORY)[0], 10)
    w.wintool("move", HISTORY, "300", "420")
    assert wait_for(lambda: window_state(w, HISTORY)[1][:2] == [300, 420], 10)
    main = window_state(w, TITLE)[1]
    w.exit_program(proc)
    assert w.reg_query(CONFIG)["hispos"][1] == "%d,%d,%d,%d" % tuple(main)


def test_four_starts_with_the_history_shown_open_the_main_window_where_it_was_left(w):
    """The history window sits under the main window; were its rectangle the one saved,
    each start would open the main window one window-height lower."""
    hand_made(w, [("alice", 0, 9, 1, True)])
    places, saved = [], []
    for start in range(4):
        proc = w.start(PROGRAM)
        wait_ready(w)
        if start == 0:
            w.wintool("move", TITLE, "300", "150")
            assert wait_for(lambda: window_state(w, TITLE)[1][:2] == [300, 150], 10)
        w.wintool("command", TITLE, "1011")
        assert wait_for(lambda: window_state(w, HISTORY)[0], 10), "History did not show the window"
        main = window_state(w, TITLE)[1]
        history = window_state(w, HISTORY)[1]
        assert (history[0], history[1]) == (main[0], main[3]), (main, history)  # below it, as always
        places.append(main[:2])
        w.exit_program(proc)
        saved.append(w.reg_query(CONFIG)["hispos"][1])
    assert places == [[300, 150]] * 4, places
    assert all(v.startswith("300,150,") for v in saved), saved


def write_100000_records(w):
    """The size of the store benchmark, in the store's own layout."""
    os.makedirs(os.path.dirname(store_path(w)), exist_ok=True)
    note = "n" * 210
    with open(store_path(w), "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8" standalone="no"?>\n<rezev>\n\t<list>\n')
        for i in range(100000):
            partner = "partner_%d" % (i % 700)
            t = 1300000000 + i * 3600
            f.write("\t\t<rec%d>\n\t\t\t<name>%s</name>\n\t\t\t<time>%d</time>\n"
                    "\t\t\t<file>C:\\rec\\%s_%d.mp3</file>\n\t\t\t<type>%d</type>\n"
                    "\t\t\t<duration>%d</duration>\n\t\t\t<new>%s</new>\n\t\t\t<note>%s</note>\n\t\t</rec%d>\n"
                    % (i, partner, t, partner, t, 1 + i % 2, (i * 37) % 5000,
                       "false" if i % 3 else "true", note, i))
        f.write("\t</list>\n</rezev>\n")


def test_a_history_of_100000_records(w):
    """The program starts with the benchmark's history and the window shows it (the
    fill's time is measured by bench/win32/bench_history_window.cpp)."""
    write_100000_records(w)
    start_with_history(w)
    assert badge_pixels(w) > 20
    # The list scrolls to its last rows: a click low on its scroll bar pages down.
    before = colours(w, row_box(w, 5))
    width = tree_width(w)
    for _ in range(3):
        mouse(w, width + 8, 200, "left")
    assert wait_for(lambda: colours(w, row_box(w, 5)) != before, 10), "the list did not scroll"
    w.screenshot(out("history-100000.png"))


NOTIFIER = "Tovik Skype Recorder notifier"


def test_start_hidden_stays_hidden_however_long_the_start_takes(w):
    """A large history makes the start-up long; "starthide" must not depend on how long."""
    write_100000_records(w)
    w.reg("add", CONFIG, "/v", "starthide", "/t", "REG_BINARY", "/d", "01", "/f")
    proc = w.start(PROGRAM)
    wait_ready(w, timeout=180)
    # The notice comes once the start is over and the dialog loop's own showing was held back.
    def shown(title):
        r = w.wintool("state", title)
        return r.returncode == 0 and r.stdout.split()[0] == b"1"
    assert wait_for(lambda: shown(NOTIFIER), 120), "no \"is running\" notice"
    assert not window_state(w, TITLE)[0], "the main window showed although starthide is set"
    w.wintool("post", TITLE, str(WM_TRAY_NOTIFY), "1", str(WM_LBUTTONUP))
    assert wait_for(lambda: window_state(w, TITLE)[0], 10), "the tray click did not show the window"
    w.exit_program(proc)
