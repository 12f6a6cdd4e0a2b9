#!/usr/bin/python3
"""The page bridge of the real program, driven over the web engine's
debugging port by playwright-core (from ui/node_modules): the web
interface's bridge contract, the program's own refusals, and local storage
across a restart. Skipped (77) when ui/node_modules is not installed."""

import harness as h

PAGE_TOOL = h.PAGE_TOOL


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


if __name__ == "__main__":
    h.main_with_page_suite()
