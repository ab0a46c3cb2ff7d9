"""The history a person can use: the search box (a Cyrillic query among them), a note written
through its box into record.xml, a copy of a recording saved through the shell's dialog,
and the list read and driven as a screen reader and the keyboard do. Every record and MP3
here is made by the test itself."""
import os
import time
import xml.etree.ElementTree as ET

from harness import HarnessError, wait_for, winpath
from test_history import (HISTORY, TREE, PLAY, ROW, hand_made, start_with_history, store_path, read_store,
                          mouse, menu_at, choose, out, write_store, day, DOWN, ENTER, answer_box)

SEARCH = 1029
FILE_NAME = 1148  # the shell save dialog's file name box (cmb13)
LIST_CLASS = "TovikHistoryList"
NOTE_BOX = "Edit note"
ROLE_LIST, ROLE_LISTITEM = 33, 34
STATE_SELECTED, STATE_FOCUSED = 0x2, 0x4
VK_TAB, VK_RETURN, VK_ESCAPE, VK_DOWN, VK_DELETE, VK_F2, VK_F3 = 0x09, 0x0D, 0x1B, 0x28, 0x2E, 0x71, 0x72

IVAN = "\u0418\u0432\u0430\u043d"          # Иван
IVAN_LOWER = "\u0438\u0432\u0430\u043d"    # иван
ESTIMATE = "\u0441\u043c\u0435\u0442\u0430"  # смета


def rows(w, first=None, count=None):
    """The list as a screen reader reads it: [(child, role, state, name)], self first."""
    args = ["read", HISTORY, str(TREE)] + ([str(first), str(count)] if first else [])
    r = w.run("acctool.exe", *args)
    if r.returncode != 0:
        raise HarnessError("acctool: %s" % r.stderr.decode(errors="replace"))
    out_rows = []
    for line in r.stdout.decode("utf-8").splitlines():
        if line.startswith("children"):
            continue
        child, role, state, name, _value = line.split("|", 4)
        out_rows.append((child, int(role), int(state), name))
    return out_rows


def names(w):
    return [name for child, _, _, name in rows(w) if child != "self"]


def keys(w, cls, *vks):
    assert w.wintool("keys", HISTORY, cls, *[hex(v) for v in vks]).returncode == 0, "no %s control" % cls


def type_search(w, text):
    assert w.wintool("type", HISTORY, "Edit", text).returncode == 0


# Today: bob 10:07, Иван 11:07 (a Cyrillic partner); yesterday: alice; three days ago:
# ИВАНОВА in capitals. Rows: 0 totals, 1 Today, 2 Иван, 3 bob, 4 the older day, 5 ИВАНОВА,
# 6 Yesterday, 7 alice (days in the order the file first names them, after today).
RECORDS = [("\u0418\u0412\u0410\u041d\u041e\u0412\u0410", -3, 9, 1, False), ("alice", -1, 9, 2, False),
           ("bob", 0, 10, 2, True), (IVAN, 0, 11, 1, True)]


def size_text(n):
    """The history's way of saying a size (1 KB = 1024 bytes, three figures at most)."""
    if n < 1024:
        return "%d bytes" % n
    value, units = n / 1024.0, ["KB", "MB", "GB", "TB"]
    while value >= 999.5 and len(units) > 1:
        value, units = value / 1024.0, units[1:]
    return ("%.1f %s" if value < 9.95 else "%.0f %s") % (value, units[0])


def total_line(recs):
    """The top row: the count and, beside it, the size of the recordings' files."""
    return "Total %d records, %s" % (len(recs), size_text(sum(os.path.getsize(r["path"]) for r in recs)))


def with_note(w, recs, index, note):
    recs[index]["note"] = note
    write_store(w, recs)


def test_search_as_you_type_in_any_case_and_escape_clears(w):
    recs = hand_made(w, RECORDS)
    with_note(w, recs, 2, "quote for " + IVAN.upper() + "'s roof")
    start_with_history(w)
    assert names(w)[0] == total_line(recs) + ", 2 new", names(w)
    # F3 reaches the box from the list; typing filters at each letter.
    keys(w, LIST_CLASS, VK_F3)
    type_search(w, IVAN_LOWER[:2])
    assert wait_for(lambda: names(w)[0].startswith("3 of 4 records"), 10), names(w)
    type_search(w, IVAN_LOWER[2:])
    assert wait_for(lambda: names(w)[0].startswith("3 of 4 records"), 10), names(w)
    listed = names(w)
    # The partner Иван, bob by his note, and ИВАНОВА in capitals; alice and her day are hidden.
    older = time.strftime("%Y-%m-%d", time.localtime(day(-3, 9)))
    assert len(listed) == 6, listed
    assert listed[1] == "Today" and listed[2].startswith("Today, " + IVAN + ",") and listed[3].startswith("Today, bob,")
    assert listed[4] == older and listed[5].startswith(older + ", \u0418\u0412\u0410\u041d\u041e\u0412\u0410,")
    w.screenshot(out("history-search-cyrillic.png"))
    # A text nothing holds: only the totals row.
    type_search(w, "zz")
    assert wait_for(lambda: names(w) == ["0 of 4 records, 2 new"], 10), names(w)
    # Escape empties the box and every row is back; the window stays.
    keys(w, "Edit", VK_ESCAPE)
    assert wait_for(lambda: names(w)[0] == total_line(recs) + ", 2 new", 10), names(w)
    assert len(names(w)) == 8
    assert w.text(SEARCH, HISTORY) == ""
    assert w.wintool("visible", HISTORY).stdout.strip() == b"1"


def test_note_is_written_into_record_xml_shown_and_found(w):
    recs = hand_made(w, RECORDS)
    start_with_history(w)
    # Row 3 (bob) selected by the screen reader's select, then F2 opens its note box.
    assert w.run("acctool.exe", "select", HISTORY, str(TREE), "4").returncode == 0
    keys(w, LIST_CLASS, VK_F2)
    w.wait_window(NOTE_BOX, 10000)
    note = ESTIMATE.capitalize() + " \u0434\u043b\u044f " + IVAN + "\rcall back Monday"
    assert w.wintool("type", NOTE_BOX, "Edit", note).returncode == 0
    w.wintool("command", NOTE_BOX, "1")
    assert wait_for(lambda: w.wintool("visible", NOTE_BOX).stdout.strip() == b"0", 10)

    def bob():
        return [r for r in read_store(w) if r["name"] == "bob"]
    assert wait_for(lambda: bob() and bob()[0]["note"], 10), read_store(w)
    stored = ESTIMATE.capitalize() + " \u0434\u043b\u044f " + IVAN + "alineddcall back Monday"
    assert bob()[0]["note"] == stored, bob()
    # The file keeps its layout: every record with the seven values an earlier version reads.
    for rec in ET.parse(store_path(w)).getroot().find("list"):
        assert [c.tag for c in rec] == ["name", "time", "file", "type", "duration", "new", "note"], rec
    # The list shows the note beside the partner, and the search finds it.
    assert any(n.endswith("note: " + ESTIMATE.capitalize() + " \u0434\u043b\u044f " + IVAN + " call back Monday")
               for n in names(w)), names(w)
    keys(w, LIST_CLASS, VK_F3)
    type_search(w, ESTIMATE.upper())
    assert wait_for(lambda: names(w)[0].startswith("1 of 4 records"), 10), names(w)
    w.wait_painted(HISTORY)
    w.screenshot(out("history-search-and-note.png"))
    # Escape brings every row back.
    keys(w, "Edit", VK_ESCAPE)
    assert wait_for(lambda: names(w)[0].startswith("Total 4"), 10)


def test_save_a_copy_through_the_shell_dialog(w):
    recs = hand_made(w, RECORDS)
    start_with_history(w)
    target_dir = os.path.join(w.home, "\u043a\u043e\u043f\u0438\u0438")  # копии
    os.makedirs(target_dir)
    target = os.path.join(target_dir, "\u0437\u0432\u043e\u043d\u043e\u043a " + IVAN + ".mp3")
    menu_at(w, 2)  # Иван
    choose(w, *([DOWN] * 7 + [ENTER]))  # Play, Call, Send IM, Open, Delete, Edit note, Save a copy
    w.wait_window("Save a copy", 15000)
    w.wait_painted("Save a copy")
    w.screenshot(out("history-save-a-copy.png"))
    assert w.run("acctool.exe", "set-text", "Save a copy", str(FILE_NAME), winpath(target)).returncode == 0
    w.wintool("command", "Save a copy", "1")
    if not wait_for(lambda: os.path.exists(target) and os.path.getsize(target) == os.path.getsize(recs[3]["path"]), 15):
        w.screenshot(out("history-save-a-copy-missing.png"))
        raise HarnessError("no copy at %s: %s" % (target, os.listdir(target_dir)))
    with open(target, "rb") as a, open(recs[3]["path"], "rb") as b:
        assert a.read() == b.read()
    assert os.path.exists(recs[3]["path"]) and len(read_store(w)) == 4

    # Onto the recording itself: refused, and the recording stays whole.
    size = os.path.getsize(recs[2]["path"])
    menu_at(w, 3)  # bob
    choose(w, *([DOWN] * 7 + [ENTER]))
    w.wait_window("Save a copy", 15000)
    w.wait_painted("Save a copy")
    assert w.run("acctool.exe", "set-text", "Save a copy", str(FILE_NAME), winpath(recs[2]["path"])).returncode == 0
    w.wintool("command", "Save a copy", "1")
    # The dialog asks first whether to replace the file that exists (its Yes button is found
    # by its own text).
    assert wait_for(lambda: w.wintool("press", "Save a copy", "&Yes", "&Yes").returncode == 0, 10), "no replace question"
    text = "The copy would replace the recording itself. Choose another name or folder."
    assert w.wintool("wait-box", "Tovik Skype Recorder", text, "15000").returncode == 0, "no refusal"
    answer_box(w, text, "OK")
    assert os.path.getsize(recs[2]["path"]) == size


def test_list_rows_read_and_driven_by_screen_reader_and_keyboard(w):
    recs = hand_made(w, RECORDS)
    start_with_history(w)
    listed = rows(w)
    assert listed[0][:2] == ("self", ROLE_LIST) and listed[0][3] == "Recordings", listed[0]
    items = listed[1:]
    assert len(items) == 8 and all(role == ROLE_LISTITEM for _, role, _, _ in items), items
    t_bob = time.strftime("%p %I:%M:%S", time.localtime(day(0, 10)))
    older = time.strftime("%Y-%m-%d", time.localtime(day(-3, 9)))
    assert [n for _, _, _, n in items] == [
        total_line(recs) + ", 2 new", "Today",
        "Today, %s, incoming, %s, 00:02:16, new" % (IVAN, time.strftime("%p %I:%M:%S", time.localtime(day(0, 11)))),
        "Today, bob, outgoing, %s, 00:02:15, new" % t_bob,
        older,
        "%s, \u0418\u0412\u0410\u041d\u041e\u0412\u0410, incoming, %s, 00:02:14, seen" % (
            older, time.strftime("%p %I:%M:%S", time.localtime(day(-3, 9)))),
        "Yesterday",
        "Yesterday, alice, outgoing, %s, 00:02:14, seen" % time.strftime("%p %I:%M:%S", time.localtime(day(-1, 9)))]
    assert not any(state & STATE_SELECTED for _, _, state, _ in items)

    # Selected through the accessible object: the row reads selected and focused, Play is offered.
    assert w.run("acctool.exe", "select", HISTORY, str(TREE), "4").returncode == 0
    after = rows(w, 4, 1)
    assert after[1][2] & STATE_SELECTED and after[1][2] & STATE_FOCUSED, after
    assert w.wintool("enabled", HISTORY, str(PLAY)).stdout.strip() == b"1"
    # The keyboard moves the selection; the screen reader follows it.
    keys(w, LIST_CLASS, VK_DOWN, VK_DOWN)
    assert wait_for(lambda: w.run("acctool.exe", "focus", HISTORY, str(TREE)).stdout.strip() == b"6", 5)
    # Tab from the search box reaches the list, Shift-free order: search, list, player's row.
    keys(w, LIST_CLASS, VK_F3)
    keys(w, "Edit", VK_TAB)
    assert wait_for(lambda: rows(w, 1, 1)[0][2] & STATE_FOCUSED, 5), rows(w, 1, 1)
    # Delete from the keyboard asks first, as the row's icon does.
    keys(w, LIST_CLASS, VK_DELETE)
    question = "Are you sure you want to delete the selected item?"
    assert w.wintool("wait-box", "Tovik Skype Recorder", question, "5000").returncode == 0
    answer_box(w, question, "&No")
    assert len(read_store(w)) == 4
    w.screenshot(out("history-keyboard-focus.png"))
