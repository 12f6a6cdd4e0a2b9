#!/usr/bin/python3
"""The page bridge of the real program, driven over the web engine's
debugging port by playwright-core (from ui/node_modules): the web
interface's bridge contract, the program's own refusals, and local storage
across a restart. Skipped (77) when ui/node_modules is not installed."""

import json
import os
import sqlite3
import subprocess

import harness as h

PAGE_TOOL = h.PAGE_TOOL
FAKE_GEMINI = os.path.join(h.BIN_DIR, "fake_gemini_service")


def copies_in_database_files(data, text):
    """How often `text` occurs in the bytes of quorvex.db, -wal and -shm."""
    count = 0
    for suffix in ("", "-wal", "-shm"):
        try:
            count += h.read_text(os.path.join(data, "quorvex.db" + suffix), "rb").count(text.encode())
        except FileNotFoundError:
            pass
    return count


MASK = "\u2022" * 16


class Bridge(h.PageTestCase):
    def start_fake_gemini_with_key(self, key):
        """The fake Gemini service, which the key is then stored and verified against."""
        desktop = self.desktop
        fake = desktop.start_process([FAKE_GEMINI], "fake-gemini", stdin=subprocess.PIPE)
        first_line = h.wait_for(lambda: h.read_text(fake.out_path).strip(), 10, "the fake Gemini service")
        desktop.env["QUORVEX_GEMINI_BASE_URL"] = f"http://127.0.0.1:{json.loads(first_line)['port']}"
        # No keyring is unlocked in this session: the key is kept in the row.
        desktop.cli("gemini", "set-key", key)
        # A verified key turns automatic triage on, which sends requests of
        # its own after a scan; these tests are about the key.
        desktop.cli("gemini", "auto-triage", "off")
        return fake

    def test_the_bridge_keeps_its_contract_and_its_origin(self):
        program, item, cdp_url = self.start_with_debugging("--autostart")
        # Shown and navigated at once: the page cannot be listening yet.
        item.click("Settings")
        h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")
        self.vitest("bridge", cdp_url, QUORVEX_PROGRAM_PID=str(program.pid))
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

    def test_numbers_reach_the_page_alike_under_a_decimal_comma_locale(self):
        # The toolkit takes the process locale from the environment; the
        # page must get the same numbers whatever it says. Without the locale
        # the program would fall back to C and prove nothing.
        self.assertIn("de_DE.utf8", subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.split(),
                      "de_DE.UTF-8 is missing: run scripts/install-deps")
        metrics = {}
        for locale in ("C.UTF-8", "de_DE.UTF-8"):
            self.desktop.env["LC_ALL"] = locale
            program, item, cdp_url = self.start_with_debugging()
            summary = json.loads(self.node(["node", PAGE_TOOL, "invoke", "get_health_summary"], cdp_url))
            self.assertEqual(program.stop(), 0)
            metrics[locale] = summary["metrics"]
        for locale, seen in metrics.items():
            written = 100 * seen["disk_free_gb"] / seen["disk_total_gb"]
            self.assertAlmostEqual(seen["disk_free_percent"], written, delta=0.05, msg=f"{locale}: {seen}")
        self.assertEqual(list(metrics["de_DE.UTF-8"]), list(metrics["C.UTF-8"]))
        # The disk's size, unlike its free space, is the same at both starts
        # however busy the machine keeps the disk.
        self.assertEqual(metrics["de_DE.UTF-8"]["disk_total_gb"], metrics["C.UTF-8"]["disk_total_gb"])

    def test_a_key_the_page_removes_leaves_no_copy_once_the_program_stops(self):
        desktop = self.desktop
        key = "AIzaSy-DESKTOP-REMOVED-KEY-3c9a"
        self.start_fake_gemini_with_key(key)
        program, item, cdp_url = self.start_with_debugging()
        # Another write of the row while the program holds the store.
        desktop.cli("gemini", "auto-triage", "off")
        self.assertGreater(copies_in_database_files(desktop.data, key), 0)

        answer = json.loads(self.node(["node", PAGE_TOOL, "invoke", "clear_gemini_key"], cdp_url))
        self.assertEqual(answer["gemini_api_key"], "")
        self.assertEqual(copies_in_database_files(desktop.data, key), 0)
        self.assertEqual(program.stop(), 0)
        self.assertEqual(copies_in_database_files(desktop.data, key), 0)
        self.assertNotIn(key.encode(), h.read_text(os.path.join(desktop.data, "quorvex.log"), "rb"))

    def test_a_key_test_answers_a_deep_or_quoting_refusal_and_the_program_lives_on(self):
        desktop = self.desktop
        key = "AIzaSy-DESKTOP-QUOTED-KEY-8e21"
        fake = self.start_fake_gemini_with_key(key)
        program, item, cdp_url = self.start_with_debugging()
        cases = [
            (500, '{"a":' * 100_000 + "1" + "}" * 100_000, "Gemini error (500): request failed"),
            (401, json.dumps({"error": {"message": f"API key not valid: {key}"}}),
             f"Gemini API key invalid or blocked (401): API key not valid: {MASK}"),
        ]
        for number, (status, body, error) in enumerate(cases, start=2):
            push = {"op": "push", "for": "key_test", "status": status, "raw_body": body}
            fake.popen.stdin.write((json.dumps(push) + "\n").encode())
            fake.popen.stdin.flush()
            h.wait_for(lambda: len(h.read_text(fake.out_path).splitlines()) >= number, 10, "the pushed reply")
            answer = json.loads(self.node(["node", PAGE_TOOL, "invoke", "test_gemini_key"], cdp_url))
            self.assertEqual(answer, {"rejected": error})
            self.assertTrue(program.alive(), program.output())
        fake.popen.stdin.close()
        self.assertEqual(program.stop(), 0)
        with sqlite3.connect(os.path.join(desktop.data, "quorvex.db")) as database:
            activity = "\n".join(f"{message} {fields}" for message, fields in
                                 database.execute("SELECT message, ifnull(fields, '') FROM activity_log"))
        self.assertIn("Gemini key verification failed", activity)
        for where, text in (("activity_log", activity), ("console", program.output()),
                            ("quorvex.log", h.read_text(os.path.join(desktop.data, "quorvex.log")))):
            self.assertNotIn(key, text, where)


if __name__ == "__main__":
    h.main_with_page_suite()
