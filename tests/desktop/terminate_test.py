#!/usr/bin/python3
"""A terminate signal at any moment of the real program's start ends it as a
later one does: status 0, its pid file removed, its store closed with no
frames left in the write-ahead log. The signal comes a while after the
program's first line, or while a first scan is held by a target that never
answers. The delays count from that line, not from exec: until the program's
entry runs, the loader maps and links its libraries, for as long as the
machine's load makes it, and no program can catch a signal there; the
handlers are in place before the line. No helper process of the web engine
begins with either signal blocked."""
import http.server
import os
import signal
import threading
import time

import harness as h

FIRST_LINE = "Quorvex starting up"
# Seconds after the first line, which comes once the log is open: then the
# instance lock, the store and the agent, the toolkit with its window and
# tray, and at last the first scan, which the longer delays may reach.
DELAYS = (0, 0.01, 0.025, 0.05, 0.1, 0.2, 0.3)
SIGTERM_AND_SIGINT = (1 << (signal.SIGTERM - 1)) | (1 << (signal.SIGINT - 1))


class SilentServer:
    """Takes every GET on 127.0.0.1 and never answers it; `asked` is set at
    the first one. Held connections are let go at close."""

    def __init__(self):
        self.asked = threading.Event()
        released = self.released = threading.Event()
        asked = self.asked

        class Silent(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                asked.set()
                released.wait()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Silent)
        self.server.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


def journal_size(desktop):
    journal = os.path.join(desktop.data, "quorvex.db-wal")
    return os.path.getsize(journal) if os.path.exists(journal) else 0


def blocked_signals(pid):
    """The SigBlk mask of `pid`, or None once it has gone."""
    try:
        status = h.read_text(f"/proc/{pid}/status")
    except OSError:
        return None
    return int(next(line.split()[1] for line in status.splitlines() if line.startswith("SigBlk:")), 16)


class TerminateSignal(h.DesktopTestCase):
    def assert_ended_cleanly(self, desktop, program):
        self.assertEqual(program.wait(90), 0, program.output())
        self.assertFalse(os.path.exists(desktop.pid_file()))
        self.assertEqual(journal_size(desktop), 0, "the store was closed")

    def test_a_signal_soon_after_the_start_ends_the_program_cleanly(self):
        for delay in DELAYS:
            for number in (signal.SIGTERM, signal.SIGINT):
                with self.subTest(delay=delay, signal=number.name):
                    desktop = h.Desktop()
                    self.addCleanup(desktop.close)
                    program = desktop.start("--autostart")
                    h.wait_for(lambda: FIRST_LINE in program.output() or not program.alive(), 60,
                               "the program's first line", interval=0.001)
                    time.sleep(delay)
                    program.popen.send_signal(number)
                    self.assert_ended_cleanly(desktop, program)

    def test_a_signal_inside_a_held_first_scan_ends_the_program_after_it(self):
        desktop = self.desktop
        silent = SilentServer()
        self.addCleanup(silent.close)
        desktop.cli("latency", "add", silent.url, "--label", "Silent")
        desktop.cli("latency", "remove", desktop.server.url)
        program = desktop.start("--autostart")
        self.assertTrue(silent.asked.wait(60), "the first scan probes the silent target")
        program.popen.send_signal(signal.SIGTERM)
        self.assert_ended_cleanly(desktop, program)

    def test_no_helper_of_the_web_engine_begins_with_either_signal_blocked(self):
        program = self.desktop.start()
        self.desktop.wait_until_set_up(program)
        # The page's own process is the last helper the engine starts.
        h.wait_for(lambda: [p for p in h.descendants(program.pid) if "--type=renderer" in p], 30,
                   "the page's process")
        masks = {cmdline: blocked_signals(pid) for pid, cmdline in h.descendant_processes(program.pid)}
        blocked = {cmdline: mask & SIGTERM_AND_SIGINT for cmdline, mask in masks.items() if mask is not None}
        self.assertNotEqual(blocked, {})
        self.assertEqual(blocked, dict.fromkeys(blocked, 0))
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    h.main()
