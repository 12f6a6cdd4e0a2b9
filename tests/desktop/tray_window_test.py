#!/usr/bin/python3
"""The tray icon and the window of the real program, seen from outside: the
StatusNotifierItem it registers with a fake watcher, and its X11 window."""
import os
import subprocess

import harness as h


class TrayAndWindow(h.DesktopTestCase):
    def start_with_tray(self, *args):
        record = os.path.join(self.desktop.root, "watcher.jsonl")
        self.desktop.start_fake("watcher", record)
        program = self.desktop.start(*args)
        self.desktop.wait_until_set_up(program)
        return program, h.TrayItem(record, program.pid)

    def assert_template_drawn(self, item):
        # Template mode: every visible pixel has one colour; only alpha varies.
        width, height, argb = item.largest_icon()
        colours = {bytes(argb[i + 1:i + 4]) for i in range(0, len(argb), 4) if argb[i] > 0}
        self.assertEqual(len(colours), 1, "a blank tray image" if not colours else colours)

    def test_tray_menu_and_window(self):
        program, item = self.start_with_tray()

        # The badge counts what the first scan found critical: nothing of
        # the test's own, though a full disk of the machine's counts.
        critical = self.desktop.open_critical_count()
        h.wait_for(lambda: item.tooltip() == h.critical_tooltip(critical), 10, "the first scan's badge")
        self.assertTrue(item.icon_sizes())
        self.assert_template_drawn(item)
        first_icon = item.largest_icon()
        self.assertEqual([label.replace("&", "") for _, label in item.menu_layout()], h.MENU_LABELS)

        # The window opens at 1080 x 720 in the middle of the screen and
        # cannot be made smaller than 880 x 600.
        window = h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")[0]
        x, y, width, height = h.window_geometry(window)
        screen_width, screen_height = h.screen_size()
        self.assertEqual((width, height), (1080, 720))
        self.assertEqual((x, y), ((screen_width - 1080) // 2, (screen_height - 720) // 2))
        self.assertIn("program specified minimum size: 880 by 600", h.normal_hints(window))

        # A left click (Activate) pops the menu up as a window of its own.
        item.activate()
        h.wait_for(lambda: len(h.x_windows_of(program.pid)) == 2, 10, "the menu to pop up")
        subprocess.run(["xdotool", "key", "Escape"], timeout=10)
        h.wait_for(lambda: h.x_windows_of(program.pid) == [window], 10, "the menu to close")

        # A close request hides the window; the program lives on in the tray.
        h.close_window(window)
        h.wait_for(lambda: not h.x_windows_of(program.pid), 10, "the window to hide")
        self.assertTrue(program.alive())
        item.click("Open Quorvex")
        h.wait_for(lambda: h.x_windows_of(program.pid) == [window], 10, "the window to show again")
        h.close_window(window)
        h.wait_for(lambda: not h.x_windows_of(program.pid), 10, "the window to hide")
        item.click("Settings")
        h.wait_for(lambda: h.x_windows_of(program.pid) == [window], 10, "Settings to show the window")

        item.click("Check now")
        h.wait_for(lambda: "manual scan score=" in program.output(), 30, "the manual scan")

        item.click("Simulate critical issue")
        h.wait_for(lambda: item.tooltip() == h.critical_tooltip(critical + 1), 30, "the critical badge")
        self.assert_template_drawn(item)
        self.assertNotEqual(item.largest_icon(), first_icon)

        item.click("Exit")
        self.assertEqual(program.wait(20), 0)
        self.assertFalse(os.path.exists(self.desktop.pid_file()))
        self.assertIn("tray menu: quit", program.output())

    def test_autostart_stays_in_the_tray_without_a_page(self):
        program, item = self.start_with_tray("--autostart")
        critical = self.desktop.open_critical_count()
        h.wait_for(lambda: item.tooltip() == h.critical_tooltip(critical), 10, "the first scan's badge")
        self.assertIn("started via --autostart; window hidden to tray", program.output())
        self.assertEqual(h.x_windows_of(program.pid), [])
        # The engine has started (before any thread of the program's own),
        # but no page runs until the window is first opened.
        renderers = lambda: [p for p in h.descendants(program.pid) if "--type=renderer" in p]  # noqa: E731
        self.assertEqual(renderers(), [])

        item.click("Open Quorvex")
        h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")
        h.wait_for(renderers, 20, "the page's process")
        self.assertEqual(program.stop(), 0)

if __name__ == "__main__":
    h.main()
