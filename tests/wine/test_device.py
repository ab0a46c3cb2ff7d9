"""Device capture under Wine: the endpoint list against PulseAudio's sinks and sources, a
tone fed into a null sink's monitor captured by the microphone capture into 16-bit blocks,
and a loopback start that fails cleanly (Wine has no loopback capture); then the program
recording a call from the devices with its default settings, and falling back to them
when Skype's audio fails."""
import math
import os
import re
import subprocess
import sys
import time

import audiocheck
import harness
from calls import ATTACHED, call_answers, call_finished, call_taken, skype_streams
from harness import HarnessError

TOOL = "devicetool.exe"
AMPLITUDE = 0.5


def pulse_for(w):
    pulse = harness.Pulse(os.path.join(w.root, "pulse"))
    pulse.apply(w.env)
    return pulse


def pactl(pulse, *args):
    return subprocess.run(["pactl"] + list(args), env=pulse.env, capture_output=True, text=True, timeout=20).stdout


def test_endpoints_match_pulseaudio_and_the_microphone_captures_a_tone(w):
    pulse = pulse_for(w)
    player = None
    try:
        sinks = [l for l in pactl(pulse, "list", "short", "sinks").splitlines() if l.strip()]
        sources = [l for l in pactl(pulse, "list", "short", "sources").splitlines() if l.strip()]
        pactl(pulse, "set-default-source", "tovik_mic.monitor")

        r = w.run(TOOL, "list", timeout=120)
        out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        ids = re.findall(r"^ID (render|capture) (\S+) (.*)$", out, re.M)
        # Wine lists its own "PulseAudio" endpoint (the server's default) before the devices.
        render = [i for i in ids if i[0] == "render" and i[2] != "PulseAudio"]
        capture = [i for i in ids if i[0] == "capture" and i[2] != "PulseAudio"]
        if len(render) != len(sinks) or len(capture) != len(sources):
            raise HarnessError("endpoints %d/%d, PulseAudio %d sinks %d sources:\n%s"
                               % (len(render), len(capture), len(sinks), len(sources), out))
        if not re.search(r'^Endpoint 0: ".+" \(.+\)$', out, re.M):
            raise HarnessError("no diagnostic endpoint lines:\n" + out)
        # The defaults' IDs were written as "IDA" (a capture endpoint) and "IDB" (a render one).
        ida = re.search(r"^CONFIG IDA (\S+)", out, re.M)
        idb = re.search(r"^CONFIG IDB (\S+)", out, re.M)
        if (not ida or ida.group(1) not in [c[1] for c in ids if c[0] == "capture"] or not idb
                or idb.group(1) not in [x[1] for x in ids if x[0] == "render"]):
            raise HarnessError("IDA/IDB not the default endpoints:\n" + out)

        tone = os.path.join(w.root, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", "30", "sine", "440",
                        "vol", str(AMPLITUDE)], check=True, timeout=30)
        player = pulse.play("tovik_mic", tone)

        r = w.run(TOOL, "capture", "4", timeout=180)
        out = r.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        mic = re.search(r"^MIC 0x([0-9a-f]{8})", out, re.M)
        loop = re.search(r"^LOOPBACK 0x([0-9a-f]{8})", out, re.M)
        blocks = re.search(r"^BLOCKS (\d+) SAMPLES (\d+) RMS ([\d.]+)", out, re.M)
        if not (mic and loop and blocks) or r.returncode != 0:
            raise HarnessError("devicetool capture failed (rc %s):\n%s" % (r.returncode, out))
        if int(mic.group(1), 16) != 0:
            raise HarnessError("microphone capture did not start: 0x" + mic.group(1))
        if int(loop.group(1), 16) < 0x80000000:
            raise HarnessError("loopback started under Wine? 0x" + loop.group(1))
        samples, rms = int(blocks.group(2)), float(blocks.group(3))
        # Up to 4 s at 32000 Hz, less what Wine's audio needs to start (seen: 0.9 to 1.9 s on
        # a busy machine); a sustained stream of at least one second.
        if not 1.0 * 32000 <= samples <= 4.5 * 32000:
            raise HarnessError("%d samples for 4 s:\n%s" % (samples, out))
        expected = AMPLITUDE * 32767 / math.sqrt(2)
        if abs(20 * math.log10(max(rms, 1) / expected)) > 3:
            raise HarnessError("level %.0f, expected about %.0f:\n%s" % (rms, expected, out))
        print("  " + " | ".join(l for l in out.splitlines() if re.match(r"(MIC|LOOPBACK|BLOCKS|SIZE) ", l)))
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


# ---- the program itself on the device path ------------------------------------------

PROGRAM = "TovikSkypeRecorder.exe"
CONFIG = r"HKCU\Software\Velmora\config"
STATUS = 1009
FALLBACK_TEXT = ("Could not get the audio data! The Skype API stop working!\n"
                 "I will try to capture the audio from audio devices directly!")


def port_text(port):
    return ("Create socket failed! Please make sure your firewall/anti-virus software does NOT block the port "
            "'%d'!" % port)


def tone_into_microphone(w, pulse, freq, seconds=120):
    """A sine into the null sink whose monitor is the default source, i.e. the program's
    default microphone under Wine."""
    pactl(pulse, "set-default-source", "tovik_mic.monitor")
    wav = os.path.join(w.root, "tone-%d.wav" % freq)
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", str(seconds), "sine", str(freq),
                    "vol", str(AMPLITUDE)], check=True, timeout=60)
    # In pieces nearer a microphone's: the null sink renders ahead by what its player asks
    # for (seconds by default), and a capture opened at a call's start would wait up to that
    # long for its first packet. Much less than this underruns on a busy machine.
    return pulse.play("tovik_mic", wav, 200)


def sent_at(log, text):
    """Milliseconds since the stand-in's start at which it sent `text` (the first time)."""
    for line in log.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] == "SEND" and parts[2] == text:
            return int(parts[0])
    raise HarnessError("the stand-in never sent %r:\n%s" % (text, log[-3000:]))


def dismiss_port_boxes(w):
    """The program listens on Skype's fixed ports at every start, also when the devices
    record; another run on this machine may hold them. The device path does not need them,
    so the boxes saying so are closed and the test goes on."""
    w.wait_window(timeout_ms=60000)
    for port in (38377, 38376):
        if w.wintool("wait-box", harness.TITLE, port_text(port), "1500", timeout=30).returncode == 0:
            print("  (Skype's port %d was taken by another run; its box closed)" % port)
            w.wintool("press", harness.TITLE, port_text(port), "OK")


def device_call_scenario(call, talk_ms, answers="", idle_ms=4000):
    return (call_answers(call, extra=answers) + ATTACHED
            # The program idle for a while: no device is open until the call is recorded.
            + "sleep %d\n" % idle_ms
            + call_taken(call, mark=True) + "sleep %d\n" % talk_ms + call_finished(call)
            + 'expect-no-command "alter call *"\nsleep 500\nexit\n')


def test_default_settings_record_the_microphone_through_the_devices(w):
    """Nothing set: "capf" 1. The call's audio comes from the default microphone (a tone in
    PulseAudio); Wine's loopback capture fails, so the right channel stays silent."""
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 440)
        sim = harness.Sim(w, device_call_scenario("5150", 6000))
        sim.wait_ready()
        program_log = os.path.join(w.root, "program.out")
        proc = w.start(PROGRAM, log=program_log)
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
        time.sleep(3)
        w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "device-path-recording.png"))
        log = sim.finish(timeout=120)
        recs = wait_for_record(w)
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        rec, mp3 = recs[0], files[0]
        assert rec["name"] == "echo123" and rec["type"] == "1", rec
        assert rec["file"].endswith("\\" + os.path.basename(mp3)), rec["file"]
        assert re.fullmatch(r"echo123_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp3", os.path.basename(mp3)), mp3

        call_s = (sent_at(log, "CALL 5150 STATUS FINISHED") - sent_at(log, "CALL 5150 STATUS INPROGRESS")) / 1000.0
        d = audiocheck.decode(mp3)
        mid0, mid1 = 0.5, d.duration - 0.5
        left, right = d.tone_level(0, 440, mid0, mid1), d.rms_db(1)
        # The devices open as the recording starts; the time their first packet takes is
        # the file's silent start.
        lead = d.first_sound(0)
        print("  call %.3f s; decoded %.3f s at %d Hz, %d channels; left 440 Hz %.1f dB, right %.1f dB; "
              "first audio %s s into the file" % (call_s, d.duration, d.rate, d.channels, left, right, lead))
        assert d.channels == 2 and d.rate == 32000, (d.channels, d.rate)
        assert abs(d.duration - call_s) < 0.2, (d.duration, call_s)
        assert abs(int(rec["duration"]) - call_s) <= 1.5, (rec["duration"], call_s)
        expected = 20 * math.log10(AMPLITUDE)
        assert abs(left - expected) < 3.0, "the microphone's tone is not on the left"
        assert right < -70, "the right channel is not silent"
        # The capture attaching to the null sink's monitor makes PulseAudio set the sink's
        # latency anew, and the test's player may run dry once for a few tens of
        # milliseconds then (seen once in three runs: 80 ms at 0.8 s); the call is watched
        # for gaps from a second into the file.
        gaps = d.silent_stretches(0, start=max(mid0, 1.0), end=mid1)
        assert not gaps, "silent stretches inside the call: %s" % gaps
        w.exit_program(proc)
        # The default endpoints' IDs, written at start-up: a capture one and a render one.
        values = harness.wait_for(lambda: w.reg_query(CONFIG), 10, 0.5) or {}
        ida, idb = values.get("IDA", ("", "")), values.get("IDB", ("", ""))
        assert ida[0] == "REG_SZ" and idb[0] == "REG_SZ" and ida[1] and idb[1] and ida[1] != idb[1], (
            ida, idb, values, open(program_log, errors="replace").read()[-2000:])
        assert values.get("capf") == ("REG_DWORD", "0x1"), values.get("capf")
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


def tone_snr_db(d, ch, freq, start, end):
    """Signal-to-noise of a tone: the tone fitted at its frequency (sine, cosine and offset by
    least squares), everything else (aliases, images, coding noise) counted against it."""
    s = d._slice(ch, start, end)
    n = len(s)
    w = 2 * math.pi * freq / d.rate
    sn = [math.sin(w * i) for i in range(n)]
    cs = [math.cos(w * i) for i in range(n)]
    # Normal equations of a*sin + b*cos + c.
    m = [[sum(a * b for a, b in zip(u, v)) for v in (sn, cs, [1.0] * n)] for u in (sn, cs, [1.0] * n)]
    r = [sum(a * b for a, b in zip(u, s)) for u in (sn, cs, [1.0] * n)]

    def det(a):
        return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
                + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))

    dm = det(m)
    coef = []
    for k in range(3):
        t = [[r[i] if j == k else m[i][j] for j in range(3)] for i in range(3)]
        coef.append(det(t) / dm)
    noise = sum((x - (coef[0] * a + coef[1] * b + coef[2])) ** 2 for x, a, b in zip(s, sn, cs))
    signal = (coef[0] ** 2 + coef[1] ** 2) / 2 * n
    return 10 * math.log10(signal / max(noise, 1e-9))


def test_a_tone_from_a_44100_hz_microphone_is_clean_in_the_recording(w):
    """A 3 kHz tone from a microphone at 44100 Hz (a PulseAudio source at that rate) is
    resampled to 32000 Hz band-limited on this two-processor machine: in the MP3 it stands at
    least 60 dB above everything else, and the file is as long as the call."""
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    player = None
    try:
        pactl(pulse, "load-module", "module-null-sink", "sink_name=tovik_mic44", "rate=44100")
        pactl(pulse, "set-default-source", "tovik_mic44.monitor")
        wav = os.path.join(w.root, "tone-3000-44100.wav")
        subprocess.run(["sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "120", "sine", "3000",
                        "vol", str(AMPLITUDE)], check=True, timeout=60)
        player = pulse.play("tovik_mic44", wav, 200)
        sim = harness.Sim(w, device_call_scenario("5170", 6000))
        sim.wait_ready()
        proc = w.start(PROGRAM, log=os.path.join(w.root, "program.out"))
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
        log = sim.finish(timeout=120)
        wait_for_record(w)
        files = recordings(w)
        assert len(files) == 1, files
        call_s = (sent_at(log, "CALL 5170 STATUS FINISHED") - sent_at(log, "CALL 5170 STATUS INPROGRESS")) / 1000.0
        d = audiocheck.decode(files[0])
        mid = d.duration / 2
        snr = tone_snr_db(d, 0, 3000, mid - 1.0, mid + 1.0)
        print("  call %.3f s; decoded %.3f s at %d Hz; 3 kHz tone %.1f dBFS, signal-to-noise %.1f dB" % (
            call_s, d.duration, d.rate, d.tone_db(0, 3000, mid - 1.0, mid + 1.0), snr))
        assert d.rate == 32000, d.rate
        assert abs(d.duration - call_s) < 0.2, (d.duration, call_s)
        assert abs(d.tone_db(0, 3000, mid - 1.0, mid + 1.0) - 20 * math.log10(AMPLITUDE)) < 3.0
        assert snr >= 60.0, snr
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


class PortTaken(Exception):
    pass


def skype_ports_free():
    import socket
    for port in (38376, 38377):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
        finally:
            s.close()
    return True


FALLBACK_SCENARIO = (call_answers("6160") + "audio mic tone 440 8000\naudio spk tone 1000 8000\n" + ATTACHED
                     + "sleep 3000\n" + call_taken("6160") + skype_streams("6160") + """sleep 3000
send "ERROR 589 ALTER CALL: unable to alter input/output"
sleep 1500
send "ERROR 589 ALTER CALL: unable to alter input/output"
sleep 5000
""" + call_finished("6160") + "sleep 500\nexit\n")


def fallback_attempt(w):
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 660)
        w.reg("add", CONFIG, "/v", "capf", "/t", "REG_DWORD", "/d", "0", "/f")
        sim = harness.Sim(w, FALLBACK_SCENARIO)
        sim.wait_ready()
        proc = w.start(PROGRAM)
        w.wait_window(timeout_ms=60000)
        # A listener that could not bind says so in a box of the same title.
        if any(w.wintool("wait-box", harness.TITLE, port_text(p), "1000", timeout=30).returncode == 0
               for p in (38377, 38376)):
            raise PortTaken()
        w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
        windows = int(w.wintool("count", harness.TITLE).stdout.decode().strip() or 0)
        r = w.wintool("wait-box", harness.TITLE, FALLBACK_TEXT, "30000", timeout=60)
        if r.returncode != 0:
            raise HarnessError("no fallback message:\n" + sim.log()[-3000:])
        w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "device-fallback-message.png"))
        # The second report comes 1.5 s after the first: still one message on the screen.
        if not harness.wait_for(lambda: sim.log().count("SEND ERROR 589") >= 2, 30):
            raise HarnessError("the stand-in did not send the second error")
        def boxes():
            return int(w.wintool("count", harness.TITLE).stdout.decode().strip() or 0) - windows
        assert harness.stays(lambda: boxes() == 1, 2), "%d fallback messages" % boxes()
        assert w.wintool("press", harness.TITLE, FALLBACK_TEXT, "OK").returncode == 0
        # "capf" 1 was saved at once, for the recordings to come.
        values = w.reg_query(CONFIG) or {}
        assert values.get("capf") == ("REG_DWORD", "0x1"), values.get("capf")
        log = sim.finish(timeout=120)
        recs = wait_for_record(w)
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        assert recs[0]["file"].endswith("\\" + os.path.basename(files[0])), recs[0]["file"]
        assert w.wintool("count", harness.TITLE).stdout.decode().strip() == str(windows)

        # The part Skype delivered: from its streams' connection to the error and the wait.
        connected = min(int(l.split(" ", 1)[0]) for l in log.splitlines() if " AUDIO connected mic" in l)
        before_s = (sent_at(log, "ERROR 589 ALTER CALL: unable to alter input/output") - connected) / 1000.0 + 0.36
        call_s = (sent_at(log, "CALL 6160 STATUS FINISHED") - connected) / 1000.0
        d = audiocheck.decode(files[0])
        early, late = (0.5, before_s - 0.5), (before_s + 1.0, d.duration - 0.5)
        levels = dict(
            early_left=d.tone_level(0, 440, *early), early_right=d.tone_level(1, 1000, *early),
            late_left=d.tone_level(0, 660, *late), late_right=d.rms_db(1, *late), late_skype=d.tone_level(0, 440, *late))
        print("  Skype's part %.2f s, call %.2f s; decoded %.3f s, %d channels; %s" % (
            before_s, call_s, d.duration, d.channels,
            ", ".join("%s %.1f dB" % kv for kv in sorted(levels.items()))))
        assert d.channels == 2
        assert d.duration > before_s + 3.0, (d.duration, before_s)
        assert abs(d.duration - call_s) < 1.0, (d.duration, call_s)
        tone = 20 * math.log10(8000 / 32768.0)
        assert abs(levels["early_left"] - tone) < 1.5 and abs(levels["early_right"] - tone) < 1.5, levels
        assert abs(levels["late_left"] - 20 * math.log10(AMPLITUDE)) < 3.0, levels
        assert levels["late_right"] < -70 and levels["late_skype"] < tone - 30, levels
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


def test_skype_audio_failing_falls_back_to_the_microphone_in_the_same_file(bin_dir, base):
    """"capf" 0 and Skype reporting ERROR 589 mid-call: one message, "capf" 1 saved, and the
    same file goes on from the microphone. Skype's fixed ports may be in use by another run
    on the machine: the test waits for them and tries once more if they were taken."""
    for attempt in (1, 2):
        if not harness.wait_for(skype_ports_free, 120, 1.0):
            raise HarnessError("ports 38376/38377 stayed in use")
        w = harness.Wine(bin_dir, base, name="fallback")
        try:
            fallback_attempt(w)
            return
        except PortTaken:
            if attempt == 2:
                raise HarnessError("ports 38376/38377 taken twice")
        finally:
            w.close()


def test_skypes_microphone_is_followed_by_name_among_capture_endpoints(w):
    """Skype reports the microphone it uses by name. A headset whose speaker and microphone
    share the name "Headset" (a null sink and a source fed by it): the recording comes
    from the headset's microphone, not from the default one, and the choice is saved."""
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    players = []
    try:
        pactl(pulse, "load-module", "module-null-sink", "sink_name=tovik_headset",
              "sink_properties=device.description=Headset")
        pactl(pulse, "load-module", "module-remap-source", "master=tovik_headset.monitor",
              "source_name=tovik_headset_mic", "source_properties=device.description=Headset")
        players.append(tone_into_microphone(w, pulse, 440))  # the default microphone
        wav = os.path.join(w.root, "headset.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "120", "sine", "550",
                        "vol", str(AMPLITUDE)], check=True, timeout=60)
        players.append(pulse.play("tovik_headset", wav, 200))

        sim = harness.Sim(w, device_call_scenario("7170", 4000, 'answer "GET AUDIO_IN" = "AUDIO_IN Headset"'))
        sim.wait_ready()
        proc = w.start(PROGRAM)
        dismiss_port_boxes(w)
        sim.finish(timeout=120)
        wait_for_record(w)
        files = recordings(w)
        assert len(files) == 1, files
        d = audiocheck.decode(files[0])
        mid0, mid1 = 0.5, d.duration - 0.5
        headset, default = d.tone_level(0, 550, mid0, mid1), d.tone_level(0, 440, mid0, mid1)
        print("  decoded %.2f s; left: headset's 550 Hz %.1f dB, default microphone's 440 Hz %.1f dB" % (
            d.duration, headset, default))
        assert abs(headset - 20 * math.log10(AMPLITUDE)) < 3.0, "the headset's microphone was not recorded"
        assert default < headset - 30, "the default microphone was recorded"
        w.exit_program(proc)
        values = w.reg_query(CONFIG) or {}
        chosen, default_id = values.get("defmicID", ("", ""))[1], values.get("IDA", ("", ""))[1]
        assert chosen and chosen != default_id, (chosen, default_id)
    finally:
        for p in players:
            harness.stop_process(p)
        pulse.stop()


# ---- Windows' timer tick --------------------------------------------------------------

# A tone from a source on the machine's clock, measured over a call by its phase: within
# this of its frequency (MP3 coding moves the fitted pitch by well under a thousandth of a
# hertz; 0.05 Hz is 110 ppm), and no second's phase change further than this from the
# steady one (1 ms of samples lost or added at 440 Hz is 158 degrees, a pull of 100 ppm
# held for the whole second 16).
EXACT_PITCH_HZ = 0.05
PHASE_JUMP_DEGREES = 30.0


def long_device_call(w, call, talk_ms):
    """A call of `talk_ms` on the device path with a tone in the default microphone: the
    file holds the whole call, in one piece, and the record says what the file holds."""
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 440)
        sim = harness.Sim(w, device_call_scenario(call, talk_ms))
        sim.wait_ready()
        proc = w.start(PROGRAM)
        dismiss_port_boxes(w)
        log = sim.finish(timeout=180)
        recs = wait_for_record(w)
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        call_s = (sent_at(log, "CALL %s STATUS FINISHED" % call) - sent_at(log, "CALL %s STATUS INPROGRESS" % call)) / 1000.0
        d = audiocheck.decode(files[0])
        mid0, mid1 = 0.5, d.duration - 0.5
        left = d.tone_level(0, 440, mid0, mid1)
        lead = d.first_sound(0)  # the stream's start: see the default-settings test
        gaps = d.silent_stretches(0, start=mid0, end=mid1)
        print("  call %.3f s; decoded %.3f s; record %s s; left 440 Hz %.1f dB; first audio %s s; gaps %s" % (
            call_s, d.duration, recs[0]["duration"], left, lead, gaps[:5]))
        assert abs(d.duration - call_s) < 0.3, (d.duration, call_s)
        assert abs(int(recs[0]["duration"]) - d.duration) <= 1.0, (recs[0]["duration"], d.duration)
        assert abs(left - 20 * math.log10(AMPLITUDE)) < 3.0, "the microphone's tone is not on the left: %s" % (
            d.tone_story(0, 440, mid0, mid1))
        assert not gaps, "silent stretches inside the call: %s" % gaps
        # The source's clock is the machine's, so the tone must come out at its own pitch
        # from the start: Wine's capture stamps wander for about 10 s as a stream starts, and
        # a side steered by them would bend the pitch there, or jump.
        pitch, jump = d.tone_pitch(0, 440, mid0, mid1)
        print("  pitch %.4f Hz over %.1f-%.1f s; largest phase step off the line %.1f degrees" % (
            pitch, mid0, mid1, jump))
        assert abs(pitch - 440) < EXACT_PITCH_HZ and jump < PHASE_JUMP_DEGREES, (
            "the tone from an exact source moved: %.4f Hz, a phase step %.1f degrees off; %s" % (
                pitch, jump, d.tone_story(0, 440, mid0, mid1)))
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()


def test_a_20_second_call_on_the_device_path_with_windows_timer_tick(bin_dir, base):
    """Waits and sleeps end on a 1/64 s tick, as on Windows 10 (2004 and later): the device
    capture still records the whole call, without gaps."""
    tick = harness.tick_preloads(os.path.dirname(base))
    w = harness.Wine(bin_dir, base, name="tick", tick=tick)
    try:
        # The preloads must have taken, or this test would show nothing. A sleep that a signal
        # cuts short ends early (Wine does not sleep the rest past its deadline), and a new
        # prefix's own processes starting beside the first command can send such signals: the
        # measure is taken again, up to three times, before the tick is called missing.
        for attempt in range(3):
            r = w.run(TOOL, "tick", timeout=60)
            m = re.search(r"TICK WAIT64 (\d+) SLEEP64 (\d+)", r.stdout.decode("utf-8", "replace"))
            if m and int(m.group(1)) >= 700 and int(m.group(2)) >= 700:
                break
            print("  timer tick measure %d: %r" % (attempt + 1, r.stdout))
        else:
            raise HarnessError("Windows' timer tick is not in effect: %r" % r.stdout)
        print("  64 waits of 1 ms: %s ms, 64 sleeps of 1 ms: %s ms" % (m.group(1), m.group(2)))
        long_device_call(w, "8180", 20000)
    finally:
        w.close()


def test_a_20_second_call_on_the_device_path_with_exact_waits(w):
    long_device_call(w, "8190", 20000)


# ---- a device's own clock -------------------------------------------------------------

FEEDER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tonefeeder.py")
FAST_PPM = 500


def test_a_microphone_whose_clock_runs_fast_is_recorded_on_the_machines_clock(w):
    """A microphone 500 ppm fast: a PulseAudio pipe source, the default one, fed a 440 Hz tone
    computed at 48000 Hz but handed over 500 ppm faster than real time. Recorded for 60 s on
    the device path, the file keeps the machine's clock: as long as the call, and the tone at
    the pitch it has in real time, 440 x (1 + 500e-6) = 440.22 Hz, from 40 s on: the device's
    period is known from 20 s of stamps, and the side then takes back how far it stood from
    its place over about 10 s (a few ms on a busy machine, still pulling the pitch a little
    at 30 s). A path that took the device's samples as 48000 a
    second would give 440.00 Hz and a file 30 ms longer a minute, falling behind the other
    side by as much."""
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    module = feeder = None
    try:
        fifo = os.path.join(w.root, "fast-mic.fifo")
        module = pactl(pulse, "load-module", "module-pipe-source", "source_name=tovik_fast_mic", "file=" + fifo,
                       "format=s16le", "rate=48000", "channels=1",
                       "source_properties=device.description=Fast-Microphone").strip()
        if not module.isdigit():
            raise HarnessError("module-pipe-source did not load: %r" % module)
        pactl(pulse, "set-default-source", "tovik_fast_mic")
        # At a real-time priority where the machine allows one: the pace over each second is
        # the device's however late a wake-up comes, but a feeder left behind for longer than
        # Wine's buffer would leave a gap in the tone.
        feeder = subprocess.Popen(harness.realtime_prefix() + [
            sys.executable, FEEDER, fifo, "440", "48000", str(FAST_PPM), str(AMPLITUDE)])
        sim = harness.Sim(w, device_call_scenario("8200", 60000))
        sim.wait_ready()
        proc = w.start(PROGRAM, log=os.path.join(w.root, "program.out"))
        dismiss_port_boxes(w)
        log = sim.finish(timeout=240)
        recs = wait_for_record(w)
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        if feeder.poll() is not None:
            raise HarnessError("the feeder ended during the call (exit %s)" % feeder.returncode)
        call_s = (sent_at(log, "CALL 8200 STATUS FINISHED") - sent_at(log, "CALL 8200 STATUS INPROGRESS")) / 1000.0
        d = audiocheck.decode(files[0])
        expected = 440 * (1 + FAST_PPM / 1e6)
        early = d.tone_pitch(0, 440, 1.0, 30.0)
        late0, late1 = 40.0, d.duration - 0.5
        pitch, jump = d.tone_pitch(0, 440, late0, late1)
        gaps = d.silent_stretches(0, start=0.5, end=d.duration - 0.5)
        print("  call %.3f s; decoded %.3f s at %d Hz; record %s s; first audio %s s; gaps %s; pitch %.4f Hz over "
              "1-30 s (phase step off the line %.1f degrees), %.4f Hz over %.0f-%.1f s (%.1f degrees); expected %.4f Hz"
              % (call_s, d.duration, d.rate, recs[0]["duration"], d.first_sound(0), gaps[:5], early[0], early[1],
                 pitch, late0, late1, jump, expected))
        assert d.rate == 32000, d.rate
        assert abs(d.duration - call_s) < 0.2, (d.duration, call_s)
        assert abs(int(recs[0]["duration"]) - d.duration) <= 1.0, (recs[0]["duration"], d.duration)
        assert not gaps, "silent stretches inside the call: %s" % gaps
        assert abs(pitch - expected) < EXACT_PITCH_HZ and jump < PHASE_JUMP_DEGREES, (
            "the fast microphone's tone is not on the machine's clock: %.4f Hz, not %.4f; %s" % (
                pitch, expected, d.tone_story(0, 440, late0, late1)))
        w.exit_program(proc)
    finally:
        if feeder:
            harness.stop_process(feeder)
        if module and module.isdigit():
            pactl(pulse, "unload-module", module)
        pulse.stop()


# ---- devices that come and go ---------------------------------------------------------

def test_a_chosen_microphone_unplugged_mid_call_gives_way_to_the_default_in_the_same_file(w):
    """The microphone chosen in Options is a PulseAudio source that is unloaded 7 s into a
    16 s call: the same file goes on from the default microphone to the end of the call,
    the notifier comes out, and the record's duration is what the file holds."""
    unplugged_microphone_call(w, "9190")


def test_a_chosen_microphone_unplugged_mid_call_with_windows_timer_tick(bin_dir, base):
    """The same, with waits and sleeps ending on Windows' 1/64 s tick: the retries, the
    silence between streams and the stall watch keep the time line there too."""
    tick = harness.tick_preloads(os.path.dirname(base))
    w = harness.Wine(bin_dir, base, name="tick-unplug", tick=tick)
    try:
        unplugged_microphone_call(w, "9195")
    finally:
        w.close()


def unplugged_microphone_call(w, call):
    from test_mainwindow import NOTIFIER, frames, track
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    players = []
    tracker = None
    try:
        pactl(pulse, "load-module", "module-null-sink", "sink_name=tovik_usb",
              "sink_properties=device.description=USB-Headset")
        remap = pactl(pulse, "load-module", "module-remap-source", "master=tovik_usb.monitor",
                      "source_name=tovik_usb_mic", "source_properties=device.description=USB-Headset").strip()
        players.append(tone_into_microphone(w, pulse, 440))  # the default microphone
        wav = os.path.join(w.root, "usb.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", "120", "sine", "550",
                        "vol", str(AMPLITUDE)], check=True, timeout=60)
        players.append(pulse.play("tovik_usb", wav, 200))
        out = w.run(TOOL, "list", timeout=120).stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        usb = re.search(r"^ID capture (\S+) USB-Headset$", out, re.M)
        if not usb:
            raise HarnessError("no USB-Headset capture endpoint:\n" + out)
        w.reg("add", CONFIG, "/v", "defmic", "/t", "REG_SZ", "/d", "USB-Headset", "/f")
        w.reg("add", CONFIG, "/v", "defmicID", "/t", "REG_SZ", "/d", usb.group(1), "/f")

        sim = harness.Sim(w, device_call_scenario(call, 16000))
        sim.wait_ready()
        program_log = os.path.join(w.root, "program.out")
        proc = w.start(PROGRAM, log=program_log)
        dismiss_port_boxes(w)
        if not harness.wait_for(lambda: "SEND CALL %s STATUS INPROGRESS" % call in sim.log(), 120):
            raise HarnessError("the call never started:\n" + sim.log()[-3000:])
        time.sleep(7)  # into the call
        tracker, track_log = track(w, NOTIFIER, 30000, (240, 116), harness.winpath(os.path.join(w.root, "n.bmp")))
        pactl(pulse, "unload-module", remap)
        log = sim.finish(timeout=180)
        recs = wait_for_record(w)
        files = recordings(w)
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        call_s = (sent_at(log, "CALL %s STATUS FINISHED" % call) - sent_at(log, "CALL %s STATUS INPROGRESS" % call)) / 1000.0
        d = audiocheck.decode(files[0])
        early, late = (0.5, 6.0), (9.5, d.duration - 0.5)
        levels = dict(early_usb=d.tone_level(0, 550, *early), late_default=d.tone_level(0, 440, *late),
                      late_usb=d.tone_level(0, 550, *late))
        lead = d.first_sound(0)  # the stream's start: see the default-settings test
        gaps = d.silent_stretches(0, start=0.5, end=d.duration - 0.5)
        print("  call %.2f s; decoded %.2f s; record %s s; %s; first audio %s s; gaps %s" % (
            call_s, d.duration, recs[0]["duration"], ", ".join("%s %.1f dB" % kv for kv in sorted(levels.items())),
            lead, gaps[:4]))
        tone = 20 * math.log10(AMPLITUDE)
        assert abs(levels["early_usb"] - tone) < 3.0, levels
        assert abs(levels["late_default"] - tone) < 3.0, "the default microphone did not take over: %s; %s" % (
            levels, d.tone_story(0, 440, *late))
        assert levels["late_usb"] < tone - 30, levels
        assert abs(d.duration - call_s) < 1.0, (d.duration, call_s)
        assert abs(int(recs[0]["duration"]) - d.duration) <= 1.0, (recs[0]["duration"], d.duration)
        # Wine's stream on a removed source sometimes goes quiet instead of failing, and Wine
        # sends no endpoint notification: the capture gives it up after a second without
        # packets. That switch may leave a stretch of silence (the second, then the default
        # opened through Wine's PulseAudio: 1.7-1.8 s on a quiet machine, up to 2.7 s seen with
        # two builds beside it); nothing else is silent, and no fallback would leave the rest
        # of the call silent.
        assert all(end - start < 3.0 and start > 6.5 and end < 10.5 for start, end in gaps), gaps
        rc = w.wait_exit(tracker, 60)
        assert rc == 0 and any(shown for _, shown, _ in frames(track_log)), "the notifier did not come out"
        w.exit_program(proc)
    finally:
        if tracker:
            harness.stop_process(tracker)
        for p in players:
            harness.stop_process(p)
        pulse.stop()


def source_outputs(pulse):
    """What holds a PulseAudio source open: under Wine, each capture stream of a program."""
    return [l for l in pactl(pulse, "list", "short", "source-outputs").splitlines() if l.strip()]


def test_the_microphone_is_open_only_during_the_call_and_a_muted_one_is_told(w):
    """Idle, the program holds no PulseAudio source output; the call's recording opens one
    and its end closes it. The file starts with the call: the microphone's tone is in it
    from its first fraction of a second. A source muted mid-call gives all-zero samples: the
    notifier says so (10 s of zeros; the figure is printed), once, and the recording goes on
    to the call's end."""
    from test_recording import recordings, wait_for_record
    from test_recovery import notices, start_logged
    pulse = pulse_for(w)
    player = None
    try:
        player = tone_into_microphone(w, pulse, 440)
        # The call comes once the idle program has been looked at.
        go = os.path.join(w.root, "call-may-come")
        scenario = device_call_scenario("5152", 24000, idle_ms=1000)
        sim = harness.Sim(w, scenario.replace("sleep 1000\n", "wait-file %s 180000\nsleep 1000\n" % harness.winpath(go), 1))
        sim.wait_ready()
        proc, log = start_logged(w, "program.out")
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Ready for recording ...", timeout_ms=60000)
        idle = source_outputs(pulse)
        idle_held = harness.stays(lambda: not source_outputs(pulse), 2)
        open(go, "w").close()
        if not harness.wait_for(lambda: "SEND CALL 5152 STATUS INPROGRESS" in sim.log(), 120):
            raise HarnessError("the call never started:\n" + sim.log()[-3000:])
        during = harness.wait_for(lambda: source_outputs(pulse), 10, 0.05) or []
        time.sleep(4)  # into the call
        pactl(pulse, "set-source-mute", "tovik_mic.monitor", "1")
        muted_at = time.time()
        silent_text = "Your side has recorded only silence"
        told = harness.wait_for(lambda: any(t.startswith(silent_text) for t in notices(w, log)), 15, 0.1)
        told_after = time.time() - muted_at
        slog = sim.finish(timeout=180)
        recs = wait_for_record(w)
        files = recordings(w)
        after = [] if harness.wait_for(lambda: not source_outputs(pulse), 10) else source_outputs(pulse)
        d = audiocheck.decode(files[0])
        call_s = (sent_at(slog, "CALL 5152 STATUS FINISHED") - sent_at(slog, "CALL 5152 STATUS INPROGRESS")) / 1000.0
        gap = d.first_sound(0)
        said = [t for t in notices(w, log) if t.startswith(silent_text)]
        print("  source outputs idle %d, during %d, after %d; first audio %.3f s into the file; "
              "muted source told %.1f s after the mute; call %.2f s, decoded %.2f s" % (
                  len(idle), len(during), len(after), gap if gap is not None else -1, told_after, call_s, d.duration))
        assert not idle and idle_held, "a source output while idle: %s" % source_outputs(pulse)
        assert during, "no source output during the call"
        assert not after, "the microphone stayed open after the call: %s" % after
        assert len(recs) == 1 and len(files) == 1, (recs, files)
        # The call's audio from the file's start (the figure is printed), without a break
        # until the mute.
        assert gap is not None and not d.silent_stretches(0, start=0.3, end=3.5), (
            "the call's start is missing: first audio %.3f s into the file" % (gap or -1))
        assert told, "the muted microphone was not told within 15 s"
        assert len(said) == 1, said
        # The recording went on to the call's end. A busy machine's Wine may deliver somewhat
        # less audio than the wall clock saw (as with other programs' calls).
        assert call_s - 2.5 < d.duration < call_s + 0.5, (d.duration, call_s)
        # The tone until the mute, zeros after it.
        tone = 20 * math.log10(AMPLITUDE)
        assert abs(d.tone_level(0, 440, 0.5, 3.5) - tone) < 3.0
        assert d.rms_db(0, d.duration - 6, d.duration - 0.5) < -70
        w.exit_program(proc)
    finally:
        if player:
            harness.stop_process(player)
        pulse.stop()
