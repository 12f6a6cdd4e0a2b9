#!/usr/bin/env python3
"""Prints one table of benchmark figures with the goal beside each.

  report.py GOALS [--parts PARTS] [gbench.json ...] [--rows rows.tsv ...]

Reads Google Benchmark JSON files (--benchmark_format=json) and row files
written by the whole-process measurements (or a hyperfine JSON export), and
matches every figure against GOALS (bench/goals.tsv), whose goals are grouped
by the part of scripts/bench that measures them.

A row is one line of tab-separated fields:

  NAME <tab> VALUE <tab> UNIT [<tab> MARK]

VALUE is a number, or empty (or "-") when there is none. MARK, when present,
is "KIND: DETAIL", with KIND one of:

  failed       there is no figure; DETAIL says why ("paint_time.mjs timed out").
               Its goal reads "no figure (failed: DETAIL)" and counts MISSED.
  unresolved   the figure cannot be told from its noise; DETAIL gives the
               spread ("IQR 80 us"). Its goal reads "unresolved (DETAIL)",
               neither met nor missed.
  no observer  the measurement's own control was not seen, so the figure
               may not show what it names; DETAIL says which control. Its
               goal reads "no observer (DETAIL)", neither met nor missed.
  note         information printed beside the figure ("IQR 204-227 ms, 11
               rounds"); the figure is judged as usual.
  spread       DETAIL starts with the interquartile range of the figure's
               rounds, "LOW-HIGH" in the figure's unit ("1.12-1.55 of the
               rounds' ratios"), printed beside it. A goal whose bound lies
               inside that range reads "unresolved (...)": the rounds fall
               on both sides of it. Otherwise it is judged as usual.
  tests        the row is a run of GoogleTest cases and VALUE the number that
               ran and passed; DETAIL is "S selected, P passed, K skipped,
               F failed, exit status N" (bench/process.py test-run writes
               it). Unless every selected test ran and passed and the
               program ended with 0, its goal reads "no figure (no test
               ran)" or "MISSED (...)" with what went otherwise.

A benchmark counter NAME with counters NAME_q1 and NAME_q3 beside it, the
quartiles of its rounds, is judged the same way: "unresolved" when the
goal's bound lies between them, which are printed beside the figure. A
counter that is the difference of paired measurements (PAIRED_DIFFERENCES)
is unresolved without those quartiles, and when it is negative: the pairing
then measured a bias, not a cost.

A row's unit is its goal's; a time in another time unit is converted, any
other difference stops the report with the row named, as a mark it does not
know does. A goal matched by a second row stops it too: goals.tsv names each
row it expects.

PARTS lists the parts that ran, one a line: the part's name, then a tab and
"ran" or "failed: DETAIL". Every goal of a part that ran appears, measured,
"no figure (not written)" when no row of its name came, or "no figure
(failed: ...)" when the part failed; the goals of the other parts are
listed once each as not run. Without --parts every part counts as run.
Exits 0 whatever was met: the table is the report; 2 when it is refused.
"""

import json
import re
import sys
from pathlib import Path

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
RATE_UNITS = {"/s": 1.0, "k/s": 1e3, "M/s": 1e6, "MB/s": 1e6}
# A time, a rate or a ratio below zero is a fault of its measurement (clocks
# read in the wrong order, a subtraction of unrelated figures), never a fast
# result; a memory growth may well be negative.
NEVER_NEGATIVE_UNITS = {*TIME_UNITS, *RATE_UNITS, "x"}
AGGREGATES_SHOWN = {"median", "p95"}
# (row name, numerator benchmark, denominator benchmark)
RATIOS = [("line test time / grep time", "BM_LineTest", "BM_GrepCountError")]
MARK_KINDS = ("failed", "unresolved", "no observer", "note", "spread", "tests")
SPREAD = re.compile(r"(-?[0-9.]+)-(-?[0-9.]+)\b")
TEST_COUNTS = re.compile(r"(\d+) selected, (\d+) passed, (\d+) skipped, (\d+) failed, exit status (-?\d+)$")
QUARTILE_SUFFIXES = ("_q1", "_q3")
# Counters that are a difference of two paired measurements, with what a
# negative one says: the pairing measured a bias, never a saving.
PAIRED_DIFFERENCES = {"router_overhead": "the routed calls measured cheaper than the direct ones"}
# "{a|b|c}" in a goal's name, or "{a}": one goal for each of the rows it
# expects. Braces around digits alone stay a regular expression's count.
ALTERNATIVES = re.compile(r"\{(?![0-9]*,?[0-9]*\})([^{}]*)\}")


class Goal:
    def __init__(self, part, pattern, figure, op, bound, unit):
        self.part, self.pattern, self.figure, self.op, self.unit = part, pattern, figure, op, unit
        self.regex = re.compile(pattern)
        self.bound = float(bound)
        self.row = None

    def text(self):
        return f"{self.op} {self.bound:g} {self.unit}".rstrip()

    def claim(self, name):
        """Takes `name` as this goal's row; a second row means goals.tsv
        lets one goal stand for several, which would hide a missing one."""
        if self.row is not None and self.row != name:
            raise ValueError(f"the goal {self.pattern!r} matches both {self.row!r} and {name!r}: "
                             "goals.tsv names each row it expects")
        self.row = name


def expand(pattern):
    """The names a goal's pattern stands for, one a combination of its
    alternatives."""
    found = ALTERNATIVES.search(pattern)
    if found is None:
        return [pattern]
    head, tail = pattern[:found.start()], pattern[found.end():]
    return [name for choice in found.group(1).split("|") for name in expand(head + choice + tail)]


def read_goals(path):
    goals, part = [], None
    for line in Path(path).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            part = line[1:-1]
            continue
        pattern, *fields = line.split("\t")
        goals += [Goal(part, name, *fields) for name in expand(pattern)]
    return goals


def read_parts(path):
    """{part: None when it ran, else why it failed}."""
    parts = {}
    for line in Path(path).read_text().splitlines():
        if line.strip():
            name, status = line.split("\t", 1)
            parts[name] = None if status == "ran" else status.removeprefix("failed: ")
    return parts


def seconds(value, unit):
    return value * TIME_UNITS[unit]


def figure_of(run, figure):
    """The figure of one benchmark run in SI units (seconds, per second)."""
    unit = run.get("time_unit", "ns")
    if figure in ("real_time", "cpu_time"):
        return seconds(run[figure], unit)
    if figure.startswith("counter:"):
        return run.get(figure[len("counter:"):])
    return run.get(figure)


def in_unit(value, unit):
    if unit in TIME_UNITS:
        return value / TIME_UNITS[unit]
    if unit in RATE_UNITS:
        return value / RATE_UNITS[unit]
    return value


def default_figure(run):
    for rate, unit in (("bytes_per_second", "MB/s"), ("items_per_second", "k/s")):
        if rate in run:
            return rate, unit
    nanoseconds = figure_of(run, "real_time") / TIME_UNITS["ns"]
    unit = "ms" if nanoseconds >= 1e6 else "us" if nanoseconds >= 1e4 else "ns"
    return "real_time", unit


def gbench_runs(path):
    try:
        data = json.loads(Path(path).read_text())
    except (OSError, ValueError):
        # A benchmark that crashed leaves its file cut short; its part says so.
        print(f"report: {path} is missing or not whole", file=sys.stderr)
        return
    for run in data.get("benchmarks", []):
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") not in AGGREGATES_SHOWN:
            continue
        yield run["name"], run


def describe(value, unit):
    """`value` is already in `unit`."""
    if value is None:
        return "-"
    text = f"{value:.3g}" if abs(value) < 1000 else f"{value:,.0f}"
    return f"{text} {unit}".rstrip()


def judge(value, op, bound):
    if value is None:
        return "no figure"
    met = value <= bound if op == "<=" else value >= bound if op == ">=" else value < bound
    return "met" if met else "MISSED"


def verdict(value, goal, mark):
    """The verdict of a figure (None: none) with its mark (kind, detail)."""
    kind, detail = mark or (None, None)
    if kind == "failed" or (value is None and kind is None):
        return f"no figure (failed: {detail or 'no value written'})"
    if kind in ("unresolved", "no observer"):
        return f"{kind} ({detail})"
    if kind == "tests":
        return test_run_verdict(value, goal, detail)
    if value is not None and value < 0 and goal.unit in NEVER_NEGATIVE_UNITS:
        return "no figure (negative: no time, rate or ratio is measured below zero)"
    return judge(value, goal.op, goal.bound)


def test_run_verdict(passed_value, goal, detail):
    """A test run meets its goal only when every test it selected ran and
    passed: a filter that selects nothing, or a test that skips itself, ends
    with status 0 all the same."""
    selected, passed, skipped, failed, status = (int(x) for x in TEST_COUNTS.match(detail).groups())
    if selected == 0:
        return "no figure (no test ran)"
    went_otherwise = [f"{count} {what}" for count, what in
                      ((failed, "failed"), (skipped, "skipped"), (selected - passed - skipped - failed, "not run"))
                      if count > 0]
    if status != 0:
        went_otherwise.append(f"exit status {status}")
    if went_otherwise:
        return f"MISSED ({', '.join(went_otherwise)})"
    return judge(passed_value, goal.op, goal.bound)


def parse_mark(text):
    kind, _, detail = text.partition(": ")
    if kind not in MARK_KINDS or not detail:
        raise ValueError(f"a row's mark is not one of {', '.join(MARK_KINDS)} with its detail: {text!r}")
    if kind == "spread" and not SPREAD.match(detail):
        raise ValueError(f"a spread mark does not start with LOW-HIGH: {text!r}")
    if kind == "tests" and not TEST_COUNTS.match(detail):
        raise ValueError(f"a tests mark is not \"S selected, P passed, K skipped, F failed, exit status N\": {text!r}")
    return kind, detail


def spread_mark(goal, mark, scale=1.0):
    """A spread that holds the goal's bound makes the figure unresolved;
    any other spread is a note. `scale` takes the spread into the goal's unit."""
    low, high = (float(x) * scale for x in SPREAD.match(mark[1]).groups())
    if low <= goal.bound <= high:
        return "unresolved", f"bound inside the IQR {low:g}-{high:g}"
    return "note", mark[1]


def row_scale(name, unit, goal):
    """The factor that takes a row's figure into its goal's unit: only times
    convert, any other unit that is not the goal's refuses the row."""
    if unit == goal.unit:
        return 1.0
    if unit in TIME_UNITS and goal.unit in TIME_UNITS:
        return TIME_UNITS[unit] / TIME_UNITS[goal.unit]
    raise ValueError(f"the row {name!r} is in {unit or 'no unit'!r}, its goal {goal.pattern!r} "
                     f"in {goal.unit or 'no unit'!r}")


def paired_mark(counter, value, quartiles):
    """The mark of a counter that is a paired difference, or None."""
    if counter not in PAIRED_DIFFERENCES:
        return None
    if value < 0:
        return "unresolved", PAIRED_DIFFERENCES[counter]
    if quartiles is None:
        return "unresolved", "no spread"
    return None


def ratio_rows(runs):
    """Derived figures: one benchmark's time over another's, from the same run."""
    def find(base):
        return next((run for name, run in runs.items() if name == base or name.startswith(base + "/")), None)

    for name, numerator, denominator in RATIOS:
        top_run, bottom_run = find(numerator), find(denominator)
        if top_run and bottom_run:
            top = figure_of(top_run, "real_time")
            bottom = figure_of(bottom_run, "real_time")
            yield f"{name}\t{top / bottom}\tx" if bottom else f"{name}\t\tx\tfailed: {denominator} took no time"


def hyperfine_rows(path):
    """One row per command of a hyperfine export: its median, named by the
    command with the program's folder left out."""
    for result in json.loads(Path(path).read_text())["results"]:
        words = result["command"].split()
        name = " ".join([Path(words[0]).name] + words[1:])
        yield f"{name}\t{result['median'] * 1000}\tms"


def counter_quartiles(run, counter, unit):
    """The quartiles written beside a counter, in `unit`, or None."""
    values = [run.get(counter + suffix) for suffix in QUARTILE_SUFFIXES]
    return None if None in values else tuple(in_unit(v, unit) for v in values)


def gbench_line(name, run, goal):
    if run.get("error_occurred"):
        return name, "-", goal.text(), verdict(None, goal, ("failed", run.get("error_message", "error")))
    value = figure_of(run, goal.figure)
    value = None if value is None else in_unit(value, goal.unit)
    shown, mark = describe(value, goal.unit), None
    if goal.figure.startswith("counter:") and value is not None:
        counter = goal.figure.removeprefix("counter:")
        quartiles = counter_quartiles(run, counter, goal.unit)
        if quartiles is not None:
            low, high = quartiles
            shown += f" (IQR {describe(low, '')} to {describe(high, goal.unit)})"
            if low <= goal.bound <= high:
                mark = ("unresolved", f"bound inside the IQR {low:.3g} to {high:.3g} {goal.unit}".rstrip())
        mark = paired_mark(counter, value, quartiles) or mark
    return name, shown, goal.text(), verdict(value, goal, mark)


def gbench_lines(goals, name, run):
    matched = [g for g in goals if g.figure != "value" and g.regex.fullmatch(name)]
    if not matched:
        if run.get("error_occurred"):
            return [(name, "-", "-", run.get("error_message", "error"))]
        figure, unit = default_figure(run)
        return [(name, describe(in_unit(figure_of(run, figure), unit), unit), "-", "")]
    for goal in matched:
        goal.claim(name)
    return [gbench_line(name, run, goal) for goal in matched]


def row_line(goals, line):
    name, value, unit, *rest = line.split("\t")
    mark = parse_mark(rest[0]) if rest and rest[0] else None
    number = None if value in ("", "-") else float(value)
    shown = describe(number, unit)
    if mark and mark[0] in ("note", "spread", "tests"):
        shown += f" ({'IQR ' if mark[0] == 'spread' else ''}{mark[1]})"
    matched = [g for g in goals if g.figure == "value" and g.regex.fullmatch(name)]
    if not matched:
        return [(name, shown, "-", f"{mark[0]} ({mark[1]})" if mark and mark[0] not in ("note", "spread") else "")]
    return [goal_row_line(goal, name, number, unit, shown, mark) for goal in matched]


def goal_row_line(goal, name, number, unit, shown, mark):
    goal.claim(name)
    scale = row_scale(name, unit, goal)
    if goal.unit == "tests" and (mark is None or mark[0] not in ("tests", "failed")):
        raise ValueError(f"the row {name!r} is a test run without its counts (a tests mark)")
    if number is not None and scale != 1.0:
        number *= scale
        shown = f"{describe(number, goal.unit)} (written {shown})"
    if mark and mark[0] == "spread":
        mark = spread_mark(goal, mark, scale)
    return name, shown, goal.text(), verdict(number, goal, mark)


def shown_name(pattern):
    """A goal's pattern as the row name it expects, its escapes taken out."""
    return re.sub(r"\\([^\w\s])", r"\1", pattern)


def missing_lines(goals, parts):
    """Every goal without a figure: not written by a part that ran, or of a
    part that did not run."""
    lines = []
    for goal in goals:
        if goal.row is not None:
            continue
        if parts is not None and goal.part not in parts:
            lines.append((shown_name(goal.pattern), "-", goal.text(), f"not run (part {goal.part})"))
            continue
        failure = parts.get(goal.part) if parts else None
        verdict_text = f"no figure (failed: {failure})" if failure else "no figure (not written)"
        lines.append((shown_name(goal.pattern), "-", goal.text(), verdict_text))
    return lines


def table(goals, gbench_files, row_files, parts):
    lines = []
    runs = {}
    for path in gbench_files:
        for name, run in gbench_runs(path):
            if not run.get("error_occurred"):
                runs[name] = run
            lines += gbench_lines(goals, name, run)
    row_lines = list(ratio_rows(runs))
    for path in row_files:
        row_lines += hyperfine_rows(path) if path.endswith(".json") else Path(path).read_text().splitlines()
    for line in row_lines:
        if line.strip():
            lines += row_line(goals, line)
    return lines + missing_lines(goals, parts)


def tally(lines):
    """The count line under the table: every judged goal by its verdict."""
    verdicts = [line[3] for line in lines if line[2] != "-"]
    missed = sum(v.startswith("MISSED") or v.startswith("no figure") for v in verdicts)
    counts = [f"{sum(v == 'met' for v in verdicts)} met",
              f"{missed} MISSED ({sum(v.startswith('no figure') for v in verdicts)} of them without a figure)",
              f"{sum(v.startswith('unresolved') for v in verdicts)} unresolved",
              f"{sum(v.startswith('no observer') for v in verdicts)} no observer",
              f"{sum(v.startswith('not run') for v in verdicts)} not run"]
    return "goals: " + ", ".join(counts)


def main(argv):
    if len(argv) < 2:
        print("usage: report.py GOALS [--parts PARTS] [gbench.json ...] [--rows rows.tsv ...]", file=sys.stderr)
        return 2
    goals = read_goals(argv[1])
    gbench_files, row_files, target, parts = [], [], None, None
    arguments = iter(argv[2:])
    for arg in arguments:
        if arg == "--parts":
            parts = read_parts(next(arguments))
        elif arg == "--rows":
            target = row_files
        else:
            (target if target is not None else gbench_files).append(arg)
    try:
        body = table(goals, gbench_files, row_files, parts)
    except ValueError as refused:
        print(f"report: {refused}", file=sys.stderr)
        return 2
    lines = [("benchmark", "measured", "goal", "")] + body
    widths = [max(len(line[i]) for line in lines) for i in range(3)]
    for line in lines:
        print(f"{line[0]:<{widths[0]}}  {line[1]:>{widths[1]}}  {line[2]:<{widths[2]}}  {line[3]}".rstrip())
    print(tally(body))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
