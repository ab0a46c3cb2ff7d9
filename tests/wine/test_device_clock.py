"""A microphone whose crystal runs fast, recorded on the device path under Wine: PulseAudio's
pipe source is fed 1500 ppm faster than its nominal 48000 Hz, so the device counts more frames
than real time holds. The file keeps the machine's clock: it is as long as the call, and a
tone generated at 3000 Hz by the device's count sounds at 3004.5 Hz in it, as it did in the
room (without the correction it would stay at 3000 Hz and the side would run ahead)."""
import cmath
import fcntl
import math
import os
import struct
import subprocess
import threading
import time

import audiocheck
import harness
from test_device import PROGRAM, STATUS, dismiss_port_boxes, device_call_scenario, pactl, pulse_for, sent_at

NOMINAL = 48000
FAST_PPM = 1500
TONE = 3000.0
F_SETPIPE_SZ = 1031


class FastMicrophone:
    """Writes a tone into a FIFO read by module-pipe-source, paced by this machine's clock at
    NOMINAL * (1 + ppm) frames per second. The pipe is made small, so what the source has not
    read is at most a few milliseconds old, as in a device's own buffer."""

    def __init__(self, fifo, ppm):
        self.fifo, self.rate = fifo, NOMINAL * (1 + ppm / 1e6)
        self.stop_event = threading.Event()
        self.written = 0
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()

    def _run(self):
        fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            try:
                fcntl.fcntl(fd, F_SETPIPE_SZ, 4096)
            except OSError:
                pass
            t0 = time.monotonic()
            step = 2 * math.pi * TONE / NOMINAL
            pending = b""
            while not self.stop_event.is_set():
                due = int((time.monotonic() - t0) * self.rate)
                if due > self.written:
                    n = due - self.written
                    pending += struct.pack("<%dh" % n, *(int(16000 * math.sin(step * (self.written + i))) for i in range(n)))
                    self.written = due
                if pending:
                    try:
                        sent = os.write(fd, pending)
                        pending = pending[sent:]
                    except BlockingIOError:
                        pass
                    # A device whose buffer nobody empties overwrites it; never fall behind the clock.
                    pending = pending[-8192:]
                time.sleep(0.005)
        finally:
            os.close(fd)

    def stop(self):
        self.stop_event.set()
        self.thread.join(10)


def tone_frequency(d, ch, freq, start, end, block_s=0.05):
    """The tone's frequency near `freq`, from the slope of its phase over blocks."""
    s = d._slice(ch, start, end)
    block = int(block_s * d.rate)
    w = 2 * math.pi * freq / d.rate
    phases = []
    for b in range(len(s) // block):
        z = sum(s[i] * cmath.exp(-1j * w * i) for i in range(b * block, (b + 1) * block))
        phases.append(cmath.phase(z))
    unwrapped = [phases[0]]
    for p in phases[1:]:
        delta = p - unwrapped[-1]
        delta -= 2 * math.pi * round(delta / (2 * math.pi))
        unwrapped.append(unwrapped[-1] + delta)
    n = len(unwrapped)
    t = [i * block_s for i in range(n)]
    mt, mp = sum(t) / n, sum(unwrapped) / n
    slope = sum((a - mt) * (b - mp) for a, b in zip(t, unwrapped)) / sum((a - mt) ** 2 for a in t)
    return freq + slope / (2 * math.pi)


def test_a_microphone_whose_clock_runs_fast_is_recorded_on_the_machines_clock(w):
    from test_recording import recordings, wait_for_record
    pulse = pulse_for(w)
    mic = None
    try:
        fifo = os.path.join(w.root, "fastmic.fifo")
        pactl(pulse, "load-module", "module-pipe-source", "source_name=tovik_fastmic", "file=" + fifo,
              "format=s16le", "rate=%d" % NOMINAL, "channels=1")
        assert harness.wait_for(lambda: os.path.exists(fifo), 10), "PulseAudio made no pipe source"
        pactl(pulse, "set-default-source", "tovik_fastmic")
        mic = FastMicrophone(fifo, FAST_PPM)
        mic.start()
        sim = harness.Sim(w, device_call_scenario("5190", 18000))
        sim.wait_ready()
        proc = w.start(PROGRAM, log=os.path.join(w.root, "program.out"))
        dismiss_port_boxes(w)
        w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
        log = sim.finish(timeout=120)
        wait_for_record(w)
        files = recordings(w)
        assert len(files) == 1, files
        call_s = (sent_at(log, "CALL 5190 STATUS FINISHED") - sent_at(log, "CALL 5190 STATUS INPROGRESS")) / 1000.0
        d = audiocheck.decode(files[0])
        # The fit is trusted after several seconds of packets (the stamps under Wine scatter by
        # milliseconds); what the side took in before is made up over the following seconds,
        # a little above the room's pitch, so the tone is measured over the call's last seconds.
        expected = TONE * (1 + FAST_PPM / 1e6)
        heard = tone_frequency(d, 0, TONE, d.duration - 5.0, d.duration - 0.5)
        print("  call %.3f s; decoded %.3f s; tone %.3f Hz (the room's %.3f Hz, the device's count %.1f Hz)" % (
            call_s, d.duration, heard, expected, TONE))
        assert abs(d.duration - call_s) < 0.2, (d.duration, call_s)
        assert d.rms_db(0, d.duration - 5.0, d.duration - 0.5) > -20, "no tone from the fast microphone"
        assert expected - 1.5 < heard < expected + 3.0, (heard, expected)
        w.exit_program(proc)
    finally:
        if mic:
            mic.stop()
        pulse.stop()

