"""What the desktop tests share: a private environment for one run of the
real program (data directory, HOME, XDG_CONFIG_HOME, 127.0.0.1 reachability
targets, no watched log of the machine's and no poll of its own), the fakes
of desktop services, and the tray and X11 helpers.

The tests run inside `xvfb-run` and `dbus-run-session` (tests/desktop/CMakeLists.txt),
so the display and the session bus are the test's own. Every wait is bounded
and every process started here is ended by its pid.
"""
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BIN_DIR = os.environ.get("QUORVEX_BIN_DIR", "")
HERE = os.path.dirname(os.path.abspath(__file__))
UI = os.path.join(os.environ.get("QUORVEX_SOURCE_DIR", os.path.join(HERE, "..", "..")), "ui")
VITEST = os.path.join(UI, "node_modules", ".bin", "vitest")
PROGRAM = os.path.join(BIN_DIR, "quorvex")
CLI = os.path.join(BIN_DIR, "quorvex-cli")
CLOSE_WINDOW = os.path.join(BIN_DIR, "close_window")
PAGE_TOOL = os.path.join(HERE, "page_tool.mjs")
PID_FILE = "quorvex-agent.pid"
TOOLTIP = "Quorvex \u2014 Device Health"
MENU_LABELS = ["Open Quorvex", "Settings", "Check now", "Simulate critical issue", "Exit"]


def critical_tooltip(count):
    if count == 0:
        return TOOLTIP
    return f"Quorvex \u2014 {count} critical issue{'' if count == 1 else 's'}"


def read_text(path, mode="r"):
    with open(path, mode) as file:
        return file.read()


def wait_for(predicate, timeout=20.0, what="condition", interval=0.1):
    """Polls `predicate` until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class LoopbackServer:
    """An HTTP server on 127.0.0.1 answering 204 to every GET: the only
    reachability target the program probes. `user_agents` records who asked."""

    def __init__(self):
        self.user_agents = []
        agents = self.user_agents

        class Quiet(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                agents.append(self.headers.get("User-Agent", ""))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Quiet)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class HoldingServer:
    """A server on 127.0.0.1 that accepts every connection and never answers:
    a probe of it holds the scan it belongs to until the client gives up or
    `release()` closes the connections, after which each new one is closed
    as it comes."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.url = f"http://127.0.0.1:{self.listener.getsockname()[1]}/"
        self.lock = threading.Lock()
        self.held = []
        self.accepted = 0
        self.released = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # closed
            with self.lock:
                self.accepted += 1
                if not self.released:
                    self.held.append(connection)
                    continue
            connection.close()

    def connections(self):
        with self.lock:
            return self.accepted

    def release(self):
        with self.lock:
            self.released = True
            held, self.held = self.held, []
        for connection in held:
            connection.close()

    def close(self):
        self.release()
        try:
            # Wakes the accept under way, which a close alone leaves waiting.
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()


class Process:
    """A started program with its output in files."""

    def __init__(self, args, env, log_dir, name, stdin=subprocess.DEVNULL):
        self.out_path = os.path.join(log_dir, f"{name}.out")
        self.err_path = os.path.join(log_dir, f"{name}.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.popen = subprocess.Popen(args, env=env, stdout=out, stderr=err, stdin=stdin)
        self.pid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self, timeout=10.0):
        """SIGTERM, then SIGKILL when it has not ended in `timeout`."""
        if self.alive():
            self.popen.send_signal(signal.SIGTERM)
            if self.wait(timeout) is None:
                self.popen.kill()
                self.popen.wait(timeout=5)
        return self.popen.returncode

    def output(self):
        with open(self.out_path, errors="replace") as out, open(self.err_path, errors="replace") as err:
            return out.read() + err.read()


class Desktop:
    """One private environment; `start()` runs the real program in it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quorvex-desktop-")
        self.data = os.path.join(self.root, "data")
        self.home = os.path.join(self.root, "home")
        self.logs = os.path.join(self.root, "logs")
        for folder in (self.data, self.home, self.logs):
            os.makedirs(folder, mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "QUORVEX_DATA_DIR": self.data,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "NO_COLOR": "1",
            # Chromium refuses to run as root inside its sandbox.
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            # The web engine's own code trips these checks in a sanitized
            # process; the program's code is checked by every other suite.
            # A small quarantine hands freed memory back soon, so the
            # resident size the bridge suite compares is the program's own
            # rather than the sanitizer's store of freed blocks.
            "ASAN_OPTIONS": "detect_leaks=0:new_delete_type_mismatch=0:alloc_dealloc_mismatch=0:quarantine_size_mb=16",
        })
        self.env.pop("QTWEBENGINE_REMOTE_DEBUGGING", None)
        self.processes = []
        self.server = LoopbackServer()
        self.save_loopback_targets()
        self.save_quiet_watching()

    def close(self):
        for process in reversed(self.processes):
            process.stop(timeout=5)
        self.server.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def cli(self, *args, check=True, timeout=60):
        done = subprocess.run([CLI, *args], env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError(f"quorvex-cli {' '.join(args)} failed ({done.returncode}): {done.stderr}")
        return done

    def save_loopback_targets(self):
        defaults = json.loads(self.cli("latency", "list", "--json").stdout)
        # Added first: a list left empty would fall back to the defaults.
        self.cli("latency", "add", self.server.url, "--label", "Loopback")
        for target in defaults:
            self.cli("latency", "remove", target["url"])

    def save_quiet_watching(self):
        """No log of the machine's watched and no scan on a poll: the machine
        writes its logs when it likes, and a scan of its own would raise
        issues at times the test cannot know. A test watches its own files
        and scans when it asks."""
        for location in json.loads(self.cli("config", "get").stdout)["file_log_paths"]:
            self.cli("sources", "watch", "remove", location)
        self.cli("config", "poll", "3600")

    def open_critical_count(self):
        """Open critical issues in the store: a full disk raises one at any
        scan, whatever the test is about."""
        issues = json.loads(self.cli("issues", "list", "--json").stdout)
        return len([issue for issue in issues if issue["severity"] == "critical"])

    def start_process(self, args, name, env=None, stdin=subprocess.DEVNULL):
        process = Process(args, env or self.env, self.logs, name, stdin)
        self.processes.append(process)
        return process

    def start_fake(self, *args):
        """Starts a fake of fake_services.py and waits until its name is owned."""
        name = f"fake-{args[0]}"
        process = self.start_process(["/usr/bin/python3", os.path.join(HERE, "fake_services.py"), *args], name)
        wait_for(lambda: "ready" in read_text(process.out_path) or not process.alive(), 10, f"{name} to start")
        if not process.alive():
            raise AssertionError(f"{name} did not start: {process.output()}")
        return process

    def start(self, *args, debug_port=None, name="quorvex"):
        env = dict(self.env)
        if debug_port:
            env["QTWEBENGINE_REMOTE_DEBUGGING"] = f"127.0.0.1:{debug_port}"
        return self.start_process([PROGRAM, *args], name, env)

    def pid_file(self):
        return os.path.join(self.data, PID_FILE)

    def wait_until_set_up(self, program, timeout=60):
        """The pid file is written after the first scan of setup."""
        def written():
            if not program.alive():
                raise AssertionError(f"the program ended early ({program.popen.returncode}): {program.output()}")
            try:
                return read_text(self.pid_file()).strip() != ""
            except FileNotFoundError:
                return False
        wait_for(written, timeout, "the pid file")


class DesktopTestCase(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(lambda: self.desktop.close())


class PageTestCase(DesktopTestCase):
    """Runs the real program with its debugging port open, for suites that
    drive its page with playwright-core from ui/node_modules."""

    def start_with_debugging(self, *args):
        record = os.path.join(self.desktop.root, "watcher.jsonl")
        if not os.path.exists(record):
            self.desktop.start_fake("watcher", record)
        port = free_port()
        program = self.desktop.start(*args, debug_port=port)
        self.desktop.wait_until_set_up(program)
        return program, TrayItem(record, program.pid), f"http://127.0.0.1:{port}"

    def node(self, args, cdp_url, timeout=90, **env):
        env = dict(self.desktop.env, QUORVEX_CDP_URL=cdp_url, QUORVEX_LOOPBACK_URL=self.desktop.server.url, **env)
        done = subprocess.run(args, cwd=UI, env=env, capture_output=True, text=True, timeout=timeout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def vitest(self, suite, cdp_url, timeout=150, **env):
        """Runs tests/desktop/program_{suite}.test.ts against the program."""
        return self.node([VITEST, "run", "--config", os.path.join(HERE, "vitest.config.mjs"), f"program_{suite}"],
                         cdp_url, timeout, **env)


def main_with_page_suite():
    if not os.path.exists(VITEST):
        print("skipped: ui/node_modules is not installed (npm ci in ui/)")
        sys.exit(77)
    main()


# ---- The session bus ----

def bus():
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def call(service, path, interface, method, args=None, reply_type=None, timeout_ms=10000):
    result = bus().call_sync(service, path, interface, method, args,
                             GLib.VariantType(reply_type) if reply_type else None,
                             Gio.DBusCallFlags.NONE, timeout_ms, None)
    return result.unpack() if result is not None else None


def get_property(service, path, interface, name):
    return call(service, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (interface, name)), "(v)")[0]


class TrayItem:
    """The StatusNotifierItem a program registered with the fake watcher."""

    ITEM = "org.kde.StatusNotifierItem"
    MENU = "com.canonical.dbusmenu"

    def __init__(self, record_path, pid, timeout=30):
        def registered():
            try:
                lines = [json.loads(line) for line in read_text(record_path).splitlines()]
            except FileNotFoundError:
                return None
            for line in lines:
                try:
                    owner = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (line["sender"],)), "(u)")[0]
                except GLib.Error:
                    continue  # an earlier program, gone from the bus
                if owner == pid:
                    return line
            return None
        line = wait_for(registered, timeout, "the tray item to register")
        service = line["service"]
        # An item names itself by bus name (path /StatusNotifierItem) or by
        # bus name plus path.
        self.path = "/StatusNotifierItem"
        if "/" in service:
            self.service, self.path = service[:service.index("/")], service[service.index("/"):]
        else:
            self.service = service

    def prop(self, name):
        return get_property(self.service, self.path, self.ITEM, name)

    def tooltip(self):
        icon_name, pixmaps, title, text = self.prop("ToolTip")
        return title

    def icon_sizes(self):
        return sorted((width, height) for width, height, _ in self.prop("IconPixmap"))

    def largest_icon(self):
        return max(self.prop("IconPixmap"), key=lambda p: p[0] * p[1])

    def menu_layout(self):
        revision, (root_id, props, children) = call(self.service, self.prop("Menu"), self.MENU, "GetLayout",
                                                    GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        return [(child_id, child_props.get("label", "")) for child_id, child_props, _ in children
                if child_props.get("type", "standard") != "separator"]

    def click(self, label):
        ids = {text.replace("&", ""): item_id for item_id, text in self.menu_layout()}
        call(self.service, self.prop("Menu"), self.MENU, "Event",
             GLib.Variant("(isvu)", (ids[label], "clicked", GLib.Variant("i", 0), 0)))

    def activate(self):
        call(self.service, self.path, self.ITEM, "Activate", GLib.Variant("(ii)", (0, 0)))


# ---- The X display ----

def x_windows_of(pid):
    """Ids of the mapped top-level windows of process `pid`."""
    done = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", ""],
                          capture_output=True, text=True, timeout=10)
    return [int(line) for line in done.stdout.split()]


def window_geometry(window):
    """(x, y, width, height) of a window, from xwininfo."""
    info = subprocess.run(["xwininfo", "-id", str(window)], capture_output=True, text=True, timeout=10).stdout
    field = {}
    for line in info.splitlines():
        if ":" in line:
            key, _, value = line.strip().partition(":")
            field[key] = value.strip()
    return (int(field["Absolute upper-left X"]), int(field["Absolute upper-left Y"]),
            int(field["Width"]), int(field["Height"]))


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True, timeout=10).stdout
    width = int(info.split("Width:")[1].split()[0])
    height = int(info.split("Height:")[1].split()[0])
    return width, height


def normal_hints(window):
    return subprocess.run(["xprop", "-id", str(window), "WM_NORMAL_HINTS"], capture_output=True, text=True,
                          timeout=10).stdout


def close_window(window):
    subprocess.run([CLOSE_WINDOW, str(window)], check=True, timeout=10)


def descendants(pid):
    """Command lines of every process below `pid`."""
    return [cmdline for _, cmdline in descendant_processes(pid)]


def descendant_processes(pid):
    """(pid, command line) of every process below `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = read_text(f"/proc/{entry}/stat")
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            cmdline = read_text(f"/proc/{entry}/cmdline", "rb").replace(b"\0", b" ").decode(errors="replace")
        except (OSError, ValueError):
            continue
        children.setdefault(ppid, []).append((int(entry), cmdline))
    found, todo = [], [pid]
    while todo:
        for child, cmdline in children.get(todo.pop(), []):
            found.append((child, cmdline))
            todo.append(child)
    return found


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    unittest.main(verbosity=2)
