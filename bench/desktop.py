#!/usr/bin/python3
"""The desktop program beside a Qt WebEngine "hello world" (scripts/bench).

  desktop.py --hello PATH --rows FILE [--rounds N]

Runs inside xvfb-run and dbus-run-session, with the tests' fake tray
watcher on that bus. For each program, N rounds of:
- tray only: started in the tray (quorvex --autostart; the hello world
  before its window exists), settled, then the proportional set size (PSS)
  of its whole process tree;
- first show: the time from the tray's "Open" (the hello world: a line on
  its standard input) to the page's first contentful paint, then the PSS
  with the window shown, settled;
- exec to first paint: a normal start, from exec to that paint.
Then quorvex alone: its window closed (hidden) and opened again from the
tray 50 times in one run, with the PSS after the 5th and the 50th cycle.
Then quorvex in the tray beside a 1 GiB sparse cli-control.json written
while it runs: the growth of its peak memory (VmHWM) and the time until the
watcher has taken the file away.
Paint times come from the page's own performance timeline, read over the
engine's debugging port by bench/paint_time.mjs. Medians go to FILE as
rows: name, value, unit.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
import harness as h  # noqa: E402

SETTLE_SECONDS = 3.0


def tree_pss_mb(pid):
    total_kib = 0
    for pss_pid in [pid] + descendant_pids(pid):
        try:
            for line in h.read_text(f"/proc/{pss_pid}/smaps_rollup").splitlines():
                if line.startswith("Pss:"):
                    total_kib += int(line.split()[1])
        except OSError:
            pass
    return total_kib * 1024 / 1e6


def descendant_pids(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = h.read_text(f"/proc/{entry}/stat")
                parents.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(int(entry))
            except (OSError, ValueError):
                continue
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def first_paint(cdp_url):
    """Milliseconds since the epoch of the page's first contentful paint."""
    done = subprocess.run(["node", os.path.join(HERE, "paint_time.mjs"), cdp_url], cwd=os.path.join(ROOT, "ui"),
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"paint_time.mjs failed: {done.stderr}")
    return float(done.stdout.strip()) / 1000


class Quorvex:
    name = "quorvex"

    def __init__(self, desktop, record):
        self.desktop, self.record = desktop, record

    def start(self, in_tray, port):
        program = self.desktop.start(*(["--autostart"] if in_tray else []), debug_port=port)
        self.desktop.wait_until_set_up(program)
        self.item = h.TrayItem(self.record, program.pid)
        return program

    def open(self, program):
        self.item.click("Open Quorvex")


class Hello:
    name = "hello world"

    def __init__(self, desktop, path):
        self.desktop, self.path = desktop, path

    def start(self, in_tray, port):
        env = dict(self.desktop.env, QTWEBENGINE_REMOTE_DEBUGGING=f"127.0.0.1:{port}")
        args = [self.path] if in_tray else [self.path, "--show"]
        return self.desktop.start_process(args, "hello", env, stdin=subprocess.PIPE)

    def open(self, program):
        program.popen.stdin.write(b"show\n")
        program.popen.stdin.flush()


def one_round(subject):
    figures = {}
    port = h.free_port()
    program = subject.start(True, port)
    time.sleep(SETTLE_SECONDS)
    figures["tray only PSS"] = tree_pss_mb(program.pid)
    opened_at = time.time()
    subject.open(program)
    figures["tray Open to first paint"] = (first_paint(f"http://127.0.0.1:{port}") - opened_at) * 1000
    time.sleep(SETTLE_SECONDS)
    figures["window shown PSS"] = tree_pss_mb(program.pid)
    program.stop()

    port = h.free_port()
    started_at = time.time()
    program = subject.start(False, port)
    figures["exec to first paint"] = (first_paint(f"http://127.0.0.1:{port}") - started_at) * 1000
    program.stop()
    return figures


def window_cycles(desktop, record, cycles, probes):
    """The PSS of quorvex's tree, settled, after each cycle in `probes`."""
    program = desktop.start(name="cycles")
    desktop.wait_until_set_up(program)
    item = h.TrayItem(record, program.pid)
    window = h.wait_for(lambda: h.x_windows_of(program.pid), 30, "the window")[0]
    figures = {}
    for cycle in range(1, cycles + 1):
        h.close_window(window)
        h.wait_for(lambda: not h.x_windows_of(program.pid), 10, "the window to hide")
        item.click("Open Quorvex")
        h.wait_for(lambda: h.x_windows_of(program.pid) == [window], 10, "the window to show")
        if cycle in probes:
            time.sleep(SETTLE_SECONDS)
            figures[cycle] = tree_pss_mb(program.pid)
    program.stop()
    return figures


def vm_hwm_mb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError(f"no VmHWM for {pid}")


def sparse_control_file(desktop):
    """Peak memory growth (MB) and time to removal (ms) of a 1 GiB sparse
    control file beside quorvex in the tray."""
    program = desktop.start("--autostart", name="sparse-control")
    desktop.wait_until_set_up(program)
    time.sleep(SETTLE_SECONDS)
    before = vm_hwm_mb(program.pid)
    path = os.path.join(desktop.data, "cli-control.json")
    with open(path, "w") as control:
        control.write('{"action":"scan","view":null}')
    os.truncate(path, 1 << 30)
    written_at = time.monotonic()
    h.wait_for(lambda: not os.path.exists(path) or not program.alive(), 30, "the control file to go")
    gone_ms = (time.monotonic() - written_at) * 1000
    time.sleep(SETTLE_SECONDS)
    if not program.alive():
        raise RuntimeError(f"quorvex ended beside the sparse control file: {program.output()}")
    growth = vm_hwm_mb(program.pid) - before
    program.stop()
    return growth, gone_ms


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hello", required=True)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cycles", type=int, default=50)
    args = parser.parse_args()
    early = min(5, args.cycles)

    desktop = h.Desktop()
    try:
        record = os.path.join(desktop.root, "watcher.jsonl")
        desktop.start_fake("watcher", record)
        subjects = [Quorvex(desktop, record), Hello(desktop, args.hello)]
        medians = {}
        for subject in subjects:
            rounds = []
            for number in range(args.rounds):
                print(f"bench: desktop, {subject.name}, round {number + 1}", file=sys.stderr)
                rounds.append(one_round(subject))
            medians[subject.name] = {key: statistics.median(r[key] for r in rounds) for key in rounds[0]}
        print(f"bench: desktop, quorvex, {args.cycles} close/open cycles", file=sys.stderr)
        cycled = window_cycles(desktop, record, args.cycles, (early, args.cycles))
        print("bench: desktop, quorvex beside a 1 GiB sparse control file", file=sys.stderr)
        sparse_growth, sparse_gone_ms = sparse_control_file(desktop)
    finally:
        desktop.close()

    ours, hello = medians["quorvex"], medians["hello world"]
    units = {"tray only PSS": "MB", "window shown PSS": "MB", "tray Open to first paint": "ms",
             "exec to first paint": "ms"}
    with open(args.rows, "a") as rows:
        for name, subject in (("quorvex", ours), ("webengine hello world", hello)):
            for figure, unit in units.items():
                rows.write(f"desktop {name} {figure}\t{subject[figure]:.1f}\t{unit}\n")
        for figure in ("window shown PSS", "tray Open to first paint", "exec to first paint"):
            rows.write(f"desktop {figure} / hello world\t{ours[figure] / hello[figure]:.2f}\tx\n")
        for cycle in (early, args.cycles):
            rows.write(f"desktop quorvex PSS after close/open cycle {cycle}\t{cycled[cycle]:.1f}\tMB\n")
        rows.write(f"desktop PSS growth close/open cycle {early} to {args.cycles}\t"
                   f"{cycled[args.cycles] - cycled[early]:.1f}\tMB\n")
        rows.write(f"desktop peak memory growth, 1 GiB sparse control file\t{sparse_growth:.1f}\tMB\n")
        rows.write(f"desktop 1 GiB sparse control file gone after\t{sparse_gone_ms:.0f}\tms\n")


if __name__ == "__main__":
    main()
