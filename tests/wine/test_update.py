"""The update check against a local web site: what the user sees for each answer, which
files are asked for, and that leaving during the first wait ends at once."""
import json
import os
import stat
import subprocess
import sys
import time

from harness import TITLE, HarnessError, stop_process, stays, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
# The program when it is built; the update check's own host until then.
PROGRAM = "TovikSkypeRecorder.exe"
HOST = "update_host.exe"
NEW_VERSION = "New version is available! Click 'OK' to update Now!"
EXIT_COMMAND = "32772"
CONFIG = r"HKCU\Software\Velmora\config"


def codes(w):
    """This build's version code (from version.txt beside the bin folder), and a newer one."""
    with open(os.path.join(os.path.dirname(os.path.normpath(w.bin_dir)), "version.txt"), encoding="utf-8") as f:
        ours = dict(line.strip().split("=", 1) for line in f if "=" in line)["code"]
    return ours, str(int(ours) + 1)


class Site:
    """The local web site, started and stopped by this test."""

    def __init__(self, w, files):
        self.log_path = os.path.join(w.root, "site-requests.log")
        config = os.path.join(w.root, "site.json")
        with open(config, "w", encoding="utf-8") as f:
            json.dump(files, f)
        open(self.log_path, "w").close()
        self.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "site_server.py"), config, self.log_path],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline().strip()
        if not line:
            stop_process(self.proc)
            raise HarnessError("the local web site did not start")
        self.root = "http://127.0.0.1:%d/" % int(line)

    def requests(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read().split()

    def stop(self):
        stop_process(self.proc)


def program(w):
    return PROGRAM if os.path.exists(w.exe(PROGRAM)) else HOST


def record_shell_opens(w):
    """Wine's shell hands web addresses to the programs its browser list names: one that
    writes the address down shows what the shell was asked to open."""
    opened = os.path.join(w.root, "opened.txt")
    browser = os.path.join(w.root, "browser.sh")
    with open(browser, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(browser, os.stat(browser).st_mode | stat.S_IXUSR)
    r = w.reg("add", r"HKCU\Software\Wine\WineBrowser", "/v", "Browsers", "/t", "REG_SZ", "/d", browser, "/f")
    if r.returncode != 0:
        raise HarnessError("could not set Wine's browser list")

    def read():
        try:
            with open(opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []
    return read


def start(w, site, wait_ms=0):
    w.env["TOVIK_SITE_ROOT"] = site.root
    w.env["TOVIK_UPDATE_WAIT_MS"] = str(wait_ms)
    log = os.path.join(w.root, "program.out")
    proc = w.start(program(w), log=log)
    w.wait_window(TITLE, timeout_ms=60000)
    return proc


def program_output(w):
    """The host prints what InternetGetConnectedState answers: Wine says "offline" when
    the machine has no interface but the loopback, and then nothing is requested."""
    try:
        with open(os.path.join(w.root, "program.out"), errors="replace") as f:
            return f.read().strip()
    except FileNotFoundError:
        return ""


def wait_requests(w, site, expected, timeout=30):
    if not wait_for(lambda: len(site.requests()) >= len(expected), timeout):
        raise HarnessError("the site saw %r, not %r (program: %r)" % (site.requests(), expected, program_output(w)))
    assert stays(lambda: site.requests() == expected, 1.5), site.requests()  # nothing more may follow


def boxes(w):
    """How many windows carry the product's title besides the main window."""
    return int(w.wintool("count", TITLE).stdout.strip() or 0) - 1


def leave(w, proc):
    if w.wintool("command", TITLE, EXIT_COMMAND).returncode != 0:
        raise HarnessError("could not reach the main window to exit")
    w.wait_exit(proc, 30)


def test_a_new_version_is_announced_then_the_download_page_opens(w):
    opened = record_shell_opens(w)
    site = Site(w, {"/ver.ini": [200, codes(w)[1]], "/notice.ini": [200, "0nothing to say"]})
    try:
        proc = start(w, site)
        r = w.wintool("wait-box", TITLE, NEW_VERSION, "30000", timeout=60)
        assert r.returncode == 0, "no new-version box; the site saw %r (program: %r)" % (
            site.requests(), program_output(w))
        assert r.stdout.decode().strip() == "OK"
        # Nothing opens and the notice is not asked for while the box is up.
        assert stays(lambda: opened() == [] and site.requests() == ["/ver.ini"], 1.5), (opened(), site.requests())
        assert w.wintool("press", TITLE, NEW_VERSION, "OK").returncode == 0
        assert wait_for(lambda: opened(), 30), "the shell was not asked to open the download page"
        assert opened() == [site.root + "download.htm"], opened()
        wait_requests(w, site, ["/ver.ini", "/notice.ini"])
        assert boxes(w) == 0
        leave(w, proc)
    finally:
        site.stop()


def test_answers_that_show_nothing(w):
    opened = record_shell_opens(w)
    ours, _ = codes(w)
    cases = [
        ("the same version", {"/ver.ini": [200, ours]}),
        ("a plain-text 404", {"/ver.ini": [404, "820"]}),
        ("a 503", {"/ver.ini": [503, "820 Service Unavailable"]}),
        ("an HTML error page", {"/ver.ini": [200, "<html><body>820</body></html>"]}),
    ]
    for name, files in cases:
        files = dict(files, **{"/notice.ini": [200, "0Maintenance tonight"]})
        site = Site(w, files)
        try:
            proc = start(w, site)
            wait_requests(w, site, ["/ver.ini", "/notice.ini"])
            assert boxes(w) == 0, name
            assert opened() == [], (name, opened())
            leave(w, proc)
        finally:
            site.stop()


def test_a_notice_asks_ok_or_cancel_and_ok_opens_its_page(w):
    opened = record_shell_opens(w)
    site = Site(w, {"/ver.ini": [200, codes(w)[0]], "/notice.ini": [200, "1Maintenance tonight"]})
    try:
        proc = start(w, site)
        r = w.wintool("wait-box", TITLE, "Maintenance tonight", "30000", timeout=60)
        assert r.returncode == 0, "no notice; the site saw %r" % site.requests()
        assert r.stdout.decode().strip() == "OK|Cancel"
        assert w.wintool("press", TITLE, "Maintenance tonight", "OK").returncode == 0
        assert wait_for(lambda: opened(), 30), "the shell was not asked to open the notice page"
        assert opened() == [site.root + "quelvarin.htm"], opened()
        assert site.requests() == ["/ver.ini", "/notice.ini"]
        leave(w, proc)

        # Cancel opens nothing.
        proc = start(w, site)
        assert w.wintool("wait-box", TITLE, "Maintenance tonight", "30000", timeout=60).returncode == 0
        assert w.wintool("press", TITLE, "Maintenance tonight", "Cancel").returncode == 0
        assert wait_for(lambda: boxes(w) == 0, 20), "the notice stayed up"
        assert stays(lambda: opened() == [site.root + "quelvarin.htm"], 2), opened()
        leave(w, proc)
    finally:
        site.stop()


def test_switched_off_in_options_nothing_is_asked_of_the_site(w):
    """"Check for updates at start-up" off: no request and no box, however long the program runs."""
    if program(w) != PROGRAM:
        raise HarnessError("the program is not built: the setting is the program's")
    w.reg("add", CONFIG, "/v", "updatecheck", "/t", "REG_BINARY", "/d", "00", "/f")
    site = Site(w, {"/ver.ini": [200, codes(w)[1]], "/notice.ini": [200, "1Maintenance tonight"]})
    try:
        proc = start(w, site)
        w.wait_painted()
        # With the check on, the first request comes within a second of the window (wait 0).
        assert stays(lambda: site.requests() == [] and boxes(w) == 0, 5), site.requests()
        leave(w, proc)
    finally:
        site.stop()


def test_leaving_during_the_first_wait_ends_at_once_without_a_request(w):
    site = Site(w, {"/ver.ini": [200, "820"]})
    try:
        # A first wait of an hour: the program ends within leave()'s bound only if it does
        # not sit the wait out, however slow the machine.
        proc = start(w, site, wait_ms=3600 * 1000)
        w.wait_painted()
        leave(w, proc)
        assert site.requests() == [], site.requests()
    finally:
        site.stop()


def test_leaving_while_the_site_trickles_its_answer_ends_within_seconds(w):
    # A byte a second: no read waits long enough for the network's time-out, so only the
    # request closed by the leaving ends it.
    site = Site(w, {"/ver.ini": [200, "820", "trickle"]})
    try:
        proc = start(w, site)
        if not wait_for(lambda: site.requests() == ["/ver.ini"], 30):
            raise HarnessError("the site saw %r (program: %r)" % (site.requests(), program_output(w)))
        if w.wintool("command", TITLE, EXIT_COMMAND).returncode != 0:
            raise HarnessError("could not reach the main window to exit")
        w.wait_exit(proc, 15)
        assert site.requests() == ["/ver.ini"], site.requests()
    finally:
        site.stop()
