#!/usr/bin/python3
"""The page of the real program stays at 100 %: Ctrl with the mouse wheel
and the usual zoom keys, sent through the X server, leave its
devicePixelRatio at 1. Skipped (77) when ui/node_modules is not installed."""
import subprocess

import harness as h


class Zoom(h.PageTestCase):
    def test_the_page_stays_at_its_own_size(self):
        program, item, cdp_url = self.start_with_debugging()
        window = h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")[0]
        ratio = lambda: self.node(["node", h.PAGE_TOOL, "ratio"], cdp_url).strip()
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
