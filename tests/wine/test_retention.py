"""Recordings kept as long as wanted: with "Delete recordings older than 30 days" on, the
start-up pass sends a recording made old by its record and its file's time to the recycle
bin with its record; one still new (never played), one whose file was written lately and a
recent one stay. The history window's top row then counts what is left, with its size."""
import os
import time

from harness import wait_for
from test_history import CONFIG, hand_made, out, read_store, start_with_history, trash
from test_history_find import names, total_line


def test_an_old_recording_goes_to_the_recycle_bin_and_the_rest_stay(w):
    recs = hand_made(w, [("old", -60, 9, 1, False), ("unplayed", -60, 10, 1, True),
                         ("touched", -60, 11, 2, False), ("recent", -2, 9, 2, False)])
    # Old by the file's time too; "touched" keeps today's, as a file written lately.
    sixty_days_ago = time.time() - 60 * 86400
    for r in recs[:2]:
        os.utime(r["path"], (sixty_days_ago, sixty_days_ago))
    w.reg("add", CONFIG, "/v", "deleteold", "/t", "REG_BINARY", "/d", "01", "/f")
    w.reg("add", CONFIG, "/v", "keepdays", "/t", "REG_DWORD", "/d", "30", "/f")
    start_with_history(w)
    assert wait_for(lambda: [r["name"] for r in read_store(w)] == ["unplayed", "touched", "recent"], 30), \
        read_store(w)
    assert not os.path.exists(recs[0]["path"])
    # Wine's recycle bin is the desktop's trash in the user's home, as Explorer's bin on Windows.
    assert trash(w) == [os.path.basename(recs[0]["path"])], trash(w)
    assert all(os.path.exists(r["path"]) for r in recs[1:])
    assert wait_for(lambda: names(w)[0] == total_line(recs[1:]) + ", 1 new", 10), names(w)
    w.screenshot(out("history-count-and-size.png"))
