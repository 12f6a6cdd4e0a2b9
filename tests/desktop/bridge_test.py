#!/usr/bin/python3
"""The page bridge of the real program, driven over the web engine's
debugging port by playwright-core (from ui/node_modules): the web
interface's bridge contract, the program's own refusals, and local storage
across a restart. Skipped (77) when ui/node_modules is not installed."""
import os

import harness as h

PAGE_TOOL = os.path.join(h.HERE, "page_tool.mjs")


class Bridge(h.PageTestCase):
    def test_the_bridge_keeps_its_contract_and_its_origin(self):
        program, item, cdp_url = self.start_with_debugging("--autostart")
        # Shown and navigated at once: the page cannot be listening yet.
        item.click("Settings")
        h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")
        self.vitest("bridge", cdp_url)
        # Refused window commands and navigations changed nothing.
        self.assertTrue(program.alive())
        self.assertEqual(len(h.x_windows_of(program.pid)), 1)
        self.assertEqual([agent for agent in self.desktop.server.user_agents if "Quorvex" not in agent], [])
        self.assertEqual(program.stop(), 0)

    def test_local_storage_survives_a_restart_ended_by_exit(self):
        program, item, cdp_url = self.start_with_debugging()
        self.node(["node", PAGE_TOOL, "write", "quorvex.test.kept", "written-just-before-exit"], cdp_url)
        item.click("Exit")
        self.assertEqual(program.wait(30), 0)

        program, item, cdp_url = self.start_with_debugging()
        read = self.node(["node", PAGE_TOOL, "read", "quorvex.test.kept"], cdp_url)
        self.assertEqual(read.strip(), "written-just-before-exit")
        self.assertEqual(program.stop(), 0)

    def test_the_page_stays_at_its_own_size(self):
        program, item, cdp_url = self.start_with_debugging()
        window = h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")[0]
        ratio = lambda: self.node(["node", PAGE_TOOL, "ratio"], cdp_url).strip()
        self.assertEqual(ratio(), "1")
        x, y, width, height = h.window_geometry(window)
        xdotool = lambda *args: subprocess.run(["xdotool", *args], check=True, timeout=10)
        xdotool("mousemove", str(x + width // 2), str(y + height // 2))
        xdotool("windowfocus", "--sync", str(window))
        # Ctrl with the wheel up (button 4) and down (5), then the zoom keys.
        for button in ("4", "4", "4", "5"):
            xdotool("keydown", "ctrl", "click", button, "keyup", "ctrl")
        self.assertEqual(ratio(), "1")
        for keys in ("ctrl+plus", "ctrl+equal", "ctrl+shift+equal", "ctrl+minus", "ctrl+KP_Add", "ctrl+0"):
            xdotool("key", keys)
        self.assertEqual(ratio(), "1")
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    h.main_with_page_suite()
