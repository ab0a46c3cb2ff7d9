#!/usr/bin/env python3
"""The demo: two 15-second Skype calls with echo123, played by the stand-in and recorded by
the program under Wine, one on each way of getting the audio:
  1. Skype's redirected streams ("capf" 0), a spoken sentence on each side;
  2. the audio devices with the default settings: a spoken sentence into PulseAudio's
     default source, which the program captures as its microphone (Wine has no loopback
     capture, so the remote side stays silent there).
Prints what a user would look at afterwards for each: the MP3, its decoded duration and
channel levels, the history record, and a screenshot of the main window while it recorded."""
import argparse
import os
import shutil
import subprocess
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import audiocheck  # noqa: E402
import harness  # noqa: E402

MIC_TEXT = ("Hello, this is the caller speaking on my own microphone. "
            "I am testing the Tovik Skype Recorder, and this sentence should come out on the left.")
DEVICE_TEXT = ("This time nobody redirects the audio: the recorder captures my microphone itself, "
               "as it does with its default settings.")
SPK_TEXT = ("Hi there, this is the remote side of the call. "
            "My voice arrives from Skype and belongs on the right channel of the recording.")


def speak(text, voice, path, work):
    raw = os.path.join(work, os.path.basename(path) + ".raw.wav")
    subprocess.run(["espeak-ng", "-v", voice, "-s", "150", "-w", raw, text], check=True)
    subprocess.run(["sox", "-v", "0.8", raw, "-r", "16000", "-c", "1", "-b", "16", path], check=True)
    return path


STREAM_SCENARIO = """
answer GET CURRENTUSERHANDLE = CURRENTUSERHANDLE tovik.demo
answer GET SKYPEVERSION = SKYPEVERSION 7.0.0.102
answer "get call 1234 type" = "CALL 1234 TYPE INCOMING_P2P"
answer "get call 1234 partner_handle" = "CALL 1234 PARTNER_HANDLE echo123"
answer "get call 1234 target_identity" = "CALL 1234 TARGET_IDENTITY echo123"
audio mic wav "%s"
audio spk wav "%s"
wait-discover 30000
wait-command "search friends" 10000
send "CALL 1234 STATUS RINGING"
wait-command "get call 1234 partner_handle" 5000
sleep 1000
send "CALL 1234 STATUS INPROGRESS"
wait-connected mic 5000
wait-connected spk 5000
sleep 15000
send "CALL 1234 STATUS FINISHED"
sleep 1000
exit
"""

# The device path: Skype streams nothing; the microphone is PulseAudio's default source.
DEVICE_SCENARIO = """
answer GET CURRENTUSERHANDLE = CURRENTUSERHANDLE tovik.demo
answer GET SKYPEVERSION = SKYPEVERSION 7.0.0.102
answer "get call 2345 type" = "CALL 2345 TYPE INCOMING_P2P"
answer "get call 2345 partner_handle" = "CALL 2345 PARTNER_HANDLE echo123"
answer "get call 2345 target_identity" = "CALL 2345 TARGET_IDENTITY echo123"
wait-discover 30000
wait-command "search friends" 10000
sleep 4000
send "CALL 2345 STATUS RINGING"
wait-command "get call 2345 partner_handle" 5000
sleep 1000
send "CALL 2345 STATUS INPROGRESS"
sleep 15000
send "CALL 2345 STATUS FINISHED"
sleep 1000
exit
"""


def record_call(label, w, pulse, work, scenario, capf, mic_wav=None):
    """Plays one call and prints what a user would look at afterwards."""
    out = os.path.join(work, label)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    player = None
    try:
        if capf is not None:
            w.reg("add", r"HKCU\Software\Velmora\config", "/v", "capf", "/t", "REG_DWORD", "/d", str(capf), "/f")
        sim = harness.Sim(w, scenario)
        sim.wait_ready()
        t0 = time.time()
        proc = w.start("TovikSkypeRecorder.exe")
        w.wait_text(1009, "Ready for recording ...", timeout_ms=60000)
        print("program ready after %.1f s" % (time.time() - t0))
        w.wait_text(1009, "Recording in progress ...", timeout_ms=60000)
        if mic_wav:
            # The user speaks into the default microphone while the call runs.
            player = pulse.play("tovik_mic", mic_wav, 200)
        time.sleep(3)
        shot = w.screenshot(os.path.join(out, "main-window-recording.png"))

        store = os.path.join(w.appdata(), "Tovik", "record.xml")

        def count():
            try:
                return len(ET.parse(store).getroot().find("list"))
            except (OSError, ET.ParseError, TypeError):
                return 0

        delay = harness.watch_finish_to_record(sim, count)
        sim.finish(timeout=60)
        rec = ET.parse(store).getroot().find("list")[0]
        folder = os.path.join(w.documents(), "Tovik Skype Recorder")
        mp3s = sorted(f for f in os.listdir(folder) if f.endswith(".mp3"))
        mp3 = os.path.join(out, mp3s[-1])
        shutil.copy(os.path.join(folder, mp3s[-1]), mp3)
        shutil.copy(store, os.path.join(out, "record.xml"))
        d = audiocheck.decode(mp3)
        w.exit_program(proc)
        return dict(mp3=mp3, decoded=d, record=rec, delay=delay, shot=shot)
    finally:
        if player:
            harness.stop_process(player)


def report(title, result, right_label):
    d = result["decoded"]
    print()
    print("== %s" % title)
    print("recording:    %s" % result["mp3"])
    print("decoded:      %.2f s, %d Hz, %d channels" % (d.duration, d.rate, d.channels))
    for ch, label in enumerate(("left  (my microphone)", right_label)[:d.channels]):
        print("level %s: %.1f dBFS" % (label, d.rms_db(ch)))
    print("history record in record.xml:")
    for child in result["record"]:
        print("    %-9s %s" % (child.tag, child.text or ""))
    print("from the stand-in's FINISHED to record.xml holding the record: %.2f s" % result["delay"])
    print("screenshot while recording: %s" % result["shot"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(os.path.join(work, "call"), ignore_errors=True)
    os.makedirs(os.path.join(work, "call"), exist_ok=True)
    base = harness.make_base_prefix(os.path.join(work, "base-prefix"))

    mic_wav = speak(MIC_TEXT, "en-us", os.path.join(work, "call", "mic.wav"), work)
    spk_wav = speak(SPK_TEXT, "en-gb+f3", os.path.join(work, "call", "spk.wav"), work)
    device_wav = speak(DEVICE_TEXT, "en-us", os.path.join(work, "call", "device-mic.wav"), work)

    results = []
    # Each call in a fresh prefix: the device call runs with the program's default settings.
    for label, scenario, capf, wav, right in (
            ("skype-streams", STREAM_SCENARIO % (harness.winpath(mic_wav), harness.winpath(spk_wav)), 0, None,
             "right (echo123)"),
            ("devices", DEVICE_SCENARIO, None, device_wav,
             "right (the speaker loopback; Wine has none, so silent)")):
        pulse = harness.Pulse(os.path.join(work, "pulse-" + label))
        w = harness.Wine(os.path.abspath(args.bin), base, name="demo-" + label)
        pulse.apply(w.env)
        try:
            subprocess.run(["pactl", "set-default-source", "tovik_mic.monitor"], env=pulse.env, check=False,
                           capture_output=True, timeout=20)
            results.append((label, record_call(label, w, pulse, work, scenario, capf, wav), right))
        finally:
            w.close()
            pulse.stop()

    report("Call 1: Skype's audio streams (\"capf\" 0)", results[0][1], results[0][2])
    report("Call 2: the audio devices, default settings (\"capf\" 1)", results[1][1], results[1][2])


if __name__ == "__main__":
    main()
