"""The machine sleeps in the middle of a call recorded from the devices (the default path):
Windows' WM_POWERBROADCAST posted to the main window as the system sends it. The suspend
finishes the recording and enters its record before the machine would sleep, and closes the
devices with it, which PulseAudio shows as the program's recording stream closed; the wake
opens nothing while nothing records. A wake announced during a call (Windows sends one on
every wake, a suspend before it or not) leaves the recording and its capture running."""
import datetime
import math
import os
import re

import audiocheck
import harness
from harness import HarnessError
from test_device import (AMPLITUDE, PROGRAM, STATUS, device_call_scenario, dismiss_port_boxes, pactl, pulse_for,
                         sent_at, tone_into_microphone)
from test_diagnostics import log_lines
from test_recording import records, recordings, wait_for_record

WM_POWERBROADCAST = 0x0218
PBT_APMSUSPEND = 0x4
PBT_APMRESUMEAUTOMATIC = 0x12
# Three seconds of the call at the default 64 kbit/s.
THREE_SECONDS_BYTES = 3 * 8000


def power(w, event):
    r = w.wintool("post", harness.TITLE, hex(WM_POWERBROADCAST), hex(event), "0")
    if r.returncode != 0:
        raise HarnessError("could not post WM_POWERBROADCAST %#x to the main window" % event)


def capture_streams(pulse):
    """The indexes of the recording streams PulseAudio holds: the program's microphone
    capture (Wine's loopback capture opens none)."""
    out = pactl(pulse, "list", "short", "source-outputs")
    return {int(m.group(1)) for m in re.finditer(r"^(\d+)\s", out, re.M)}


def test_a_sleep_mid_call_enters_the_recording_and_closes_the_devices_until_the_next(w):
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 440)
        call = "6260"
        # The call goes on until the test has looked at the wake, then ends.
        hang_up = os.path.join(w.root, "hang-up")
        sim = harness.Sim(w, device_call_scenario(call, 90000).replace(
            "sleep 90000\n", "wait-file %s 90000\n" % harness.winpath(hang_up), 1))
        sim.wait_ready()
        proc = w.start(PROGRAM, log=os.path.join(w.root, "program.out"))
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
        if not harness.wait_for(lambda: recordings(w) and os.path.getsize(recordings(w)[0]) >= THREE_SECONDS_BYTES,
                                60, 0.2):
            raise HarnessError("the recording never reached three seconds: %s" % recordings(w))
        streams = capture_streams(pulse)
        if not streams:
            raise HarnessError("the program's microphone capture is not a PulseAudio stream")

        power(w, PBT_APMSUSPEND)
        recs = wait_for_record(w, timeout=20)
        w.wait_text(STATUS, "Ready for recording ...", timeout_ms=20000)
        # The call itself goes on: the sleep ended the recording, not the call's end.
        assert "SEND CALL %s STATUS FINISHED" % call not in sim.log(), "the call ended before the suspend's record"
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        rec, mp3 = recs[0], files[0]
        assert rec["name"] == "echo123" and rec["file"].endswith("\\" + os.path.basename(mp3)), rec
        size = os.path.getsize(mp3)
        d = audiocheck.decode(mp3)
        tone = d.tone_level(0, 440, 0.5, d.duration - 0.5)
        print("  suspended: decoded %.2f s, record %s s, left 440 Hz %.1f dB, captures %s" % (
            d.duration, rec["duration"], tone, sorted(streams)))
        assert d.duration >= 2.5, d.duration
        assert abs(int(rec["duration"]) - d.duration) <= 1.0, (rec["duration"], d.duration)
        assert abs(tone - 20 * math.log10(AMPLITUDE)) < 3.0, "the microphone's tone is missing: %.1f dB" % tone

        # Closed with the recording, before the machine would sleep.
        if not harness.wait_for(lambda: not capture_streams(pulse), 10, 0.1):
            raise HarnessError("the microphone stayed open after the suspend: %s" % sorted(capture_streams(pulse)))
        power(w, PBT_APMRESUMEAUTOMATIC)
        assert harness.stays(lambda: not capture_streams(pulse), 3), (
            "the wake opened the devices with nothing to record: %s" % sorted(capture_streams(pulse)))
        print("  woken: no capture open")

        # The call ends after the wake: nothing more is recorded or entered.
        open(hang_up, "w").close()
        sim.finish(timeout=120)
        assert harness.stays(lambda: len(records(w)) == 1 and len(recordings(w)) == 1, 3), (records(w), recordings(w))
        assert os.path.getsize(mp3) == size, "the file grew after the suspend"
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


def logged_at(w, prefix):
    """When the program's log says `prefix` first, in seconds (the time the event was told)."""
    with open(os.path.join(w.appdata(), "Tovik", "tovik.log"), "rb") as f:
        for line in f.read().decode("utf-8").split("\r\n"):
            m = re.match(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})Z (.*)$", line)
            if m and m.group(2).startswith(prefix):
                return datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f").timestamp()
    raise HarnessError("the program's log never says %r" % prefix)


def test_a_wake_announced_mid_call_keeps_the_capture_and_the_whole_call(w):
    """The file is as long as the recording the program made of the call: from its start to
    its end as its log tells them (the stand-in's own times reach the program a little
    late, and the MP3 adds its frames' padding, up to about 50 ms)."""
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 440)
        call = "6270"
        sim = harness.Sim(w, device_call_scenario(call, 20000))
        sim.wait_ready()
        proc = w.start(PROGRAM, log=os.path.join(w.root, "program.out"))
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
        if not harness.wait_for(lambda: recordings(w) and os.path.getsize(recordings(w)[0]) >= 3 * THREE_SECONDS_BYTES,
                                60, 0.2):
            raise HarnessError("the recording never reached nine seconds: %s" % recordings(w))
        before = capture_streams(pulse)
        if not before:
            raise HarnessError("the program's microphone capture is not a PulseAudio stream")

        power(w, PBT_APMRESUMEAUTOMATIC)
        # The same stream: the wake neither closed the microphone nor opened another.
        assert harness.stays(lambda: capture_streams(pulse) == before, 2), (sorted(before),
                                                                            sorted(capture_streams(pulse)))
        log = sim.finish(timeout=120)
        recs = wait_for_record(w)
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        call_s = (sent_at(log, "CALL %s STATUS FINISHED" % call) - sent_at(log, "CALL %s STATUS INPROGRESS" % call)) / 1000.0
        d = audiocheck.decode(files[0])
        tone = d.tone_level(0, 440, 0.5, d.duration - 0.5)
        gaps = d.silent_stretches(0, start=1.0, end=d.duration - 0.5)
        woke = [l for l in log_lines(w) if "woke" in l]
        recorded_s = logged_at(w, "recording ended: ") - logged_at(w, "recording started ")
        print("  call %.3f s, recorded %.3f s; decoded %.3f s, record %s s; left 440 Hz %.1f dB; capture %s; %s" % (
            call_s, recorded_s, d.duration, recs[0]["duration"], tone, sorted(before), woke[-1:] or "no wake logged"))
        assert woke, "the program's log does not show the wake"
        assert abs(d.duration - recorded_s) < 0.1, (d.duration, recorded_s)
        assert abs(d.duration - call_s) < 0.2, (d.duration, call_s)
        assert abs(int(recs[0]["duration"]) - call_s) <= 1.5, (recs[0]["duration"], call_s)
        assert abs(tone - 20 * math.log10(AMPLITUDE)) < 3.0, "the microphone's tone is missing: %.1f dB" % tone
        assert not gaps, "silent stretches inside the call: %s" % gaps
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()
