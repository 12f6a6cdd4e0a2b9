#!/usr/bin/env python3
"""Whole-process measurements for scripts/bench.

  process.py serve PORT_FILE [--tls CERT KEY]
      An HTTP server on 127.0.0.1 (a free port, written to PORT_FILE) that
      answers every GET with 204: the reachability target of the fixtures.
      With --tls it speaks https with that certificate, each handshake in the
      connection's own thread.
  process.py idle --cli PATH --data DIR [--https-data DIR] --interval S --seconds S
                  [--baseline-cli PATH --baseline-data DIR] [--references] --rows FILE
      Runs `quorvex-cli watch --json` (beside, with --https-data, a second
      watch whose targets are https, with --baseline-cli, the same http watch
      of another build on a data directory of its own, and, with
      --references, glances and a node exporter of our own, scraped at the
      same interval, all in the same window) and appends processor share,
      processor time per cycle and peak memory to the row file. The https watch's targets present a self-signed
      certificate: every probe fails after its handshake with a certificate
      error, so each of its scans logs a warning and scores lower; a scan
      whose probes end otherwise stops the measurement.
  process.py soak --cli PATH --data DIR --logs DIR --minutes M --rows FILE
      Runs `quorvex-cli watch --interval 2 --json` for M minutes while a few
      watched files grow, samples VmRSS once a minute and appends the growth
      figure to the row file; the series goes to standard error.
  process.py interrupt --cli PATH --work DIR --rows FILE
      Interrupts `quorvex-cli watch --interval 2` with SIGINT one second into
      a scan whose only target never answers, one second into a scan whose
      target answers each hop of a two-redirect chain after 3.5 s, and during
      the pause after a scan of a target that answers at once, each in a data
      directory of its own below DIR, and appends how long each took to end,
      the lines it printed after the signal and the bytes left in its
      write-ahead log. A watch that ends by anything but SIGINT stops the
      measurement.
  process.py test-run --name NAME --rows FILE COMMAND...
      Runs a GoogleTest program (COMMAND, its filter included) and appends
      one row: the tests that ran and passed, in "tests", with a tests mark
      of bench/report.py counting those it selected, skipped and failed and
      its exit status. Without the program's XML report the row is failed.
  process.py peak-rss COMMAND...
      Runs a command once and prints its peak resident set in MB.
  process.py cpu-time RUNS COMMAND...
      Runs a command RUNS times and prints the median of its processor time
      (user + system) in ms.
  process.py tree-memory PID
      Prints, as JSON in MB, the memory of PID and every process below it:
      "pss" (proportional set size), "anonymous" (anonymous resident pages,
      summed over the processes) and "distinct" (the physical pages they map,
      each counted once, from /proc/PID/pagemap; null unless the frame
      numbers there can be read, which takes root).

Processor time is read in nanoseconds from each process's own processor
clock (clock_getcpuclockid of its pid), the same way for ours and for the
references: it counts every thread, those that have ended too, where
/proc/PID/stat counts whole 10 ms ticks. Processor share is that time over
the steady window that starts when the subject has finished its first
cycle; a one-shot command's is read when it has ended, before it is reaped;
peak
memory is VmHWM from /proc/PID/status read just before the subject is
stopped. Every network address used is on 127.0.0.1.
"""

import argparse
import array
import ctypes
import http.server
import os
import signal
import json
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from xml.etree import ElementTree

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
FIRST_CYCLE_TIMEOUT = 60.0


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as stat:
        # Fields after the name start at the state (field 3).
        return stat.read().rsplit(")", 1)[1].split()


class Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


LIBC = ctypes.CDLL(None, use_errno=True)


def cpu_seconds(pid):
    """The processor time of every thread of `pid`, ended ones included."""
    clock = ctypes.c_int()
    error = LIBC.clock_getcpuclockid(pid, ctypes.byref(clock))
    if error:
        raise OSError(error, f"no processor clock for process {pid}: {os.strerror(error)}")
    now = Timespec()
    if LIBC.clock_gettime(clock, ctypes.byref(now)):
        error = ctypes.get_errno()
        raise OSError(error, f"processor clock of process {pid}: {os.strerror(error)}")
    return now.tv_sec + now.tv_nsec * 1e-9


def system_seconds_and_major_faults(pid):
    # stime is field 15, majflt field 12: under memory pressure an idle
    # process's pages are reclaimed and faulted back in, which shows here.
    fields = stat_fields(pid)
    return int(fields[12]) / CLOCK_TICKS, int(fields[9])


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def mb(kilobytes):
    return kilobytes * 1024 / 1e6


PAGE_BYTES = os.sysconf("SC_PAGE_SIZE")
PAGE_PRESENT = 1 << 63
FRAME_NUMBER = (1 << 55) - 1
PAGEMAP_CHUNK = 1 << 16


def descendant_pids(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                children.setdefault(int(stat_fields(entry)[1]), []).append(int(entry))
            except (OSError, ValueError, IndexError):
                continue
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def tree_pids(pid):
    return [pid] + descendant_pids(pid)


def resident_mappings(pid):
    """(start, end) of each mapping of `pid` with resident pages: the web
    engine reserves gigabytes of address space it never touches."""
    mappings, current = [], None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            first = line.split(maxsplit=1)[0]
            if not first.endswith(":"):
                start, end = first.split("-")
                current = (int(start, 16), int(end, 16))
            elif first == "Rss:" and int(line.split()[1]) > 0:
                mappings.append(current)
    return mappings


def physical_frames(pid):
    """The frame number of every resident page of `pid`; zeros where the
    kernel hides them (without CAP_SYS_ADMIN)."""
    frames = set()
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for start, end in resident_mappings(pid):
            for page in range(start // PAGE_BYTES, end // PAGE_BYTES, PAGEMAP_CHUNK):
                pagemap.seek(page * 8)
                entries = array.array("Q", pagemap.read(min(PAGEMAP_CHUNK, end // PAGE_BYTES - page) * 8))
                frames.update(entry & FRAME_NUMBER for entry in entries if entry & PAGE_PRESENT)
    return frames


def tree_memory(pid):
    """PSS, anonymous memory and distinct physical pages of the process tree
    at `pid`, in MB. PSS divides a shared page among every process on the
    machine that maps it, so other programs move it; the other two do not."""
    pss_kb = anonymous_kb = 0
    frames = set()
    # Without root every frame number reads 0: not worth reading at all.
    frames_readable = os.geteuid() == 0
    for member in tree_pids(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as rollup:
                for line in rollup:
                    if line.startswith("Pss:"):
                        pss_kb += int(line.split()[1])
                    elif line.startswith("Anonymous:"):
                        anonymous_kb += int(line.split()[1])
            if frames_readable:
                frames |= physical_frames(member)
        except OSError:
            continue  # ended while we looked
    frames.discard(0)
    distinct = len(frames) * PAGE_BYTES / 1e6 if frames else None
    return {"pss": mb(pss_kb), "anonymous": mb(anonymous_kb), "distinct": distinct}


def tree_cpu_seconds(pid):
    """Processor time (user + system) of each process of the tree at `pid`."""
    spent = {}
    for member in tree_pids(pid):
        try:
            spent[member] = cpu_seconds(member)
        except OSError:
            continue
    return spent


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Subject:
    """One measured process: its output lines are counted as they come."""

    def __init__(self, name, argv, env=None, is_cycle=lambda line: True, check_cycle=lambda line: None):
        self.name = name
        self.lines = 0
        self.first_cycle = threading.Event()
        # The first cycle that did not do the work the figures are taken for.
        self.problem = None
        self._is_cycle = is_cycle
        self._check_cycle = check_cycle
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        stdin=subprocess.DEVNULL, env=env, text=True, errors="replace")
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in self.process.stdout:
            if self._is_cycle(line):
                self.problem = self.problem or self._check_cycle(line)
                self.lines += 1
                self.first_cycle.set()

    def cycle_done(self):
        self.lines += 1
        self.first_cycle.set()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._reader.join(timeout=5)


class Window:
    """The steady-state figures of one subject."""

    def __init__(self, subject):
        self.subject = subject
        if not subject.first_cycle.wait(FIRST_CYCLE_TIMEOUT):
            raise RuntimeError(f"{subject.name}: no first cycle within {FIRST_CYCLE_TIMEOUT:.0f} s")
        self.start = time.monotonic()
        self.cpu_start = cpu_seconds(subject.process.pid)
        self.system_start, self.faults_start = system_seconds_and_major_faults(subject.process.pid)
        self.lines_start = subject.lines

    def finish(self):
        pid = self.subject.process.pid
        if self.subject.process.poll() is not None:
            raise RuntimeError(f"{self.subject.name} ended early with status {self.subject.process.returncode}")
        if self.subject.problem:
            raise RuntimeError(f"{self.subject.name}: {self.subject.problem}")
        elapsed = time.monotonic() - self.start
        cpu = cpu_seconds(pid) - self.cpu_start
        system, faults = system_seconds_and_major_faults(pid)
        self.system = system - self.system_start
        self.major_faults = faults - self.faults_start
        self.hwm_kb = status_kb(pid, "VmHWM")
        self.share = 100.0 * cpu / elapsed
        cycles = self.subject.lines - self.lines_start
        self.cpu_per_cycle_ms = 1000.0 * cpu / cycles if cycles else None
        self.cycles = cycles
        return self


class Scraper:
    """Scrapes a node exporter at the interval, as a collector would."""

    def __init__(self, subject, url, interval):
        self.subject, self.url, self.interval = subject, url, interval
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        deadline = time.monotonic() + FIRST_CYCLE_TIMEOUT
        while not self._stop.is_set():
            try:
                with urllib.request.urlopen(self.url, timeout=10) as reply:
                    reply.read()
                self.subject.cycle_done()
            except OSError:
                if not self.subject.first_cycle.is_set() and time.monotonic() < deadline:
                    self._stop.wait(0.2)
                    continue
            self._stop.wait(self.interval)

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=15)


def row(rows, name, value, unit, missing="no figure measured"):
    """A row of the figure, or, without one, of why (bench/report.py's
    failed mark): a row left out would hide its goal's miss."""
    if value is None:
        rows.append(f"{name}\t\t{unit}\tfailed: {missing}")
    else:
        rows.append(f"{name}\t{value:.6g}\t{unit}")


def ratio(top, bottom):
    return top / bottom if top is not None and bottom else None


def probes_answered(line):
    """None when every reachability probe of a watch line succeeded."""
    failed = [result for result in json.loads(line)["metrics"]["latency"] if not result["ok"]]
    return f"a probe failed: {failed[0]['error']}" if failed else None


def probes_refused_certificate(line):
    """None when every probe of a watch line failed on the server's certificate."""
    results = json.loads(line)["metrics"]["latency"]
    other = [result for result in results if result["ok"] or "certificate" not in (result["error"] or "")]
    if not results:
        return "a scan probed nothing"
    return f"a probe ended otherwise than on its certificate: {other[0]}" if other else None


def watch_subject(cli, data, interval, name=None, check_cycle=probes_answered):
    env = dict(os.environ, QUORVEX_DATA_DIR=data, NO_COLOR="1")
    argv = [cli, "--data-dir", data, "watch", "--interval", str(interval), "--json"]
    return Subject(name or f"watch --interval {interval}", argv, env, is_cycle=lambda line: line.startswith("{"),
                   check_cycle=check_cycle)


def https_watch_subject(cli, data, interval):
    return watch_subject(cli, data, interval, f"watch --interval {interval} [https, certificate errors]",
                         probes_refused_certificate)


def reference_subjects(interval):
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    glances = Subject("glances", ["glances", "--stdout", "cpu.total,mem.percent", "-t", str(interval)], env,
                      is_cycle=lambda line: line.startswith("cpu.total"))
    port = free_port()
    exporter = Subject("node-exporter", ["prometheus-node-exporter", f"--web.listen-address=127.0.0.1:{port}"])
    scraper = Scraper(exporter, f"http://127.0.0.1:{port}/metrics", interval)
    return glances, exporter, scraper


def idle(args):
    watches = [watch_subject(args.cli, args.data, args.interval)]
    if args.https_data:
        watches.append(https_watch_subject(args.cli, args.https_data, args.interval))
    baseline = None
    if args.baseline_cli:
        baseline = watch_subject(args.baseline_cli, args.baseline_data, args.interval,
                                 f"watch --interval {args.interval} [baseline build]")
    subjects = list(watches) + ([baseline] if baseline else [])
    scraper = None
    if args.references:
        glances, exporter, scraper = reference_subjects(args.interval)
        subjects += [glances, exporter]
    try:
        windows = [Window(subject) for subject in subjects]
        time.sleep(args.seconds)
        results = {window.subject: window.finish() for window in windows}
    finally:
        if scraper:
            scraper.stop()
        for subject in subjects:
            subject.stop()
    rows = []
    for result in results.values():
        name = result.subject.name
        row(rows, f"{name} cpu share", result.share, "% of one core")
        row(rows, f"{name} cpu per {'scan' if name.startswith('watch') else 'cycle'}", result.cpu_per_cycle_ms, "ms",
            "no cycle in the window")
        row(rows, f"{name} peak RSS", mb(result.hwm_kb), "MB")
        print(f"{name}: {result.cycles} cycles in the window, {result.system:.2f} s of it in the kernel, "
              f"{result.major_faults} major page faults", file=sys.stderr)
    watched = [results[subject] for subject in watches]
    http = watched[0]
    if args.https_data:
        https = watched[1]
        row(rows, f"watch --interval {args.interval} cpu per scan, https / http",
            ratio(https.cpu_per_cycle_ms, http.cpu_per_cycle_ms), "x", "a watch without processor time per scan")
    if baseline:
        row(rows, f"watch --interval {args.interval} cpu per scan, http / baseline build",
            ratio(http.cpu_per_cycle_ms, results[baseline].cpu_per_cycle_ms), "x",
            "a watch without processor time per scan")
    if args.references:
        glances, exporter = results[glances], results[exporter]
        for ours in watched:
            row(rows, f"{ours.subject.name} cpu share / glances", ratio(ours.share, glances.share), "x",
                "glances spent no processor time")
            row(rows, f"{ours.subject.name} peak RSS / node-exporter", ratio(ours.hwm_kb, exporter.hwm_kb), "x",
                "no peak RSS of the node exporter")
    with open(args.rows, "a") as out:
        out.write("\n".join(rows) + "\n")
    return 0


def soak(args):
    subject = watch_subject(args.cli, args.data, 2)
    stop = threading.Event()

    def grow():
        # New concerning lines, each with other words, in a few watched files.
        count = 0
        while not stop.wait(10):
            count += 1
            path = os.path.join(args.logs, f"service{count % 4}.log")
            with open(path, "a") as log:
                log.write(f"ERROR soak round {'x' * (count % 50)} worker{'y' * (count // 50)} lost its connection\n")

    grower = threading.Thread(target=grow, daemon=True)
    grower.start()
    series, anonymous = [], []
    try:
        if not subject.first_cycle.wait(FIRST_CYCLE_TIMEOUT):
            raise RuntimeError("watch: no first scan")
        started = time.monotonic()
        for minute in range(1, args.minutes + 1):
            time.sleep(max(0.0, started + 60 * minute - time.monotonic()))
            if subject.process.poll() is not None:
                raise RuntimeError(f"watch ended early with status {subject.process.returncode}")
            series.append(status_kb(subject.process.pid, "VmRSS"))
            # The private part alone: shared-library pages come and go with
            # the machine's memory pressure, a leak shows here.
            anonymous.append(status_kb(subject.process.pid, "RssAnon"))
            print(f"soak minute {minute}: VmRSS {series[-1]} kB, RssAnon {anonymous[-1]} kB", file=sys.stderr,
                  flush=True)
    finally:
        stop.set()
        subject.stop()
    early = max(series[4:10]) if len(series) >= 10 else None
    late = max(series[19:30]) if len(series) >= 30 else None
    growth = (late - early) / 1024 if early is not None and late is not None else None
    print("soak VmRSS series (kB, one a minute): " + " ".join(map(str, series)), file=sys.stderr)
    print("soak RssAnon series (kB, one a minute): " + " ".join(map(str, anonymous)), file=sys.stderr)
    rows = []
    row(rows, "soak RSS growth (max 20-30 min - max 5-10 min)", growth, "MiB",
        f"{len(series)} minutes sampled, 30 needed")
    row(rows, "soak VmRSS at the end", mb(series[-1]) if series else None, "MB", "no minute sampled")
    with open(args.rows, "a") as out:
        out.write("\n".join(rows) + "\n")
    return 0


class SlowTarget(http.server.BaseHTTPRequestHandler):
    """/hold takes the request and never answers it, until the client closes;
    /hop/N answers after 3.5 s with a redirect to /hop/N-1, /hop/0 with 204;
    anything else answers 204 at once. Each request that comes in sets the
    server's `requested` event."""

    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.server.requested.set()
        if self.path == "/hold":
            while self.connection.recv(1024):
                pass
            return
        hop = self.path.removeprefix("/hop/")
        if hop != self.path:
            time.sleep(3.5)
        if hop != self.path and int(hop) > 0:
            self.send_response(302)
            self.send_header("Location", f"/hop/{int(hop) - 1}")
        else:
            self.send_response(204)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


def cli_json(cli, env, *words):
    return json.loads(subprocess.run([cli, *words], env=env, check=True, capture_output=True, text=True).stdout)


def only_target(cli, env, url):
    """Points a data directory at `url` alone and at no log."""
    subprocess.run([cli, "latency", "add", url, "--label", "slow"], env=env, check=True, capture_output=True)
    for target in cli_json(cli, env, "latency", "list", "--json"):
        if target["url"] != url:
            subprocess.run([cli, "latency", "remove", target["url"]], env=env, check=True, capture_output=True)
    for path in cli_json(cli, env, "sources", "list", "--json")["watched"]:
        subprocess.run([cli, "sources", "watch", "remove", path], env=env, check=True, capture_output=True)


def interrupted_watch(cli, data, url, server, during_pause):
    """A watch interrupted one second into its first scan, or (`during_pause`)
    one second after that scan's line: the seconds from SIGINT to its end,
    the lines it printed after SIGINT and the bytes left in its WAL."""
    env = dict(os.environ, QUORVEX_DATA_DIR=data, NO_COLOR="1")
    only_target(cli, env, url)
    server.requested.clear()
    process = subprocess.Popen([cli, "watch", "--interval", "2"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, text=True)
    try:
        process.stdout.readline()
        if during_pause:
            process.stdout.readline()
        elif not server.requested.wait(FIRST_CYCLE_TIMEOUT):
            raise RuntimeError(f"watch of {url}: no probe")
        time.sleep(1)
        sent = time.monotonic()
        process.send_signal(signal.SIGINT)
        process.wait(timeout=60)
        ended = time.monotonic() - sent
        left = process.stdout.read()
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    if process.returncode != -signal.SIGINT:
        raise RuntimeError(f"watch of {url} ended with {process.returncode}, not by SIGINT")
    return ended, left.count("\n"), os.path.getsize(os.path.join(data, "quorvex.db-wal"))


def interrupt(args):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SlowTarget)
    server.daemon_threads = True
    server.requested = threading.Event()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    cases = [("target never answers", "/hold", False), ("3.5 s a redirect hop", "/hop/2", False),
             ("pause", "/", True)]
    rows = []
    try:
        for name, path, during_pause in cases:
            data = os.path.join(args.work, path.strip("/").replace("/", "-") or "pause")
            ended, printed, wal = interrupted_watch(args.cli, data, base + path, server, during_pause)
            where = "in the pause" if during_pause else f"1 s into a scan, {name}"
            row(rows, f"watch Ctrl-C {where}: ends after", ended, "s")
            row(rows, f"watch Ctrl-C {where}: lines printed after it", printed, "")
            row(rows, f"watch Ctrl-C {where}: WAL left", wal, "bytes")
    finally:
        server.shutdown()
    with open(args.rows, "a") as out:
        out.write("\n".join(rows) + "\n")
    return 0


def peak_rss(args):
    process = subprocess.Popen(args.command, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        print(f"peak-rss: {args.command[0]} ended with status {process.returncode}", file=sys.stderr)
        return 1
    print(f"{mb(usage.ru_maxrss):.3f}")
    return 0


def cpu_time(args):
    spent = []
    for _ in range(args.runs):
        process = subprocess.Popen(args.command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   stdin=subprocess.DEVNULL)
        # Left unreaped, the ended process keeps its processor clock readable.
        os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
        seconds = cpu_seconds(process.pid)
        _, status = os.waitpid(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            print(f"cpu-time: {args.command[0]} ended with status {process.returncode}", file=sys.stderr)
            return 1
        spent.append(1000.0 * seconds)
    print(f"{statistics.median(spent):.3f}")
    return 0


def print_tree_memory(args):
    print(json.dumps(tree_memory(args.pid)))
    return 0


class NoContent(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


class LoopbackServer(http.server.ThreadingHTTPServer):
    """Room for every probe of a scan at once; with a TLS context, each
    connection's handshake runs in its own thread rather than in the accept
    loop."""

    request_queue_size = 64
    daemon_threads = True
    context = None

    def finish_request(self, request, client_address):
        if self.context:
            request = self.context.wrap_socket(request, server_side=True)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        # Probes of a certificate they do not trust end their handshake.
        pass


def test_counts(xml_path):
    """(selected, passed, skipped, failed) of a GoogleTest XML report; a
    disabled test is not selected."""
    selected = passed = skipped = failed = 0
    for case in ElementTree.parse(xml_path).iter("testcase"):
        if case.get("status") == "notrun":
            continue
        selected += 1
        if case.find("failure") is not None:
            failed += 1
        elif case.get("result") == "skipped" or case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
    return selected, passed, skipped, failed


def test_run(args):
    with tempfile.TemporaryDirectory() as scratch:
        xml_path = os.path.join(scratch, "tests.xml")
        status = subprocess.run([*args.command, f"--gtest_output=xml:{xml_path}"], stdout=sys.stderr).returncode
        try:
            selected, passed, skipped, failed = test_counts(xml_path)
        except (OSError, ElementTree.ParseError):
            line = f"{args.name}\t\ttests\tfailed: no test report written, exit status {status}"
        else:
            line = (f"{args.name}\t{passed}\ttests\ttests: {selected} selected, {passed} passed, "
                    f"{skipped} skipped, {failed} failed, exit status {status}")
    with open(args.rows, "a") as out:
        out.write(line + "\n")
    return 0


def serve(args):
    server = LoopbackServer(("127.0.0.1", 0), NoContent)
    if args.tls:
        server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.context.load_cert_chain(*args.tls)
    with open(args.port_file, "w") as out:
        out.write(str(server.server_address[1]))
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("serve")
    p.add_argument("port_file")
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    p.set_defaults(run=serve)
    p = commands.add_parser("idle")
    for option in ("--cli", "--data", "--rows"):
        p.add_argument(option, required=True)
    p.add_argument("--https-data")
    p.add_argument("--baseline-cli")
    p.add_argument("--baseline-data")
    p.add_argument("--interval", type=int, required=True)
    p.add_argument("--seconds", type=float, required=True)
    p.add_argument("--references", action="store_true")
    p.set_defaults(run=idle)
    p = commands.add_parser("soak")
    for option in ("--cli", "--data", "--logs", "--rows"):
        p.add_argument(option, required=True)
    p.add_argument("--minutes", type=int, default=30)
    p.set_defaults(run=soak)
    p = commands.add_parser("interrupt")
    for option in ("--cli", "--work", "--rows"):
        p.add_argument(option, required=True)
    p.set_defaults(run=interrupt)
    p = commands.add_parser("test-run")
    for option in ("--name", "--rows"):
        p.add_argument(option, required=True)
    p.add_argument("command", nargs=argparse.REMAINDER)
    p.set_defaults(run=test_run)
    p = commands.add_parser("peak-rss")
    p.add_argument("command", nargs=argparse.REMAINDER)
    p.set_defaults(run=peak_rss)
    p = commands.add_parser("cpu-time")
    p.add_argument("runs", type=int)
    p.add_argument("command", nargs=argparse.REMAINDER)
    p.set_defaults(run=cpu_time)
    p = commands.add_parser("tree-memory")
    p.add_argument("pid", type=int)
    p.set_defaults(run=print_tree_memory)
    args = parser.parse_args()
    return args.run(args)


if __name__ == "__main__":
    sys.exit(main())
