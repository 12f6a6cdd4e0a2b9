#!/usr/bin/python3
"""The real program's page reaches nothing but its own files: requests to
files, to a loopback server and to other hosts of its scheme are refused,
and so are navigations, frames and windows elsewhere, which leave the page
as it was, events and all. Driven over the debugging port by
program_sealed.test.ts; a TCP server on 127.0.0.1 records every connection
made to it. Skipped (77) when ui/node_modules is not installed."""
import socket
import threading

import harness as h


class Recorder:
    """Accepts on 127.0.0.1 and keeps the first bytes of every connection."""

    def __init__(self):
        self.received = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.2)
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}/"
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(2)
                try:
                    self.received.append(connection.recv(4096))
                except OSError:
                    self.received.append(b"")

    def close(self):
        self.running = False
        self.thread.join(timeout=5)
        self.listener.close()


class Sealed(h.PageTestCase):
    def test_the_page_reaches_only_its_own_files_and_keeps_its_events(self):
        recorder = Recorder()
        self.addCleanup(recorder.close)
        # The recorder records: a request of this test arrives.
        with socket.create_connection(("127.0.0.1", int(recorder.url.rsplit(":", 1)[1].strip("/")))) as probe:
            probe.sendall(b"probe")
        h.wait_for(lambda: recorder.received == [b"probe"], 5, "the recorder to record")
        recorder.received.clear()

        program, _, cdp_url = self.start_with_debugging()
        h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")
        self.vitest("sealed", cdp_url, QUORVEX_RECORDER_URL=recorder.url)

        self.assertEqual(recorder.received, [])
        self.assertTrue(program.alive())
        self.assertEqual(len(h.x_windows_of(program.pid)), 1)
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    h.main_with_page_suite()
