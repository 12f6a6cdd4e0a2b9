#!/usr/bin/python3
"""The page bridge of the real program, driven over the web engine's
debugging port by playwright-core (from ui/node_modules): the web
interface's bridge contract, the program's own refusals, and local storage
across a restart. Skipped (77) when ui/node_modules is not installed."""
import os
import subprocess
import sys

import harness as h

UI = os.path.join(os.environ.get("QUORVEX_SOURCE_DIR", os.path.join(h.HERE, "..", "..")), "ui")
VITEST = os.path.join(UI, "node_modules", ".bin", "vitest")
PAGE_TOOL = os.path.join(h.HERE, "page_tool.mjs")


class Bridge(h.DesktopTestCase):
    def start_with_debugging(self, *args):
        record = os.path.join(self.desktop.root, "watcher.jsonl")
        if not os.path.exists(record):
            self.desktop.start_fake("watcher", record)
        port = h.free_port()
        program = self.desktop.start(*args, debug_port=port)
        self.desktop.wait_until_set_up(program)
        return program, h.TrayItem(record, program.pid), f"http://127.0.0.1:{port}"

    def node(self, args, cdp_url, timeout=90):
        env = dict(self.desktop.env, QUORVEX_CDP_URL=cdp_url, QUORVEX_LOOPBACK_URL=self.desktop.server.url)
        done = subprocess.run(args, cwd=UI, env=env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def test_the_bridge_keeps_its_contract_and_its_origin(self):
        program, item, cdp_url = self.start_with_debugging("--autostart")
        # Shown and navigated at once: the page cannot be listening yet.
        item.click("Settings")
        h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")
        self.node([VITEST, "run", "--config", os.path.join(h.HERE, "vitest.config.mjs")], cdp_url, timeout=150)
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
    if not os.path.exists(VITEST):
        print("skipped: ui/node_modules is not installed (npm ci in ui/)")
        sys.exit(77)
    h.main()
