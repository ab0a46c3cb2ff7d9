"""Device capture under Wine: the endpoint list against PulseAudio's sinks and sources, a
tone fed into a null sink's monitor captured by the microphone capture into 16-bit blocks,
and a loopback start that fails cleanly (Wine has no loopback capture)."""
import math
import os
import re
import subprocess

import harness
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
        player = subprocess.Popen(["paplay", "--device=tovik_mic", tone], env=pulse.env)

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
