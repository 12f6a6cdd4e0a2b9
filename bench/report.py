#!/usr/bin/env python3
"""Prints one table of benchmark figures with the goal beside each.

Reads Google Benchmark JSON files (--benchmark_format=json) and row files
written by the whole-process measurements (one row a line: name, value, unit,
separated by tabs; or a hyperfine JSON export), and matches every figure against bench/goals.tsv.
Exits 0 whatever was met: the table is the report.
"""

import json
import re
import sys
from pathlib import Path

TIME_UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
RATE_UNITS = {"/s": 1.0, "k/s": 1e3, "M/s": 1e6, "MB/s": 1e6}
AGGREGATES_SHOWN = {"median", "p95"}
# (row name, numerator benchmark, denominator benchmark)
RATIOS = [("line test time / grep time", "BM_LineTest", "BM_GrepCountError")]


def read_goals(path):
    goals = []
    for line in Path(path).read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        pattern, figure, op, bound, unit = line.split("\t")
        goals.append((re.compile(pattern), figure, op, float(bound), unit))
    return goals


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


def gbench_rows(path):
    data = json.loads(Path(path).read_text())
    for run in data.get("benchmarks", []):
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") not in AGGREGATES_SHOWN:
            continue
        if run.get("error_occurred"):
            yield run["name"], None, "", run.get("error_message", "error")
            continue
        yield run["name"], run, None, None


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


def ratio_rows(runs):
    """Derived figures: one benchmark's time over another's, from the same run."""
    def find(base):
        return next((run for name, run in runs.items() if name == base or name.startswith(base + "/")), None)

    for name, numerator, denominator in RATIOS:
        top_run, bottom_run = find(numerator), find(denominator)
        if top_run and bottom_run:
            top = figure_of(top_run, "real_time")
            bottom = figure_of(bottom_run, "real_time")
            yield f"{name}\t{top / bottom if bottom else ''}\tx"


def hyperfine_rows(path):
    """One row per command of a hyperfine export: its median, named by the
    command with the program's folder left out."""
    for result in json.loads(Path(path).read_text())["results"]:
        words = result["command"].split()
        name = " ".join([Path(words[0]).name] + words[1:])
        yield f"{name}\t{result['median'] * 1000}\tms"


def table(goals, gbench_files, row_files):
    lines = []
    runs = {}
    for path in gbench_files:
        for name, run, _, error in gbench_rows(path):
            if run is not None:
                runs[name] = run
            if run is None:
                lines.append((name, "-", "-", error))
                continue
            matched = [g for g in goals if g[0].fullmatch(name)]
            if not matched:
                figure, unit = default_figure(run)
                lines.append((name, describe(in_unit(figure_of(run, figure), unit), unit), "-", ""))
                continue
            for _, figure, op, bound, unit in matched:
                value = figure_of(run, figure)
                value = None if value is None else in_unit(value, unit)
                lines.append((name, describe(value, unit), f"{op} {bound:g} {unit}", judge(value, op, bound)))
    row_lines = list(ratio_rows(runs))
    for path in row_files:
        row_lines += hyperfine_rows(path) if path.endswith(".json") else Path(path).read_text().splitlines()
    for line in row_lines:
        if line.strip():
            lines.append(row_line(goals, line))
    return lines


def row_line(goals, line):
    name, value, unit = line.split("\t")
    number = None if value in ("", "-") else float(value)
    goal = next((g for g in goals if g[1] == "value" and g[0].fullmatch(name)), None)
    if goal is None:
        return name, describe(number, unit), "-", ""
    return name, describe(number, unit), f"{goal[2]} {goal[3]:g} {goal[4]}", judge(number, goal[2], goal[3])


def main(argv):
    if len(argv) < 2:
        print("usage: report.py GOALS [gbench.json ...] [--rows rows.tsv ...]", file=sys.stderr)
        return 2
    goals = read_goals(argv[1])
    gbench_files, row_files, target = [], [], None
    for arg in argv[2:]:
        if arg == "--rows":
            target = row_files
            continue
        (target if target is not None else gbench_files).append(arg)
    lines = [("benchmark", "measured", "goal", "")] + table(goals, gbench_files, row_files)
    widths = [max(len(line[i]) for line in lines) for i in range(3)]
    for line in lines:
        print(f"{line[0]:<{widths[0]}}  {line[1]:>{widths[1]}}  {line[2]:<{widths[2]}}  {line[3]}".rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
