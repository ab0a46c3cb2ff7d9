"""The per-user installer and uninstaller in a fresh prefix: silent runs, and the questions a user answers by hand."""
import os
import re

from harness import TITLE, HarnessError, wait_for, wine_said



def build_version(w):
    """The version the build took from CMakeLists.txt (version.txt beside the bin folder)."""
    with open(os.path.join(os.path.dirname(os.path.normpath(w.bin_dir)), "version.txt"), encoding="utf-8") as f:
        return dict(line.strip().split("=", 1) for line in f if "=" in line)["version"]


def setup_name(w):
    return "TovikSkypeRecorder-%s-setup.exe" % build_version(w)
PROGRAM = "TovikSkypeRecorder.exe"
UNINSTALLER = "uninstall.exe"
STATUS = 1009
STATUS_TEXTS = ("Waiting to access Skype ...", "Ready for recording ...")
UNINST_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TovikSkypeRecorder"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
SETTINGS_KEY = r"HKCU\Software\Velmora"
SETUP_TITLE = "Tovik Skype Recorder Setup"
# The wizard's standard pages leave a blank in the title where a subtitle would go; the
# settings page does not.
UNINSTALL_TITLE = "Tovik Skype Recorder Uninstall "
SETTINGS_PAGE_TITLE = "Tovik Skype Recorder Uninstall"
RUNNING_BOX = ("Tovik Skype Recorder is running.\r\n\r\n"
               "Choose OK to close it and continue, or Cancel to leave it running and quit.")
CONFIG = SETTINGS_KEY + r"\config"
STUCK_BOX = ("Tovik Skype Recorder did not close.\r\n\r\n"
             "Close it with Exit in its tray menu (or end it in Task Manager if it does not respond), then choose Retry.")


class Installed:
    """Where a per-user install puts things in this prefix, as Windows and Linux see them."""

    def __init__(self, w):
        self.w = w
        self.dir_win = r"C:\users\%s\AppData\Local\Programs\Tovik Skype Recorder" % w.user
        self.dir = os.path.join(w.prefix, "drive_c", "users", w.user, "AppData", "Local", "Programs",
                                "Tovik Skype Recorder")
        self.exe_win = self.dir_win + "\\" + PROGRAM
        self.shortcut = os.path.join(w.appdata(), "Microsoft", "Windows", "Start Menu", "Programs",
                                     "Tovik Skype Recorder.lnk")

    def path(self, name):
        return os.path.join(self.dir, name)


def install(w, *args):
    if not os.path.exists(w.exe(setup_name(w))):
        raise HarnessError("no %s beside the programs (the Windows build makes it when makensis, "
                           "Debian's nsis, is installed)" % setup_name(w))
    r = w.run(setup_name(w), "/S", *args, timeout=240)
    assert r.returncode == 0, "setup exit %d%s" % (r.returncode, wine_said(r))
    return Installed(w)


def uninstall(w, inst, *args):
    """The silent uninstall as the uninstall entry names it. The uninstaller hands over to a
    copy of itself and returns at once; its last step removes the entry."""
    r = w.run(inst.dir_win + "\\" + UNINSTALLER, "/S", *args, timeout=120)
    assert r.returncode == 0, "uninstaller exit %d" % r.returncode
    if not wait_for(lambda: w.reg_query(UNINST_KEY) is None, 120, 0.5):
        raise HarnessError("the uninstaller did not finish; left: %s" % os.listdir(inst.dir))


def wait_status(w, timeout=60):
    text = wait_for(lambda: w.text(STATUS) in STATUS_TEXTS and w.text(STATUS), timeout, 0.5)
    assert text in STATUS_TEXTS, "status line shows %r" % w.text(STATUS)
    return text


def start_installed(w, inst):
    proc = w.start(inst.exe_win)
    wait_status(w)
    return proc


def running_copies(w):
    return int(w.wintool("count", TITLE).stdout.strip() or b"0")


def shortcut_target_names(path, target):
    """True when the .lnk file names the target path (ANSI or UTF-16, any case)."""
    data = open(path, "rb").read().lower()
    t = target.lower()
    return t.encode("latin-1") in data or t.encode("utf-16-le") in data


def test_silent_install_registers_the_program_and_its_shortcut_starts_it(w):
    inst = install(w)

    shipped = [PROGRAM, "libmp3lame-0.dll", UNINSTALLER]
    for name in shipped:
        assert os.path.isfile(inst.path(name)), "%s not installed: %s" % (name, os.listdir(inst.dir))
    # "ZEDovizo.dll" goes with the program exactly when the build made one.
    assert os.path.exists(inst.path("ZEDovizo.dll")) == os.path.exists(w.exe("ZEDovizo.dll"))

    entry = w.reg_query(UNINST_KEY)
    assert entry is not None, "no uninstall entry"
    expected = {
        "DisplayName": ("REG_SZ", "Tovik Skype Recorder"),
        "DisplayVersion": ("REG_SZ", build_version(w)),
        "Publisher": ("REG_SZ", "Velmora"),
        "DisplayIcon": ("REG_SZ", inst.exe_win + ",0"),
        "InstallLocation": ("REG_SZ", inst.dir_win),
        "UninstallString": ("REG_SZ", '"%s\\%s"' % (inst.dir_win, UNINSTALLER)),
        "QuietUninstallString": ("REG_SZ", '"%s\\%s" /S' % (inst.dir_win, UNINSTALLER)),
    }
    for name, value in expected.items():
        assert entry.get(name) == value, "%s: %r, not %r" % (name, entry.get(name), value)
    # The size the system's list shows, in KiB: what the folder holds.
    kind, size = entry["EstimatedSize"]
    total = sum(os.path.getsize(os.path.join(inst.dir, f)) for f in os.listdir(inst.dir))
    assert kind == "REG_DWORD"
    assert abs(int(size, 16) - total / 1024) <= len(os.listdir(inst.dir)), (size, total)
    # No autostart entry appears that the user did not ask for.
    assert "Velmora" not in (w.reg_query(RUN_KEY) or {})

    assert os.path.isfile(inst.shortcut), "no Start-menu shortcut"
    assert shortcut_target_names(inst.shortcut, inst.exe_win), "the shortcut names another program"

    # Started the way a user starts it: from the Start menu's shortcut.
    shortcut_win = "C:" + inst.shortcut.split("drive_c", 1)[1].replace("/", "\\")
    r = w.run(r"C:\windows\system32\start.exe", shortcut_win)
    assert r.returncode == 0, r.stderr
    shown = wait_status(w)
    w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "installed-program.png"))
    assert running_copies(w) == 1, shown
    assert w.wintool("command", TITLE, "32772").returncode == 0
    assert wait_for(lambda: running_copies(w) == 0, 30, 0.5), "the installed program did not exit"


def test_install_over_a_running_copy_ends_it_cleanly_first(w):
    inst = install(w)
    proc = start_installed(w, inst)
    # The window's place is saved only when the program leaves through its own exit.
    assert w.reg_query(CONFIG)["hispos"] == ("REG_SZ", ""), w.reg_query(CONFIG)["hispos"]

    install(w)
    assert w.wait_exit(proc, 30) == 0, "the running copy did not end cleanly"
    hispos = w.reg_query(CONFIG)["hispos"][1]
    assert re.fullmatch(r"-?\d+,-?\d+,-?\d+,-?\d+", hispos), "no clean exit: hispos %r" % hispos
    assert w.reg_query(UNINST_KEY)["DisplayVersion"] == ("REG_SZ", build_version(w))

    # The new copy starts from the same place.
    proc = start_installed(w, inst)
    w.exit_program(proc)


def test_upgrade_points_the_autostart_entry_at_the_installed_program(w):
    inst = install(w)
    quoted = '"%s"' % inst.exe_win
    # The Run value as autostart leaves it before an upgrade: (before, after the upgrade).
    cases = [
        ("off", None, None),
        ("on, this copy", quoted, quoted),
        # An older version's path: the program never rewrites an existing entry itself.
        ("on, an older copy", r'"C:\Program Files\Tovik Skype Recorder\TovikSkypeRecorder.exe"', quoted),
    ]
    for name, before, after in cases:
        if before is None:
            w.reg("delete", RUN_KEY, "/v", "Velmora", "/f")
        else:
            assert w.reg("add", RUN_KEY, "/v", "Velmora", "/t", "REG_SZ", "/d", before, "/f").returncode == 0
        install(w)
        got = (w.reg_query(RUN_KEY) or {}).get("Velmora")
        assert got == (None if after is None else ("REG_SZ", after)), "%s: Run value %r" % (name, got)

    # The command works as the logon would run it.
    command = w.reg_query(RUN_KEY)["Velmora"][1]
    proc = w.start(command.strip('"'))
    wait_status(w)
    w.exit_program(proc)


def _use_the_program(w, inst):
    """Settings, a recording and its history, as a user's first days leave them."""
    proc = start_installed(w, inst)
    w.exit_program(proc)
    recordings = os.path.join(w.documents(), "Tovik Skype Recorder")
    recording = os.path.join(recordings, "echo123_2026-12-01_10-00-00.mp3")
    # The uninstaller never looks inside: any bytes stand for the recording.
    with open(recording, "wb") as f:
        f.write(b"\xff\xfb\x90\x64" + bytes(4096))
    record_xml = os.path.join(w.appdata(), "Tovik", "record.xml")
    with open(record_xml, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<record><rec1 file="%s"/></record>\n' % recording)
    kept = {p: open(p, "rb").read() for p in (recording, record_xml)}
    assert w.reg("add", RUN_KEY, "/v", "Velmora", "/t", "REG_SZ", "/d", '"%s"' % inst.exe_win, "/f").returncode == 0
    return kept


def test_silent_uninstall_removes_the_program_and_keeps_recordings_history_and_settings(w):
    inst = install(w)
    kept = _use_the_program(w, inst)
    # Running while it is removed: the uninstaller ends it through its Exit command too.
    proc = start_installed(w, inst)

    uninstall(w, inst)
    assert w.wait_exit(proc, 30) == 0, "the running copy did not end cleanly"
    assert not os.path.exists(inst.dir), "left behind: %s" % os.listdir(inst.dir)
    assert not os.path.exists(inst.shortcut)
    assert w.reg_query(UNINST_KEY) is None, "the uninstall entry is still there"
    assert "Velmora" not in (w.reg_query(RUN_KEY) or {}), "the autostart entry is still there"
    assert w.reg_query(CONFIG), "the settings went without being asked to"
    for path, data in kept.items():
        assert os.path.isfile(path) and open(path, "rb").read() == data, "%s not kept" % path


def _program_data(w):
    """The program's own files in its data folder after its first days (the history, the
    log, a crash report), and a file of the user's there that no uninstall may take."""
    folder = os.path.join(w.appdata(), "Tovik")
    for name, data in (("tovik-crash-20261201-100000.dmp", b"MDMP"), ("crash.pending", b"x\r\n"),
                       ("record.folders", b"C:\\x\r\n")):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    own = os.path.join(folder, "my notes.txt")
    with open(own, "wb") as f:
        f.write(b"mine")
    files = [os.path.join(folder, n) for n in os.listdir(folder) if n != "my notes.txt"]
    assert any(n.endswith(".log") for n in files) and any(n.endswith("record.xml") for n in files), files
    return files, own


def test_silent_uninstall_removes_the_settings_or_the_history_when_asked_on_the_command_line(w):
    # (switch, the settings go, the history, logs and crash reports go)
    cases = [("/REMOVESETTINGS", True, False), ("/REMOVEDATA", False, True)]
    for switch, settings_go, data_go in cases:
        inst = install(w)
        kept = _use_the_program(w, inst)
        data, own = _program_data(w)
        assert w.reg_query(CONFIG)

        # Another program of the same publisher keeps its settings beside ours.
        sibling = SETTINGS_KEY + r"\OtherProgram"
        assert w.reg("add", sibling, "/v", "theirs", "/t", "REG_DWORD", "/d", "7", "/f").returncode == 0
        uninstall(w, inst, switch)
        assert (w.reg_query(CONFIG) is None) == settings_go, "%s: the settings" % switch
        assert "theirs" in (w.reg_query(sibling) or {}), "another program's settings went with ours"
        assert not os.path.exists(inst.dir)
        left = [p for p in data if os.path.exists(p)]
        assert left == ([] if data_go else data), "%s: left %s of %s" % (switch, left, data)
        assert os.path.isfile(own), "the user's own file in the data folder went"
        recording = [p for p in kept if p.endswith(".mp3")]
        assert recording and all(open(p, "rb").read() == kept[p] for p in recording), "the recording went"
        if not data_go:
            for path, data_kept in kept.items():
                assert os.path.isfile(path) and open(path, "rb").read() == data_kept, "%s not kept" % path
        os.remove(own)


def test_setup_run_by_hand_asks_before_closing_a_running_copy(w):
    inst = install(w)
    proc = start_installed(w, inst)

    # Cancel: the program keeps running and setup ends without touching it.
    setup = w.start(setup_name(w))
    r = w.wintool("wait-box", SETUP_TITLE, RUNNING_BOX, "30000")
    assert r.returncode == 0, "setup did not ask"
    assert r.stdout.decode().strip() == "OK|Cancel", r.stdout
    w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "setup-program-running.png"))
    assert w.wintool("press", SETUP_TITLE, RUNNING_BOX, "Cancel").returncode == 0
    assert w.wait_exit(setup, 30) == 2
    assert proc.poll() is None and running_copies(w) == 1
    assert w.text(STATUS) in STATUS_TEXTS

    # OK: the program leaves through its own exit, then the wizard opens.
    setup = w.start(setup_name(w))
    assert w.wintool("wait-box", SETUP_TITLE, RUNNING_BOX, "30000").returncode == 0
    assert w.wintool("press", SETUP_TITLE, RUNNING_BOX, "OK").returncode == 0
    assert w.wait_exit(proc, 40) == 0, "the running copy did not end cleanly"
    assert re.fullmatch(r"-?\d+,-?\d+,-?\d+,-?\d+", w.reg_query(CONFIG)["hispos"][1])
    r = w.wintool("wait-box", SETUP_TITLE, "&Next >", "30000")
    assert r.returncode == 0, "no wizard after the program closed"
    assert setup.poll() is None


def test_setup_gives_up_with_a_message_when_the_program_will_not_close(w):
    # A copy that has stopped listening: it holds the program's single-instance mutex and
    # publishes a window that ignores the Exit command.
    log = os.path.join(w.root, "stuck.out")
    stuck = w.start("wintool.exe", "stuck-copy", TITLE, "300000", log=log)
    assert wait_for(lambda: os.path.exists(log) and b"ready" in open(log, "rb").read(), 60, 0.2), "no stuck copy"
    inst = Installed(w)

    # Silent: after a bounded wait setup ends with its failure code and installs nothing.
    r = w.run(setup_name(w), "/S", timeout=180)
    assert r.returncode == 2, "setup exit %d" % r.returncode
    assert not os.path.exists(inst.dir) and w.reg_query(UNINST_KEY) is None

    # By hand: OK to close it, then a box says it did not close; Cancel quits.
    setup = w.start(setup_name(w))
    assert w.wintool("wait-box", SETUP_TITLE, RUNNING_BOX, "30000").returncode == 0
    assert w.wintool("press", SETUP_TITLE, RUNNING_BOX, "OK").returncode == 0
    r = w.wintool("wait-box", SETUP_TITLE, STUCK_BOX, "120000", timeout=180)
    assert r.returncode == 0, "no message that the program did not close"
    assert r.stdout.decode().strip() == "&Retry|Cancel", r.stdout
    w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "setup-program-did-not-close.png"))
    assert w.wintool("press", SETUP_TITLE, STUCK_BOX, "Cancel").returncode == 0
    assert w.wait_exit(setup, 30) == 2
    assert not os.path.exists(inst.dir)
    # Never killed: the copy is still there.
    assert stuck.poll() is None and running_copies(w) == 1


def test_uninstaller_run_by_hand_says_what_it_keeps_and_removes_what_is_ticked(w):
    inst = install(w)
    kept = _use_the_program(w, inst)
    data, own = _program_data(w)

    w.start(inst.dir_win + "\\" + UNINSTALLER)
    assert w.wintool("wait-box", UNINSTALL_TITLE, "&Next >", "30000").returncode == 0, "no uninstaller window"
    assert w.wintool("press", UNINSTALL_TITLE, "&Next >", "&Next >").returncode == 0
    box = "Remove my settings too"
    data_box = "Remove the history, logs and crash reports too"
    assert w.wintool("wait-box", SETTINGS_PAGE_TITLE, box, "30000").returncode == 0, "no settings page"
    says = ("The recordings in your recording folder are never removed. Your settings, and the history, logs "
            "and crash reports in C:\\users\\%s\\AppData\\Roaming\\Tovik, stay too, so a later install starts "
            "as you left it, unless you tick a box below." % w.user)
    assert w.wintool("wait-box", SETTINGS_PAGE_TITLE, says, "5000").returncode == 0, "the page does not say what stays"
    assert w.wintool("tick", SETTINGS_PAGE_TITLE, box, box).returncode == 0
    assert w.wintool("tick", SETTINGS_PAGE_TITLE, box, data_box).returncode == 0
    w.screenshot(os.path.join(os.environ.get("TOVIK_TEST_OUT", w.root), "uninstall-settings-page.png"))
    assert w.wintool("press", SETTINGS_PAGE_TITLE, box, "&Uninstall").returncode == 0
    assert w.wintool("wait-box", UNINSTALL_TITLE, "&Close", "60000").returncode == 0, "the uninstall did not finish"

    assert w.reg_query(SETTINGS_KEY) is None, "the settings are still there"
    assert not os.path.exists(inst.dir) and not os.path.exists(inst.shortcut)
    assert w.reg_query(UNINST_KEY) is None
    assert [p for p in data if os.path.exists(p)] == [], "the history, logs or crash reports are still there"
    assert os.path.isfile(own), "the user's own file in the data folder went"
    recording = [p for p in kept if p.endswith(".mp3")]
    assert recording and all(open(p, "rb").read() == kept[p] for p in recording), "the recording went"
    assert w.wintool("press", UNINSTALL_TITLE, "&Close", "&Close").returncode == 0
