#!/usr/bin/python3
"""How the real program ends, and the command-line tool driving it."""
import os
import signal

import harness as h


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

    def test_tool_commands_beside_the_program_leave_it_its_journal(self):
        desktop = self.desktop
        program = desktop.start("--autostart")
        desktop.wait_until_set_up(program)
        for _ in range(2):
            for args in (("config", "get"), ("issues", "list"), ("status",), ("scan",)):
                desktop.cli(*args)
        database = os.path.join(desktop.data, "quorvex.db")
        fd_dir = f"/proc/{program.pid}/fd"
        held = [os.readlink(os.path.join(fd_dir, fd)) for fd in os.listdir(fd_dir)]
        held = [target for target in held if target.startswith(desktop.data)]
        self.assertIn(database + "-wal", held)
        self.assertIn(database + "-shm", held)
        self.assertEqual([target for target in held if target.endswith(" (deleted)")], [])
        self.assertTrue(os.path.exists(database + "-wal"))


if __name__ == "__main__":
    h.main()
