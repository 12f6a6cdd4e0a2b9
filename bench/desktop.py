#!/usr/bin/python3
"""The desktop program beside a Qt WebEngine "hello world" (scripts/bench).

  desktop.py --hello PATH --rows FILE [--rounds N]

Runs inside xvfb-run and dbus-run-session, with the tests' fake tray
watcher on that bus. N rounds (11), each of both programs in turn, the one
that goes first changing from round to round, so that the machine's load
falls on both alike:
- tray only: started in the tray (quorvex --autostart; the hello world
  before its window exists) and settled; in the first three rounds, then
  the memory of its whole process tree (below);
- first show: the time from the tray's "Open" (the hello world: a line on
  its standard input) to the page's first contentful paint, then, in the
  first three rounds, the memory with the window shown, settled;
- exec to first paint: a normal start, from exec to that paint.
Each paint time is the median of the rounds, with their interquartile
range; its ratio to the hello world is the median of the rounds' own
ratios, with theirs (a bound inside their interquartile range leaves the
goal unresolved). The paint goals are for a quiet machine: with a
1-minute load average of 2 or more before the rounds (read after waiting up
to three minutes for it to fall below 2; the engines the rounds start load
the machine themselves, alike for both) the ratios are marked unresolved
(bench/report.py reads the mark).
Then quorvex alone: its window closed (hidden) and opened again from the
tray 50 times in one run, with the memory after the 5th and the 50th cycle;
and shown on Home with a 300 s poll, its tree's processor share over 20 s
from 10 s after set-up, beside glances (2 s refresh) over the same window,
and the badge's breathing read over the debugging port after those 20 s.
Memory is three figures of the tree (bench/process.py tree-memory): the
proportional set size (PSS), which other programs that map the same
libraries move; the anonymous memory; and the distinct physical pages,
each counted once, which need root. The goals that other programs could
move are judged on the last two: growth on anonymous memory, the ratios to
the hello world on distinct pages (anonymous memory without root). The
tray-only PSS keeps its bound, with the machine's load and the web engine
processes of other programs said beside it. Then quorvex in the tray beside a
1 GiB sparse cli-control.json written while it runs: the growth of its
peak memory (VmHWM) and the time until the watcher has taken the file away.
Paint times come from the page's own performance timeline, read over the
engine's debugging port by bench/paint_time.mjs, and are as fine as its
clock (well under a millisecond). Medians go to FILE as rows: name, value,
unit and, where it applies, the mark of bench/report.py.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
import harness as h  # noqa: E402
import process  # noqa: E402

SETTLE_SECONDS = 3.0
MEMORY_ROUNDS = 3
PAINTS = ("tray Open to first paint", "exec to first paint")
# Below it the machine counts as quiet, the state the paint goals are for.
# It is read before the rounds: the engines the rounds start load the
# machine themselves, alike for both programs.
QUIET_LOAD = 2.0
# How long the rounds wait for the load of what ran before them (the build)
# to fall below it.
QUIET_WAIT_SECONDS = 180
MEMORY = ("PSS", "anonymous", "distinct pages")
HOME_IDLE_POLL_SECONDS = 300
HOME_IDLE_AFTER_SET_UP_SECONDS = 10
HOME_IDLE_SECONDS = 20
GLANCES_REFRESH_SECONDS = 2
# The library whose pages every process of a Qt web engine shares: PSS
# divides them among all of those on the machine.
ENGINE_LIBRARY = "libQt6WebEngineCore.so"


def tree_memory(pid):
    """The tree's memory in MB under the names of MEMORY (None: not readable)."""
    memory = process.tree_memory(pid)
    return dict(zip(MEMORY, (memory["pss"], memory["anonymous"], memory["distinct"])))


def machine_state(own_pids):
    """The load average and the processes outside `own_pids` that map the web
    engine's library."""
    others = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in own_pids:
            continue
        try:
            others += ENGINE_LIBRARY in h.read_text(f"/proc/{entry}/maps")
        except OSError:
            continue
    return {"load": os.getloadavg()[0], "engine processes": others}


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


def memory_figures(stage, pid):
    return {f"{stage} {kind}": value for kind, value in tree_memory(pid).items()}


def one_round(subject, with_memory):
    figures = {}
    port = h.free_port()
    program = subject.start(True, port)
    time.sleep(SETTLE_SECONDS)
    if with_memory:
        figures.update(memory_figures("tray only", program.pid))
        figures.update(machine_state(process.tree_pids(program.pid)))
    opened_at = time.time()
    subject.open(program)
    figures["tray Open to first paint"] = (first_paint(f"http://127.0.0.1:{port}") - opened_at) * 1000
    figures["paint load"] = os.getloadavg()[0]
    if with_memory:
        time.sleep(SETTLE_SECONDS)
        figures.update(memory_figures("window shown", program.pid))
    program.stop()

    port = h.free_port()
    started_at = time.time()
    program = subject.start(False, port)
    figures["exec to first paint"] = (first_paint(f"http://127.0.0.1:{port}") - started_at) * 1000
    figures["paint load"] = max(figures["paint load"], os.getloadavg()[0])
    program.stop()
    return figures


def window_cycles(desktop, record, cycles, probes):
    """The memory of quorvex's tree, settled, after each cycle in `probes`."""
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
            figures[cycle] = tree_memory(program.pid)
    program.stop()
    return figures


def sparse_control_file(desktop):
    """Peak memory growth (MB) and time to removal (ms) of a 1 GiB sparse
    control file beside quorvex in the tray."""
    program = desktop.start("--autostart", name="sparse-control")
    desktop.wait_until_set_up(program)
    time.sleep(SETTLE_SECONDS)
    before = process.mb(process.status_kb(program.pid, "VmHWM"))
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
    growth = process.mb(process.status_kb(program.pid, "VmHWM")) - before
    program.stop()
    return growth, gone_ms


def badge_state(cdp_url):
    done = subprocess.run(["node", os.path.join(HERE, "badge_state.mjs"), cdp_url], cwd=os.path.join(ROOT, "ui"),
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise RuntimeError(f"badge_state.mjs failed: {done.stderr}")
    return json.loads(done.stdout)


def cpu_share(before, after, seconds):
    """Percent of one core the processes of `after` spent since `before`."""
    return 100.0 * sum(spent - before.get(pid, 0.0) for pid, spent in after.items()) / seconds


def home_idle(desktop):
    """quorvex shown on Home with nothing to do, and glances beside it: the
    processor share of each over the same window, in percent of one core."""
    desktop.cli("config", "set", "poll", str(HOME_IDLE_POLL_SECONDS))
    port = h.free_port()
    program = desktop.start(debug_port=port, name="home-idle")
    glances = process.Subject("glances", ["glances", "--stdout", "cpu.total", "-t", str(GLANCES_REFRESH_SECONDS)],
                              dict(os.environ, PYTHONUNBUFFERED="1"), is_cycle=lambda line: line.startswith("cpu.total"))
    try:
        desktop.wait_until_set_up(program)
        time.sleep(HOME_IDLE_AFTER_SET_UP_SECONDS)
        ours, theirs = process.tree_cpu_seconds(program.pid), process.tree_cpu_seconds(glances.process.pid)
        started = time.monotonic()
        time.sleep(HOME_IDLE_SECONDS)
        ended = time.monotonic()
        shares = (cpu_share(ours, process.tree_cpu_seconds(program.pid), ended - started),
                  cpu_share(theirs, process.tree_cpu_seconds(glances.process.pid), ended - started))
        # Read after the window: the debugging connection has a cost of its own.
        badge = badge_state(f"http://127.0.0.1:{port}")
    finally:
        glances.stop()
        program.stop()
    if badge["visibility"] != "visible" or len(badge["widths"]) < 2:
        raise RuntimeError(f"the badge did not breathe on Home: {badge}")
    print(f"bench: desktop, Home idle: badge widths {badge['widths']}", file=sys.stderr)
    return shares


def quartiles(values):
    """The lower quartile, the median and the upper quartile."""
    if len(values) < 2:
        return values[0], values[0], values[0]
    lower, middle, upper = statistics.quantiles(values, n=4)
    return lower, middle, upper


def summary(rounds):
    """Medians of the rounds that have each figure; the machine's state at
    its busiest; the paint times as quartiles too."""
    figures = {}
    for key in rounds[0]:
        values = [r[key] for r in rounds if key in r]
        if key in ("load", "engine processes", "paint load"):
            figures[key] = max(values)
        else:
            figures[key] = None if None in values else statistics.median(values)
    for figure in PAINTS:
        figures[f"{figure} quartiles"] = quartiles([r[figure] for r in rounds])
    figures["rounds"] = len(rounds)
    return figures


def paint_ratios(ours, hello):
    """Per paint figure, the quartiles of each round's ratio to the hello
    world's in the same round."""
    return {figure: quartiles([top[figure] / bottom[figure] for top, bottom in zip(ours, hello)])
            for figure in PAINTS}


def wait_for_quiet():
    """The 1-minute load average once it is below QUIET_LOAD, or when the
    wait is over."""
    deadline = time.monotonic() + QUIET_WAIT_SECONDS
    while os.getloadavg()[0] >= QUIET_LOAD and time.monotonic() < deadline:
        time.sleep(5)
    load = os.getloadavg()[0]
    print(f"bench: desktop, 1-min load {load:.1f} before the paint rounds", file=sys.stderr)
    return load


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hello", required=True)
    parser.add_argument("--rows", required=True)
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--cycles", type=int, default=50)
    args = parser.parse_args()
    early = min(5, args.cycles)

    desktop = h.Desktop()
    try:
        record = os.path.join(desktop.root, "watcher.jsonl")
        desktop.start_fake("watcher", record)
        subjects = [Quorvex(desktop, record), Hello(desktop, args.hello)]
        rounds = {subject.name: [] for subject in subjects}
        quiet_load = wait_for_quiet()
        for number in range(args.rounds):
            for subject in subjects if number % 2 == 0 else reversed(subjects):
                print(f"bench: desktop, {subject.name}, round {number + 1}", file=sys.stderr)
                rounds[subject.name].append(one_round(subject, number < MEMORY_ROUNDS))
        medians = {name: summary(taken) for name, taken in rounds.items()}
        ratios = paint_ratios(rounds["quorvex"], rounds["hello world"])
        print(f"bench: desktop, quorvex, {args.cycles} close/open cycles", file=sys.stderr)
        cycled = window_cycles(desktop, record, args.cycles, (early, args.cycles))
        print("bench: desktop, quorvex beside a 1 GiB sparse control file", file=sys.stderr)
        sparse_growth, sparse_gone_ms = sparse_control_file(desktop)
        print("bench: desktop, quorvex on Home, idle, beside glances", file=sys.stderr)
        idle_share, glances_share = home_idle(desktop)
    finally:
        desktop.close()

    ours, hello = medians["quorvex"], medians["hello world"]
    with open(args.rows, "a") as rows:
        for row in result_rows(ours, hello, ratios, quiet_load, cycled, (early, args.cycles)):
            rows.write("\t".join(row) + "\n")
        rows.write(f"desktop quorvex Home idle ({HOME_IDLE_POLL_SECONDS} s poll) cpu share\t{idle_share:.2f}\t"
                   "% of one core\n")
        rows.write(f"desktop glances beside Home idle cpu share\t{glances_share:.2f}\t% of one core\n")
        if glances_share:
            rows.write(f"desktop quorvex Home idle cpu share / glances\t{idle_share / glances_share:.2f}\tx\n")
        else:
            rows.write("desktop quorvex Home idle cpu share / glances\t\tx\t"
                       "failed: glances spent no processor time\n")
        rows.write(f"desktop peak memory growth, 1 GiB sparse control file\t{sparse_growth:.1f}\tMB\n")
        rows.write(f"desktop 1 GiB sparse control file gone after\t{sparse_gone_ms:.0f}\tms\n")


# Distinct pages come from the frame numbers of /proc/PID/pagemap.
NEEDS_ROOT = "needs root: /proc/PID/pagemap"


def memory_row(name, value):
    """A memory row; distinct pages that could not be read say why, under
    a name of their own, which no goal takes for the figure."""
    if value is None:
        return f"{name} ({NEEDS_ROOT})", "", "MB", f"failed: {NEEDS_ROOT}"
    return name, f"{value:.1f}", "MB"


def paint_rows(ours, hello, ratios, quiet_load):
    rows = []
    for name, subject in (("quorvex", ours), ("webengine hello world", hello)):
        for figure in PAINTS:
            lower, middle, upper = subject[f"{figure} quartiles"]
            rows.append((f"desktop {name} {figure}", f"{middle:.1f}", "ms",
                         f"note: IQR {lower:.0f}-{upper:.0f} ms, {subject['rounds']} rounds"))
    load = max(ours["paint load"], hello["paint load"])
    for figure in PAINTS:
        lower, middle, upper = ratios[figure]
        spread = (f"{lower:.2f}-{upper:.2f} of the rounds' ratios, 1-min load {quiet_load:.1f} before them, "
                  f"up to {load:.1f} during")
        mark = f"unresolved: IQR {spread}, not a quiet machine" if quiet_load >= QUIET_LOAD else f"spread: {spread}"
        rows.append((f"desktop {figure} / hello world", f"{middle:.2f}", "x", mark))
    return rows


def result_rows(ours, hello, ratios, quiet_load, cycled, cycles):
    rows = []
    for name, subject in (("quorvex", ours), ("webengine hello world", hello)):
        for stage in ("tray only", "window shown"):
            rows += [memory_row(f"desktop {name} {stage} {kind}", subject[f"{stage} {kind}"]) for kind in MEMORY]
    rows += paint_rows(ours, hello, ratios, quiet_load)
    rows.append(("desktop machine at quorvex tray only: load average, 1 min (highest)", f"{ours['load']:.1f}",
                 f"on {os.cpu_count()} cores"))
    rows.append(("desktop machine at quorvex tray only: other processes mapping the web engine (most)",
                 f"{ours['engine processes']:.0f}", ""))
    # Judged on distinct pages where they can be read, else on anonymous memory.
    judged = "distinct pages" if ours["tray only distinct pages"] is not None else "anonymous"
    for stage in ("tray only", "window shown"):
        for kind in MEMORY:
            top, bottom = ours[f"{stage} {kind}"], hello[f"{stage} {kind}"]
            name = f"desktop {stage} {kind} / hello world"
            if top is None or bottom is None:
                rows.append((f"{name} ({NEEDS_ROOT})", "", "x", f"failed: {NEEDS_ROOT}"))
                continue
            note = " (judged: no distinct pages without root)" if kind == "anonymous" == judged else ""
            rows.append((f"{name}{note}", f"{top / bottom:.2f}", "x"))
    early, late = cycles
    for kind in MEMORY:
        for cycle in cycles:
            rows.append(memory_row(f"desktop quorvex {kind} after close/open cycle {cycle}", cycled[cycle][kind]))
        name = f"desktop {kind} growth close/open cycle {early} to {late}"
        if cycled[early][kind] is None or cycled[late][kind] is None:
            rows.append((f"{name} ({NEEDS_ROOT})", "", "MB", f"failed: {NEEDS_ROOT}"))
            continue
        rows.append((name, f"{cycled[late][kind] - cycled[early][kind]:.1f}", "MB"))
    return rows


if __name__ == "__main__":
    main()
