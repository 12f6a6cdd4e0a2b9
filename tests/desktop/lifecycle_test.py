#!/usr/bin/python3
"""How the real program ends, and the command-line tool driving it."""
import json
import os
import signal
import subprocess
import unittest

import harness as h

ENV_WRITES = os.path.join(h.BIN_DIR, "env_writes.so")
# What the program writes in its entry, before any thread, with the value the
# web engine writes as it starts: the engine's own write later, on a start in
# the tray at the first Open, then changes nothing.
PRESET_FOR_THE_ENGINE = {"force_s3tc_enable"}


def running(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended; only its parent has not reaped it yet.
    return h.read_text(f"/proc/{pid}/stat").split(")")[-1].split()[0] != "Z"


class Lifecycle(h.DesktopTestCase):
    def test_sigterm_ends_with_status_0_and_removes_the_pid_file(self):
        program = self.desktop.start("--autostart")
        self.desktop.wait_until_set_up(program)
        self.assertEqual(h.read_text(self.desktop.pid_file()).strip(), str(program.pid))
        program.popen.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(20), 0)
        self.assertFalse(os.path.exists(self.desktop.pid_file()))

    def test_the_tool_starts_opens_and_stops_the_program(self):
        desktop = self.desktop
        # Output to files: the program inherits the tool's standard streams.
        start = desktop.start_process([h.CLI, "start"], "cli-start")
        self.assertEqual(start.wait(30), 0, start.output())
        self.assertIn("Launched Quorvex", start.output())
        pid = int(h.wait_for(lambda: os.path.exists(desktop.pid_file()) and h.read_text(desktop.pid_file()).strip(),
                             60, "the pid file"))
        self.addCleanup(lambda: running(pid) and os.kill(pid, signal.SIGKILL))

        self.assertIn("Agent: running", desktop.cli("status").stdout)
        h.wait_for(lambda: h.x_windows_of(pid), 20, "the window")
        window = h.x_windows_of(pid)[0]
        h.close_window(window)
        h.wait_for(lambda: not h.x_windows_of(pid), 10, "the window to hide")

        self.assertIn("Requested the Quorvex window.", desktop.cli("open", "--view", "timeline").stdout)
        h.wait_for(lambda: h.x_windows_of(pid) == [window], 10, "open to show the window")

        self.assertIn("Stop signal sent", desktop.cli("stop").stdout)
        h.wait_for(lambda: not running(pid), 20, "the program to end")
        self.assertFalse(os.path.exists(desktop.pid_file()))
        self.assertIn("Agent: stopped", desktop.cli("status").stdout)

    def test_a_second_start_shows_the_first_window_and_ends(self):
        desktop = self.desktop
        first = desktop.start("--autostart", name="first")
        desktop.wait_until_set_up(first)
        self.assertEqual(h.x_windows_of(first.pid), [])

        second = desktop.start(name="second")
        self.assertEqual(second.wait(60), 0, second.output())
        self.assertIn(f"Quorvex is already running (pid {first.pid})", second.output())
        h.wait_for(lambda: h.x_windows_of(first.pid), 20, "the first program to show its window")
        self.assertEqual(h.read_text(desktop.pid_file()), str(first.pid))
        self.assertIn("Agent: running", desktop.cli("status").stdout)

        self.assertIn("Stop signal sent", desktop.cli("stop").stdout)
        self.assertEqual(first.wait(20), 0, first.output())
        self.assertFalse(os.path.exists(desktop.pid_file()))
        self.assertIn("Agent: stopped", desktop.cli("status").stdout)

    def start_held_in_first_scan(self, *args):
        """Starts the program and waits until it is in the scan its setup
        runs before writing the pid file, held there by a probe of a server
        that never answers until the test lets it go (or the probe gives up
        on its own)."""
        held = h.HoldingServer()
        self.addCleanup(held.close)
        self.desktop.cli("latency", "add", held.url, "--label", "Held")
        program = self.desktop.start(*args)

        def probed():
            if not program.alive():
                raise AssertionError(f"the program ended early ({program.popen.returncode}): {program.output()}")
            return held.connections() > 0
        h.wait_for(probed, 60, "the first scan's probe")
        return program, held

    def test_a_program_in_its_first_scan_runs_and_stops_right_after_it(self):
        desktop = self.desktop
        # Left by an earlier run, and the number now another program's.
        stale = str(os.getpid())
        with open(desktop.pid_file(), "w") as file:
            file.write(stale)
        program, held = self.start_held_in_first_scan("--autostart")

        status = desktop.cli("status").stdout
        self.assertIn("Agent: running\n", status)
        self.assertNotIn(f"PID:   {stale}", status)
        if h.read_text(desktop.pid_file()) == stale:
            # The program was in its first scan throughout: it has no pid to show yet.
            self.assertNotIn("PID:", status)
        self.assertEqual(desktop.cli("stop").stdout, "Stop signal sent to the Quorvex agent.\n")

        held.release()
        self.assertEqual(program.wait(60), 0, program.output())
        self.assertIn("CLI control command received action=quit", program.output())
        self.assertFalse(os.path.exists(desktop.pid_file()))
        self.assertIn("Agent: stopped", desktop.cli("status").stdout)

    def test_open_and_start_in_the_first_scan_show_the_window_after_it(self):
        desktop = self.desktop
        program, held = self.start_held_in_first_scan("--autostart")
        self.assertEqual(desktop.cli("open", "--view", "timeline").stdout, "Requested the Quorvex window.\n")
        # Output to files: a program it launched would inherit its streams.
        start = desktop.start_process([h.CLI, "start"], "cli-start")
        self.assertEqual(start.wait(30), 0, start.output())
        self.assertIn("Quorvex is already running; brought the window to the front.", start.output())
        self.assertNotIn("Launched", start.output())

        held.release()
        h.wait_for(lambda: h.x_windows_of(program.pid), 60, "the window after the first scan")
        self.assertTrue(program.alive(), program.output())
        self.assertEqual(h.read_text(desktop.pid_file()), str(program.pid))
        self.assertIn(f"PID:   {program.pid}", desktop.cli("status").stdout)
        self.assertIn("Stop signal sent", desktop.cli("stop").stdout)
        self.assertEqual(program.wait(20), 0, program.output())

    def test_tool_commands_beside_the_program_leave_it_its_journal(self):
        desktop = self.desktop
        program = desktop.start("--autostart")
        desktop.wait_until_set_up(program)
        for _ in range(2):
            for args in (("config", "get"), ("issues", "list"), ("status",), ("scan",)):
                desktop.cli(*args)
        database = os.path.join(desktop.data, "quorvex.db")
        held = [target for target in open_files(program.pid) if target.startswith(desktop.data)]
        self.assertIn(database + "-wal", held)
        self.assertIn(database + "-shm", held)
        self.assertEqual([target for target in held if target.endswith(" (deleted)")], [])
        self.assertTrue(os.path.exists(database + "-wal"))


def open_files(pid):
    """What the process's descriptors lead to; one closed between the
    listing and its reading (the web engine opens and closes its own all
    along) is left out."""
    fd_dir = f"/proc/{pid}/fd"
    targets = []
    for fd in os.listdir(fd_dir):
        try:
            targets.append(os.readlink(os.path.join(fd_dir, fd)))
        except FileNotFoundError:
            pass
    return targets


def sanitizer_reports(text):
    return [line for line in text.splitlines() if "Sanitizer" in line or "runtime error:" in line]


class StartsAndStops(unittest.TestCase):
    """Every start path leaves the environment as a reader walks it while a
    thread of the program's own runs (a write that adds or replaces an entry
    may free the array or the text a getenv there walks), a start in the
    tray leaves the web engine alone until the window opens, and an exit at
    the earliest moments ends cleanly."""

    def record_environment_writes(self, desktop):
        record = os.path.join(desktop.root, "environment-writes.txt")
        desktop.env.update({
            "LD_PRELOAD": ENV_WRITES,
            "QUORVEX_ENV_WRITES_FILE": record,
            # The recorder is loaded before the sanitizer's runtime.
            "ASAN_OPTIONS": desktop.env["ASAN_OPTIONS"] + ":verify_asan_link_order=0",
        })
        return record

    def writes_of(self, record, pid):
        """(call, name, own threads alive, effect on the environment) of each
        write `pid` made, in order."""
        lines = [line.split(" ") for line in h.read_text(record).splitlines()]
        return [(call, name, int(alive), effect) for writer, call, name, alive, effect in lines if int(writer) == pid]

    def open_from_tray_start(self, desktop):
        program = desktop.start("--autostart")
        desktop.wait_until_set_up(program)
        self.assertEqual(h.x_windows_of(program.pid), [])
        desktop.cli("open")
        return program

    def open_by_second_start(self, desktop):
        program = desktop.start("--autostart")
        desktop.wait_until_set_up(program)
        second = desktop.start(name="second")
        self.assertEqual(second.wait(60), 0, second.output())
        return program

    def open_shown(self, desktop):
        program = desktop.start()
        desktop.wait_until_set_up(program)
        return program

    def test_no_write_changes_the_environment_while_a_thread_of_its_own_runs(self):
        # An entry inherited with the engine's very text is not one glibc
        # made itself: the engine's write would still replace it.
        inherited = {name: "true" for name in PRESET_FOR_THE_ENGINE}
        for path, environment in ((self.open_shown, {}), (self.open_from_tray_start, {}),
                                  (self.open_from_tray_start, inherited), (self.open_by_second_start, {})):
            with self.subTest(path.__name__, inherited=sorted(environment)):
                desktop = h.Desktop()
                self.addCleanup(desktop.close)
                desktop.env.update(environment)
                record = self.record_environment_writes(desktop)
                program = path(desktop)
                h.wait_for(lambda: h.x_windows_of(program.pid), 30, "the window")
                # The page's own process runs once the engine has made the
                # page and started its load, the last of its start-up steps.
                h.wait_for(lambda: [p for p in h.descendants(program.pid) if "--type=renderer" in p], 30,
                           "the page's process")
                # A second show, from the control file, as the tool asks it.
                desktop.cli("open", "--view", "logs")
                self.assertIn("Stop signal sent", desktop.cli("stop").stdout)
                self.assertEqual(program.wait(30), 0, program.output())
                writes = self.writes_of(record, program.pid)
                # The engine's switches are always written, as a new entry: the
                # recorder saw the program and tells a changing write from one
                # that changes nothing.
                self.assertIn(("setenv", "QTWEBENGINE_CHROMIUM_FLAGS", 0, "array"), writes)
                for name in PRESET_FOR_THE_ENGINE:
                    first = next((write for write in writes if write[1] == name), None)
                    self.assertEqual(first and first[:3], ("setenv", name, 0), f"{name} is set before any thread")
                # With threads running, only the very write made before them,
                # which leaves every pointer where it was.
                late = [write for write in writes if write[2] != 0]
                self.assertEqual([write for write in late if write[1] not in PRESET_FOR_THE_ENGINE], [])
                self.assertEqual([write for write in late if write[3] != "none"], [])
                self.assertEqual(sanitizer_reports(program.output()), [])

    def test_a_tray_start_starts_no_part_of_the_engine_until_the_first_open(self):
        if not os.path.exists(os.path.join(h.UI, "node_modules", "playwright-core")):
            self.skipTest("ui/node_modules is not installed (npm ci in ui/)")
        desktop = h.Desktop()
        self.addCleanup(desktop.close)
        port = h.free_port()
        program = desktop.start("--autostart", debug_port=port)
        desktop.wait_until_set_up(program)
        # Setup's scan and the scan loop's first round, seconds after it.
        h.wait_for(lambda: program.output().count("INFO scan complete") >= 2, 60, "the scan loop's first round")
        self.assertEqual(h.descendants(program.pid), [], "no helper process of the engine")
        self.assertFalse(os.path.exists(os.path.join(desktop.data, "webview")), "no profile of the engine")

        desktop.cli("open")
        h.wait_for(lambda: h.x_windows_of(program.pid), 30, "the window")
        env = dict(desktop.env, QUORVEX_CDP_URL=f"http://127.0.0.1:{port}")
        answered = subprocess.run(["node", h.PAGE_TOOL, "invoke", "get_platform"], cwd=h.UI, env=env,
                                  capture_output=True, text=True, timeout=90)
        self.assertEqual(answered.returncode, 0, answered.stdout + answered.stderr)
        self.assertEqual(json.loads(answered.stdout), "linux")
        # What was absent before the Open is there now, where it was looked for.
        self.assertNotEqual(h.descendants(program.pid), [])
        self.assertTrue(os.path.isdir(os.path.join(desktop.data, "webview")))
        self.assertEqual(program.stop(), 0)

    def quit_at(self, point, starts):
        """`starts` programs at once, each asked to end at `point`; the
        engine's own start-up races the exit, so several runs tell."""
        desktops = [h.Desktop() for _ in range(starts)]
        for desktop in desktops:
            self.addCleanup(desktop.close)
            desktop.env["QUORVEX_TEST_QUIT_AT"] = point
        programs = [desktop.start() for desktop in desktops]
        if point == "close":
            for program in programs:
                h.close_window(h.wait_for(lambda: h.x_windows_of(program.pid), 60, "the window")[0])
        return list(zip(desktops, programs))

    def test_an_exit_as_the_view_is_made_or_the_window_closed_is_clean(self):
        for point, starts in (("view", 4), ("view", 4), ("close", 2)):
            for desktop, program in self.quit_at(point, starts):
                with self.subTest(point, pid=program.pid):
                    self.assertEqual(program.wait(90), 0, program.output())
                    self.assertEqual(sanitizer_reports(program.output()), [])
                    self.assertFalse(os.path.exists(desktop.pid_file()))
                    # The store was closed: the last program out empties the journal.
                    journal = os.path.join(desktop.data, "quorvex.db-wal")
                    self.assertEqual(os.path.getsize(journal) if os.path.exists(journal) else 0, 0)

if __name__ == "__main__":
    h.main()
