"""Decodes a recorded MP3 with mpg123 and measures it: duration, per-channel level and
the strength of given tones, so a test can tell which voice landed in which channel."""
import math
import os
import struct
import subprocess
import tempfile
import wave


class Decoded:
    def __init__(self, rate, channels, samples):
        self.rate = rate
        self.channels = channels
        self.samples = samples  # list per channel

    @property
    def duration(self):
        return len(self.samples[0]) / float(self.rate) if self.samples else 0.0

    def rms_db(self, ch, start=0.0, end=None):
        s = self._slice(ch, start, end)
        if not s:
            return -200.0
        rms = math.sqrt(sum(x * x for x in s) / len(s))
        return 20 * math.log10(rms / 32768.0) if rms > 0 else -200.0

    def tone_db(self, ch, freq, start=0.0, end=None):
        """Goertzel power of one frequency, as dBFS of a sine of that amplitude."""
        s = self._slice(ch, start, end)
        if not s:
            return -200.0
        k = 2 * math.cos(2 * math.pi * freq / self.rate)
        s1 = s2 = 0.0
        for x in s:
            s0 = x + k * s1 - s2
            s2, s1 = s1, s0
        power = s1 * s1 + s2 * s2 - k * s1 * s2
        amp = 2 * math.sqrt(max(power, 0.0)) / len(s)
        return 20 * math.log10(amp / 32768.0) if amp > 0 else -200.0

    def tone_level(self, ch, freq, start=0.0, end=None, step=0.5):
        """Whether a tone is there: the median of its level over `step`-second pieces. A
        device's side may be moved into place once on a stream's first stamps; that breaks
        the tone's phase, which one Goertzel over the whole stretch reads as a loss."""
        end = self.duration if end is None else end
        if end - start < step:
            return self.tone_db(ch, freq, start, end)
        levels = sorted(level for _, level, _ in self.tone_phases(ch, freq, start, end, step))
        return levels[len(levels) // 2]

    def tone_phases(self, ch, freq, start=0.0, end=None, step=1.0):
        """The tone over each `step` seconds from start to end: (the step's middle in seconds,
        its level in dBFS, its phase in radians against a steady `freq` counted from the file's
        start), by one bin of a DFT at `freq`."""
        out = []
        end = self.duration if end is None else end
        w = 2 * math.pi * freq / self.rate
        t = start
        while t + step <= end + 1e-9:
            s = self._slice(ch, t, t + step)
            n0 = int(t * self.rate)
            re = sum(x * math.cos(w * (n0 + i)) for i, x in enumerate(s))
            im = -sum(x * math.sin(w * (n0 + i)) for i, x in enumerate(s))
            amp = 2 * math.hypot(re, im) / len(s)
            level = round(20 * math.log10(amp / 32768.0), 1) if amp > 0 else -200.0
            out.append((t + step / 2, level, math.atan2(im, re)))
            t += step
        return out

    def tone_pitch(self, ch, freq, start=0.0, end=None, step=1.0):
        """A tone's frequency near `freq`, to well under a hundredth of a hertz over tens of
        seconds: the slope of its phase, fitted over `step`-second pieces and unwrapped (the
        tone must stay within half a turn per step of `freq`). Also the largest distance of a
        piece's phase change from the fitted one, in degrees: a steady pitch changes the phase
        by the same amount every step; samples lost or added, or a pull on the rate, show
        there."""
        pieces = self.tone_phases(ch, freq, start, end, step)
        if len(pieces) < 3:
            raise AssertionError("%.1f-%s s is too short to fit a pitch" % (start, end))
        times, phases = [pieces[0][0]], [pieces[0][2]]
        for t, _, ph in pieces[1:]:
            phases.append(phases[-1] + (ph - phases[-1] + math.pi) % (2 * math.pi) - math.pi)
            times.append(t)
        n = len(times)
        mt, mp = sum(times) / n, sum(phases) / n
        slope = (sum((t - mt) * (p - mp) for t, p in zip(times, phases))
                 / sum((t - mt) ** 2 for t in times))
        changes = [math.degrees(b - a) for a, b in zip(phases, phases[1:])]
        fitted = math.degrees(slope * step)
        return freq + slope / (2 * math.pi), max(abs(c - fitted) for c in changes)

    def tone_story(self, ch, freq, start=0.0, end=None, step=1.0):
        """How a tone runs through the file, for a failure to say why a level over a long
        stretch came out low: each `step` seconds' level and the change of the tone's phase
        from one step to the next, in degrees. A steady change is a frequency off by that
        much per step (a rate correction, a clock); a change in one step alone is samples lost
        or added there."""
        pieces = self.tone_phases(ch, freq, start, end, step)
        levels = [level for _, level, _ in pieces]
        steps = [int(round((math.degrees(b[2] - a[2]) + 180) % 360 - 180)) for a, b in zip(pieces, pieces[1:])]
        return "levels per %g s %s; phase changes %s" % (step, levels, steps)

    def silent_stretches(self, ch, window=0.02, threshold_db=-60.0, start=0.0, end=None):
        """Seconds-long list of (start, end) stretches quieter than threshold."""
        out = []
        t = start
        last = end if end is not None else self.duration
        run = None
        while t + window <= last:
            quiet = self.rms_db(ch, t, t + window) < threshold_db
            if quiet and run is None:
                run = t
            if not quiet and run is not None:
                out.append((run, t))
                run = None
            t += window
        if run is not None:
            out.append((run, last))
        return out

    def first_sound(self, ch, window=0.02, threshold_db=-60.0):
        """Where channel `ch` first rises above the threshold, in seconds; None if never. A
        device-path recording opens the devices at its start: this is how long the first
        packet took to come (Wine's stream start)."""
        t = 0.0
        while t + window <= self.duration:
            if self.rms_db(ch, t, t + window) >= threshold_db:
                return t
            t += window
        return None

    def _slice(self, ch, start, end):
        a = int(start * self.rate)
        b = len(self.samples[ch]) if end is None else int(end * self.rate)
        return self.samples[ch][a:b]


def decode(mp3_path):
    """Decodes an MP3 with mpg123, an Opus file (".opus") with opus-tools' opusdec (at 48 kHz)."""
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "out.wav")
        opus = mp3_path.lower().endswith(".opus")
        cmd = ["opusdec", "--quiet", mp3_path, wav] if opus else ["mpg123", "-q", "-w", wav, mp3_path]
        r = subprocess.run(cmd, capture_output=True, timeout=120)
        if r.returncode != 0:
            raise AssertionError("%s could not decode %s: %s" % (cmd[0], mp3_path, r.stderr.decode(errors="replace")))
        with wave.open(wav) as w:
            rate, channels, n = w.getframerate(), w.getnchannels(), w.getnframes()
            raw = w.readframes(n)
    data = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return Decoded(rate, channels, [list(data[c::channels]) for c in range(channels)])
