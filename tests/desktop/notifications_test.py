#!/usr/bin/python3
"""Notifications of the real program reach a fake notification server on
the test's bus: a scan that finds a critical log line notifies once, with
markup escaped in the body only when the server reads markup."""
import json
import os

import harness as h

TITLE = "Disk <sda> & cache failing"
PLAYBOOK = f"""\
playbooks:
  - id: test-disk-failure
    match:
      kind: log
      fingerprint_prefix: "log:file:app.log"
    title: {TITLE}
    summary: Reads fail on <sda> & the cache
    severity: Critical
    steps:
      - Back up your files.
"""
LINE = "2026-12-16 10:00:00 ERROR read failed on /dev/sda: I/O error\n"


class Notifications(h.DesktopTestCase):
    def notification_of_a_critical_line(self, capabilities):
        desktop = self.desktop
        record = os.path.join(desktop.root, "notifications.jsonl")
        desktop.start_fake("notifications", record, *capabilities)
        log = os.path.join(desktop.root, "app.log")
        open(log, "w").close()
        desktop.cli("sources", "watch", "add", log)
        desktop.cli("config", "set", "poll", "5")
        with open(os.path.join(desktop.data, "playbooks.yaml"), "w") as out:
            out.write(PLAYBOOK)

        program = desktop.start("--autostart")
        desktop.wait_until_set_up(program)
        # The file was seen empty at the first scan; the next one reads this.
        with open(log, "a") as out:
            out.write(LINE)
        # A full disk of the machine's notifies too; only the line's issue counts.
        h.wait_for(lambda: self.notes_of_the_line(record), 30, "the line's notification")
        self.assertEqual(program.stop(), 0)
        return self.notes_of_the_line(record)

    @staticmethod
    def notes_of_the_line(record):
        if not os.path.exists(record):
            return []
        notes = [json.loads(line) for line in h.read_text(record).splitlines()]
        return [note for note in notes if note["summary"].endswith(TITLE)]

    def test_the_body_is_escaped_only_for_a_markup_server(self):
        for capabilities, body in [
            (["body", "body-markup"], "Reads fail on &lt;sda&gt; &amp; the cache"),
            (["body"], "Reads fail on <sda> & the cache"),
        ]:
            with self.subTest(capabilities=capabilities):
                self.desktop.close()
                self.desktop = h.Desktop()
                notes = self.notification_of_a_critical_line(capabilities)
                self.assertEqual(len(notes), 1, notes)
                self.assertEqual(notes[0]["app_name"], "Quorvex")
                self.assertTrue(notes[0]["body"].startswith(body), notes[0])


if __name__ == "__main__":
    h.main()
