#!/usr/bin/python3
"""The real program's page reaches nothing but its own files: requests to
files, to a loopback server and to other hosts of its scheme are refused,
and so are navigations, frames and windows elsewhere, which leave the page
as it was, events and all; nothing sends from it, from the frames it
reaches or makes, or from a worker of any kind, by peer connection,
WebTransport or WebSocket. Driven over the debugging
port by program_sealed.test.ts; a recorder on 127.0.0.1 keeps every TCP
connection and UDP datagram made to it. Skipped (77) when ui/node_modules
is not installed."""
import base64
import hashlib
import re
import socket
import threading

import harness as h


WEBSOCKET_GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def websocket_handshake(request):
    """The server's half of a WebSocket handshake for `request`, or None
    when it asks for none."""
    key = re.search(rb"^Sec-WebSocket-Key:\s*(\S+)", request, re.MULTILINE | re.IGNORECASE)
    if key is None:
        return None
    accept = base64.b64encode(hashlib.sha1(key.group(1) + WEBSOCKET_GUID).digest())
    return (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")


class Recorder:
    """Listens on 127.0.0.1 over TCP and UDP on one port: keeps the first
    bytes of every connection in `received` and every datagram in
    `datagrams`. It completes a WebSocket's handshake, so that a socket
    which reached it opens, where a refused one fails."""

    def __init__(self):
        self.received = []
        self.datagrams = []
        self.listener, self.udp = self.bind_both()
        for sock in (self.listener, self.udp):
            sock.settimeout(0.2)
        self.port = self.listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}/"
        self.running = True
        self.threads = [threading.Thread(target=serve, daemon=True) for serve in (self.serve, self.serve_udp)]
        for thread in self.threads:
            thread.start()

    @staticmethod
    def bind_both():
        """A TCP listener and a UDP socket on the same free port."""
        for _ in range(20):
            listener = socket.create_server(("127.0.0.1", 0))
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                udp.bind(("127.0.0.1", listener.getsockname()[1]))
                return listener, udp
            except OSError:
                listener.close()
                udp.close()
        raise AssertionError("no port free for both TCP and UDP")

    def serve(self):
        while self.running:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            with connection:
                connection.settimeout(2)
                try:
                    request = connection.recv(4096)
                except OSError:
                    request = b""
                self.received.append(request)
                handshake = websocket_handshake(request)
                try:
                    if handshake is not None:
                        connection.sendall(handshake)
                except OSError:
                    pass

    def serve_udp(self):
        while self.running:
            try:
                self.datagrams.append(self.udp.recv(65536))
            except socket.timeout:
                continue

    def close(self):
        self.running = False
        for thread in self.threads:
            thread.join(timeout=5)
        self.listener.close()
        self.udp.close()


class Sealed(h.PageTestCase):
    def test_the_page_reaches_only_its_own_files_and_keeps_its_events(self):
        recorder = Recorder()
        self.addCleanup(recorder.close)
        # The recorder records: a connection and a datagram of this test arrive.
        with socket.create_connection(("127.0.0.1", recorder.port)) as probe:
            probe.sendall(b"probe")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.sendto(b"datagram", ("127.0.0.1", recorder.port))
        h.wait_for(lambda: recorder.received == [b"probe"] and recorder.datagrams == [b"datagram"], 5,
                   "the recorder to record")
        recorder.received.clear()
        recorder.datagrams.clear()

        program, _, cdp_url = self.start_with_debugging()
        h.wait_for(lambda: h.x_windows_of(program.pid), 20, "the window")
        self.vitest("sealed", cdp_url, timeout=240, QUORVEX_RECORDER_URL=recorder.url)

        self.assertEqual(recorder.received, [])
        self.assertEqual(recorder.datagrams, [])
        self.assertTrue(program.alive())
        self.assertEqual(len(h.x_windows_of(program.pid)), 1)
        self.assertEqual(program.stop(), 0)


if __name__ == "__main__":
    h.main_with_page_suite()
