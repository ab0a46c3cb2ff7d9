#!/usr/bin/env python3
"""A microphone whose clock runs off its nominal rate, for a PulseAudio pipe source: writes a
sine into FIFO as 16-bit mono samples computed at the nominal RATE, but hands them over
PPM parts per million faster (or slower) than that rate in real time, paced by the
monotonic clock. The tone is exact per sample at the nominal rate, so in real time it
sounds FREQ x (1 + PPM/1e6) Hz: what a device with that crystal would deliver.

    tonefeeder.py FIFO FREQ RATE PPM AMPLITUDE

Runs until it is ended (SIGTERM); a late wake-up is made good at once, so the pace over any
second is the device's however the machine schedules this process."""
import math
import os
import signal
import struct
import sys
import time


def main():
    fifo, freq, rate, ppm, amplitude = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
    # One exact period of whole cycles when freq/rate is a simple fraction (440/48000: 11
    # cycles in 1200 samples), else a second's worth: the table repeats without a seam.
    period = rate // math.gcd(int(freq), rate) if freq == int(freq) else rate
    table = struct.pack("<%dh" % period, *(int(round(amplitude * 32767 * math.sin(2 * math.pi * freq * n / rate)))
                                           for n in range(period)))
    real_rate = rate * (1 + ppm / 1e6)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    fd = os.open(fifo, os.O_WRONLY)
    written = 0  # frames handed over
    start = time.monotonic()
    while True:
        due = int((time.monotonic() - start) * real_rate)
        while written < due:
            at = written % period
            n = min(due - written, period - at)
            data = table[2 * at:2 * (at + n)]
            while data:
                data = data[os.write(fd, data):]
            written += n
        time.sleep(0.005)


if __name__ == "__main__":
    main()
