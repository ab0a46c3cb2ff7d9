"""The program killed mid-call (taskkill /F, as the Task Manager does): its MP3 is on disk
but no record was written. The next start enters that recording from the journal it left,
with the length of the audio that reached the disk, and the file decodes with each side in
its channel. Once on Skype's two streams, once on the devices (under Wine the microphone
only: no loopback, so the right channel is silent)."""
import math
import os
import re
import subprocess
import time

import audiocheck
import harness
from calls import ATTACHED, call_answers, call_taken
from harness import TITLE, HarnessError, wait_for
from test_recording import CONFIG, PROGRAM, STATUS, call_scenario, records, recordings, use_skype_audio

NOTIFIER = "Tovik Skype Recorder notifier"
KILL_AFTER_S = 5.0
TONE_DB = 20 * math.log10(8000 / 32768.0)
MIC_AMPLITUDE = 0.5


def journal(w):
    return os.path.join(w.appdata(), "Tovik", "record.journal")


def notices(w, log):
    """What the notifier said, from the program's debugger output."""
    try:
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    # Wine writes each text twice (OutputDebugStringA and dispatch_exception); one counts.
    said = [l.split("notifier shows ", 1)[1].strip().strip('"').replace("\\n", "")
            for l in lines if "OutputDebugStringA" in l and "notifier shows " in l]
    # Wine has no loopback (and a prefix may have no microphone): the captures say so at
    # every start; that is not what these tests are about.
    return [t for t in said if not DEVICE_NOTICE.match(t)]


DEVICE_NOTICE = re.compile(r"^(No (microphone|speaker) to record from: |(Microphone|Speaker): now using )")


def start_logged(w, name):
    w.env["WINEDEBUG"] = "-all,warn+seh"  # OutputDebugString
    log = os.path.join(w.root, name)
    return w.start(PROGRAM, log=log), log


def kill_mid_call(w, proc):
    """Kills the program KILL_AFTER_S into its recording; returns the MP3 it was writing."""
    if not wait_for(lambda: os.path.exists(journal(w)), 60, 0.02):
        raise HarnessError("no journal beside record.xml: no recording started")
    # The journal is written as the recording starts: its time is the recording's start,
    # closer than a look at the status line, which takes a Wine process of its own.
    started = os.path.getmtime(journal(w))
    w.wait_text(STATUS, "Recording in progress ...", timeout_ms=10000)
    # The call's own length before the kill: a span of the scenario, not a wait for a state.
    time.sleep(max(0.0, KILL_AFTER_S - (time.time() - started)))
    issued = time.time() - started
    r = w._run(["wine", "taskkill", "/F", "/IM", PROGRAM], 60)
    if r.returncode != 0:
        raise HarnessError("taskkill failed: %s" % (r.stdout + r.stderr).decode(errors="replace"))
    w.wait_exit(proc, 30)
    # taskkill itself takes from half a second to several under Wine on a busy machine: the
    # program ended somewhere between these two moments.
    ended_by = time.time() - started
    print("  taskkill sent %.2f s into the recording, done %.2f s into it" % (issued, ended_by))
    files = recordings(w)
    assert len(files) == 1, files
    assert records(w) == [], "a record was written although the program was killed"
    assert os.path.exists(journal(w)), "the journal went with the program"
    return files[0], ended_by


def restart_and_recover(w, mp3, ended_by):
    """The next start enters one record, new, as long as the audio that reached the disk: at
    least 4 s, at most what ran until taskkill had done (4 to 6 s when it acts at once);
    says so in the notifier."""
    proc, log = start_logged(w, "recovering.out")
    if not wait_for(lambda: records(w), 60, 0.1):
        raise HarnessError("no record entered at the next start")
    recs = records(w)
    assert len(recs) == 1, recs
    rec = recs[0]
    assert rec["name"] == "echo123" and rec["type"] == "1" and rec["new"] == "true", rec
    assert rec["file"].endswith("\\" + os.path.basename(mp3)), (rec["file"], mp3)
    assert 4 <= int(rec["duration"]) <= max(6, round(ended_by)), (rec, ended_by)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    assert not os.path.exists(journal(w))
    w.exit_program(proc)
    assert notices(w, log) == ["1 recording recovered"], notices(w, log)
    # A start after that finds nothing to recover and says nothing.
    proc, log = start_logged(w, "after.out")
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
    w.exit_program(proc)
    assert notices(w, log) == [], notices(w, log)
    assert len(records(w)) == 1, records(w)
    d = audiocheck.decode(mp3)
    assert abs(d.duration - int(rec["duration"])) <= 1.0, (d.duration, rec)
    return d


def killed_on_skypes_streams(w, extension, **settings):
    use_skype_audio(w, **settings)
    sim = harness.Sim(w, call_scenario(talk_ms=12000, tail_ms=500))
    sim.wait_ready()
    proc = w.start(PROGRAM)
    mp3, ended_by = kill_mid_call(w, proc)
    assert mp3.endswith(extension), mp3
    w.wait_exit(sim.proc, 90)  # its audio and its last notices went to a program that had gone
    d = restart_and_recover(w, mp3, ended_by)
    mid0, mid1 = 0.5, d.duration - 0.5
    left440, left1k = d.tone_db(0, 440, mid0, mid1), d.tone_db(0, 1000, mid0, mid1)
    right440, right1k = d.tone_db(1, 440, mid0, mid1), d.tone_db(1, 1000, mid0, mid1)
    print("  decoded %.3f s; left 440 Hz %.1f dB, 1000 Hz %.1f dB; right 440 Hz %.1f dB, 1000 Hz %.1f dB" % (
        d.duration, left440, left1k, right440, right1k))
    assert d.channels == 2
    assert abs(left440 - TONE_DB) < 1.0 and left1k < TONE_DB - 30, "the microphone is not alone on the left"
    assert abs(right1k - TONE_DB) < 1.0 and right440 < TONE_DB - 30, "the remote side is not alone on the right"


def test_a_killed_recording_on_skypes_streams_is_entered_at_the_next_start(w):
    killed_on_skypes_streams(w, ".mp3")


def test_a_killed_opus_recording_is_entered_at_the_next_start(w):
    """Opus in Ogg: recovered to its last whole page, the record as long as opusdec plays it."""
    killed_on_skypes_streams(w, ".opus", aformat=1)


def device_scenario(call, talk_ms):
    # Wine's audio needs a moment to deliver after the program's captures start; the program is
    # killed before the call ends.
    return (call_answers(call) + ATTACHED + "sleep 4000\n" + call_taken(call)
            + "sleep %d\nexit\n" % talk_ms)


def test_a_killed_recording_on_the_devices_is_entered_at_the_next_start(w):
    pulse = harness.Pulse(os.path.join(w.root, "pulse"))
    pulse.apply(w.env)
    player = None
    try:
        subprocess.run(["pactl", "set-default-source", "tovik_mic.monitor"], env=pulse.env, timeout=20, check=True)
        wav = os.path.join(w.root, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "120", "sine", "440",
                        "vol", str(MIC_AMPLITUDE)], check=True, timeout=60)
        player = pulse.play("tovik_mic", wav, 200)
        w.reg("add", CONFIG, "/v", "capf", "/t", "REG_DWORD", "/d", "1", "/f")
        sim = harness.Sim(w, device_scenario("6160", 12000))
        sim.wait_ready()
        proc = w.start(PROGRAM)
        mp3, ended_by = kill_mid_call(w, proc)
        w.wait_exit(sim.proc, 90)
        d = restart_and_recover(w, mp3, ended_by)
        mid0, mid1 = 0.5, d.duration - 0.5
        left, right = d.tone_level(0, 440, mid0, mid1), d.rms_db(1)
        print("  decoded %.3f s at %d Hz; left 440 Hz %.1f dB, right %.1f dB" % (d.duration, d.rate, left, right))
        assert d.channels == 2
        assert abs(left - 20 * math.log10(MIC_AMPLITUDE)) < 3.0, "the microphone's tone is not on the left"
        assert right < -70, "the right channel is not silent"
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()
