"""Nothing a user owns is harmed, under Wine: a recording made while record.xml is read-only
reaches it at the next start once it can be written; a partner whose name Windows reads as a
device ("nul.smith") is recorded into a real file; retention leaves a file outside the
recording folder where it is, with its record."""
import os
import re
import time

import audiocheck
from harness import stays, wait_for, winpath
from test_history import CONFIG, PROGRAM, day, hand_made, make_mp3, read_store, store_path, trash, wait_ready, \
    write_store
from test_recording import STATUS, call_scenario, recordings, start_call, use_skype_audio, wait_for_record


def log_text(w):
    path = os.path.join(w.appdata(), "Tovik", "tovik.log")
    return open(path, encoding="utf-8", errors="replace").read() if os.path.exists(path) else ""


def test_a_recording_made_while_the_history_is_read_only_reaches_it_at_the_next_start(w):
    use_skype_audio(w)
    write_store(w, [{"name": "earlier", "time": day(-1, 9), "file": r"C:\rec\earlier_2019-05-05_14-03-07.mp3",
                     "type": 1, "duration": 3, "new": "false"}])
    os.chmod(store_path(w), 0o444)
    before = open(store_path(w), "rb").read()
    sim, proc = start_call(w, call_scenario(talk_ms=3000, tail_ms=3000))
    w.wait_text(STATUS, "Recording in progress ...", timeout_ms=60000)
    w.wait_text(STATUS, "Ready for recording ...", timeout_ms=30000)
    sim.finish(timeout=90)
    unsaved = store_path(w) + ".unsaved"
    assert wait_for(lambda: os.path.exists(unsaved), 20), os.listdir(os.path.dirname(store_path(w)))
    assert wait_for(lambda: "the history file cannot be saved" in log_text(w), 10), log_text(w)[-2000:]
    w.exit_program(proc)
    # A clean exit whose last save failed too: the file is as it was, the record journalled.
    assert open(store_path(w), "rb").read() == before
    assert "echo123" in open(unsaved, encoding="utf-8").read()

    os.chmod(store_path(w), 0o644)
    proc = w.start(PROGRAM)
    wait_ready(w)
    assert wait_for(lambda: [r["name"] for r in read_store(w)] == ["earlier", "echo123"], 20), read_store(w)
    assert not os.path.exists(unsaved)
    rec = read_store(w)[1]
    files = recordings(w)
    assert len(files) == 1 and rec["file"].endswith("\\" + os.path.basename(files[0])), (rec, files)
    w.exit_program(proc)


def test_a_partner_named_like_a_device_is_recorded_into_a_real_file(w):
    use_skype_audio(w)
    sim, proc = start_call(w, call_scenario(partner="nul.smith", talk_ms=4000))
    sim.finish(timeout=90)
    rec = wait_for_record(w)[0]
    files = recordings(w)
    assert len(files) == 1, files
    name = os.path.basename(files[0])
    assert re.fullmatch(r"_nul\.smith_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.mp3", name), name
    assert rec["name"] == "nul.smith" and rec["file"].endswith("\\" + name), rec
    d = audiocheck.decode(files[0])
    assert d.duration > 3.0, d.duration
    w.exit_program(proc)


def test_retention_leaves_a_file_outside_the_recording_folder_where_it_is(w):
    recs = hand_made(w, [("old", -60, 9, 1, False)])
    docs = os.path.join(w.home, "docs")
    outside = [make_mp3(os.path.join(docs, "taxes_2019-05-05_14-03-07.mp3"), 1)]
    with open(os.path.join(docs, "thesis.docx"), "wb") as f:
        f.write(b"the user's thesis")
    outside.append(os.path.join(docs, "thesis.docx"))
    sixty_days_ago = time.time() - 60 * 86400
    for path in [recs[0]["path"]] + outside:
        os.utime(path, (sixty_days_ago, sixty_days_ago))
    # The same record.xml, with two records naming the files outside: one straight, one by
    # a path through the recording folder and "..".
    extra = [{"name": "thesis", "time": day(-60, 10), "file": winpath(outside[1]), "type": 1, "duration": 3,
              "new": "false"},
             {"name": "taxes", "time": day(-60, 11),
              "file": winpath(os.path.dirname(recs[0]["path"])) + "\\..\\docs\\" + os.path.basename(outside[0]),
              "type": 1, "duration": 3, "new": "false"}]
    write_store(w, [{k: v for k, v in r.items() if k != "path"} for r in recs] + extra)
    w.reg("add", CONFIG, "/v", "deleteold", "/t", "REG_BINARY", "/d", "01", "/f")
    w.reg("add", CONFIG, "/v", "keepdays", "/t", "REG_DWORD", "/d", "30", "/f")
    proc = w.start(PROGRAM)
    wait_ready(w)
    # Our own old recording goes; the pass then leaves the rest as it was.
    assert wait_for(lambda: [r["name"] for r in read_store(w)] == ["thesis", "taxes"], 30), read_store(w)
    assert trash(w) == [os.path.basename(recs[0]["path"])], trash(w)
    assert stays(lambda: all(os.path.exists(p) for p in outside), 2)
    assert open(outside[1], "rb").read() == b"the user's thesis"
    w.exit_program(proc)
