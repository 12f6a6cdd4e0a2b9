#!/usr/bin/python3
"""bench/report.py against the bench's own goals (bench/goals.tsv): crafted
rows and benchmark files, each with the verdict the table gives it, and the
writers' rows for figures they could not take. The test programs run as
processes: the command-line tests' GoogleTest program from QUORVEX_BINARY_DIR
and report.py itself where it refuses its input."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))
import desktop  # noqa: E402
import process  # noqa: E402
import report  # noqa: E402

GOALS = ROOT / "bench" / "goals.tsv"
LONGEST_TASK = "web [Qt WebEngine] longest task entering Issues until every row is drawn, "
ROUTER = "BM_DispatchListIssues/1000/iterations:40"


class Report(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.work = Path(scratch.name)

    def file(self, name, text):
        path = self.work / name
        path.write_text(text)
        return str(path)

    def verdicts(self, parts, rows=(), gbench=()):
        """{name: verdict} of the table, with only `parts` run."""
        parts_file = self.file("parts.tsv", "".join(f"{part}\tran\n" for part in parts))
        rows_file = self.file("rows.tsv", "".join(row + "\n" for row in rows))
        gbench_files = []
        for number, runs in enumerate(gbench):
            gbench_files.append(self.file(f"bench{number}.json", json.dumps({"benchmarks": runs})))
        lines = report.table(report.read_goals(GOALS), gbench_files, [rows_file], report.read_parts(parts_file))
        return {name: verdict for name, _, goal, verdict in lines if goal != "-"}

    def refusal(self, rows):
        """What report.py says when it refuses the rows (it must)."""
        rows_file = self.file("rows.tsv", "".join(row + "\n" for row in rows))
        ran = subprocess.run([sys.executable, str(ROOT / "bench" / "report.py"), str(GOALS), "--rows", rows_file],
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(ran.returncode, 2, ran.stdout)
        return ran.stderr

    def test_a_router_figure_is_judged_only_outside_its_quartiles_and_never_when_negative(self):
        cheaper = "unresolved (the routed calls measured cheaper than the direct ones)"
        cases = [
            # (router_overhead, q1, q3 in microseconds (None: not written), verdict)
            (-340, -355, -325, cheaper),
            (-458, None, None, cheaper),
            (20, None, None, "unresolved (no spread)"),
            (30, 10, 70, "unresolved (bound inside the IQR 10 to 70 us)"),
            (48, 45, 50, "unresolved (bound inside the IQR 45 to 50 us)"),
            (20, 8, 47, "met"),
            (60, 55, 65, "MISSED"),
        ]
        for overhead, low, high, expected in cases:
            with self.subTest(overhead=overhead, low=low, high=high):
                run = {"name": ROUTER, "run_type": "iteration", "time_unit": "ms", "real_time": 120,
                       "cpu_time": 120, "router_overhead": overhead * 1e-6}
                if low is not None:
                    run |= {"router_overhead_q1": low * 1e-6, "router_overhead_q3": high * 1e-6}
                self.assertEqual(self.verdicts(["micro"], gbench=[[run]])[ROUTER], expected)

    def test_a_time_or_a_ratio_below_zero_is_no_figure_and_a_negative_growth_is_judged(self):
        negative = "no figure (negative: no time, rate or ratio is measured below zero)"
        cases = [
            ("web", "web [Qt WebEngine] entering Issues, 100,000 issues in 500 groups\t-5\tms", negative),
            ("web", "web [Qt WebEngine] reply / plain paragraphs 75 KB\t-0.4\tx", negative),
            ("desktop", "desktop anonymous growth close/open cycle 5 to 50\t-3\tMB", "met"),
        ]
        for part, row, expected in cases:
            with self.subTest(row=row):
                self.assertEqual(self.verdicts([part], rows=[row])[row.split("\t")[0]], expected)

    def test_a_counter_with_quartiles_that_is_no_paired_difference_is_judged_as_written(self):
        name = "BM_ScanWorstFileLogs/iterations:1/repeats:25_median"
        run = {"name": name, "run_type": "aggregate", "aggregate_name": "median", "time_unit": "ms",
               "real_time": 7, "cpu_time": 7, "peak_rss_mib": 17.6}
        verdicts = self.verdicts(["micro"], gbench=[[run]])
        self.assertEqual(verdicts[name], "met")
        self.assertEqual(verdicts["BM_ScanWorstFileLogs/.*_p95"], "no figure (not written)")

    def test_each_row_a_goal_names_is_expected_in_every_engine_it_names(self):
        written = [LONGEST_TASK + "1,500 issues in 300 groups\t120\tms",
                   # Another engine's rows stand for none of the program engine's.
                   "web [Debian Chromium] longest task entering Issues until every row is drawn, "
                   "10,000 issues in 500 groups\t90\tms"]
        verdicts = self.verdicts(["web"], rows=written)
        self.assertEqual(verdicts[LONGEST_TASK + "1,500 issues in 300 groups"], "met")
        self.assertEqual(verdicts[LONGEST_TASK + "10,000 issues in 500 groups"], "no figure (not written)")
        self.assertEqual(verdicts[LONGEST_TASK + "100,000 issues in 500 groups"], "no figure (not written)")
        lines = report.table(report.read_goals(GOALS), [], [self.file("web.tsv", written[0] + "\n")],
                             report.read_parts(self.file("parts.tsv", "web\tran\n")))
        self.assertRegex(report.tally(lines), r"[1-9][0-9]* MISSED \([1-9][0-9]* of them without a figure\)")

    def test_every_case_of_a_goal_over_several_cases_is_expected(self):
        cases = [
            ("interrupt", "watch Ctrl-C in the pause: ends after\t0.2\ts",
             "watch Ctrl-C 1 s into a scan, target never answers: ends after"),
            ("idle", "watch --interval 15 cpu per scan, https / http\t1.4\tx",
             "watch --interval 2 cpu per scan, https / http"),
            ("web", "web [Qt WebEngine] reply / plain paragraphs 75 KB\t1.2\tx",
             "web [Qt WebEngine] reply / plain paragraphs 1.5 MB"),
            ("desktop", "desktop tray only distinct pages / hello world\t1.1\tx",
             "desktop window shown (distinct pages / hello world|anonymous / hello world "
             "(judged: no distinct pages without root))"),
        ]
        for part, row, missing in cases:
            with self.subTest(part=part):
                verdicts = self.verdicts([part], rows=[row])
                self.assertEqual(verdicts[row.split("\t")[0]], "met")
                self.assertEqual(verdicts[missing], "no figure (not written)")

    def test_a_test_run_meets_its_goal_only_when_every_selected_test_ran_and_passed(self):
        name = "kill -9 rounds (200)"
        cases = [
            ("1\ttests\ttests: 1 selected, 1 passed, 0 skipped, 0 failed, exit status 0", "met"),
            ("0\ttests\ttests: 0 selected, 0 passed, 0 skipped, 0 failed, exit status 0", "no figure (no test ran)"),
            ("0\ttests\ttests: 1 selected, 0 passed, 1 skipped, 0 failed, exit status 0", "MISSED (1 skipped)"),
            ("1\ttests\ttests: 3 selected, 1 passed, 1 skipped, 1 failed, exit status 1",
             "MISSED (1 failed, 1 skipped, exit status 1)"),
            ("1\ttests\ttests: 1 selected, 1 passed, 0 skipped, 0 failed, exit status 1", "MISSED (exit status 1)"),
            ("\ttests\tfailed: no test report written, exit status -11",
             "no figure (failed: no test report written, exit status -11)"),
        ]
        for row, expected in cases:
            with self.subTest(row=row):
                self.assertEqual(self.verdicts(["kill"], rows=[f"{name}\t{row}"])[name], expected)

    def test_the_fault_test_program_selecting_no_test_reads_no_test_ran(self):
        binary_dir = os.environ.get("QUORVEX_BINARY_DIR")
        if not binary_dir:
            self.skipTest("QUORVEX_BINARY_DIR names no build")
        rows = self.work / "kill.tsv"
        subprocess.run([sys.executable, str(ROOT / "bench" / "process.py"), "test-run", "--name",
                        "kill -9 rounds (200)", "--rows", str(rows), f"{binary_dir}/bin/fault_process_test",
                        "--gtest_filter=*NoTestOfThisName*"], check=True, capture_output=True, timeout=120)
        verdicts = self.verdicts(["kill"], rows=rows.read_text().splitlines())
        self.assertEqual(verdicts["kill -9 rounds (200)"], "no figure (no test ran)")

    def test_skipped_failed_and_disabled_tests_are_told_apart_in_the_xml_report(self):
        xml = self.file("tests.xml", """<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="4" failures="1" disabled="1" errors="0" name="AllTests">
  <testsuite name="A" tests="4" failures="1" disabled="1" skipped="1" errors="0">
    <testcase name="Skips" status="run" result="skipped" classname="A"><skipped message="no way"/></testcase>
    <testcase name="Passes" status="run" result="completed" classname="A" />
    <testcase name="Fails" status="run" result="completed" classname="A"><failure message="1 != 2"/></testcase>
    <testcase name="DISABLED_Off" status="notrun" result="suppressed" classname="A" />
  </testsuite>
</testsuites>
""")
        self.assertEqual(process.test_counts(xml), (3, 1, 1, 1))

    def test_a_time_in_another_unit_is_converted(self):
        name = "desktop 1 GiB sparse control file gone after"
        for row, expected in [("6\ts", "MISSED"), ("4\ts", "met"), ("4500000\tus", "met")]:
            with self.subTest(row=row):
                self.assertEqual(self.verdicts(["desktop"], rows=[f"{name}\t{row}"])[name], expected)

    def test_rows_the_report_cannot_judge_stop_it_with_the_row_named(self):
        cases = [
            (["watch --interval 15 peak RSS\t12\tMiB"], "'watch --interval 15 peak RSS' is in 'MiB'"),
            (["kill -9 rounds (200)\t1\ttests"], "'kill -9 rounds (200)' is a test run without its counts"),
            (["kill -9 rounds (200)\t0\t"], "'kill -9 rounds (200)' is in 'no unit'"),
            (["kill -9 rounds (200)\t1\ttests\ttests: 1 selected, 1 passed, 0 skipped, 0 failed, exit status 0",
              "kill -9 rounds (20)\t1\ttests\ttests: 1 selected, 1 passed, 0 skipped, 0 failed, exit status 0"],
             "matches both 'kill -9 rounds (200)' and 'kill -9 rounds (20)'"),
            (["desktop 1 GiB sparse control file gone after\t4\ts\tguess: fine"], "guess: fine"),
        ]
        for rows, named in cases:
            with self.subTest(rows=rows):
                self.assertIn(named, self.refusal(rows))

    def test_a_writer_without_a_figure_writes_the_row_failed(self):
        name, why = "watch --interval 2 cpu per scan, https / http", "a watch without processor time per scan"
        rows = []
        process.row(rows, name, None, "x", why)
        self.assertEqual(rows, [f"{name}\t\tx\tfailed: {why}"])
        self.assertEqual(self.verdicts(["idle"], rows=rows)[name], f"no figure (failed: {why})")

    def test_a_derived_ratio_over_nothing_is_written_failed(self):
        runs = [{"name": name, "run_type": "iteration", "time_unit": "ns", "real_time": time, "cpu_time": time}
                for name, time in (("BM_LineTest/real_time", 40.0), ("BM_GrepCountError/real_time", 0.0))]
        self.assertEqual(self.verdicts(["micro"], gbench=[runs])["line test time / grep time"],
                         "no figure (failed: BM_GrepCountError took no time)")


def desktop_figures(distinct):
    """The medians desktop.py gathers, with distinct pages read or not."""
    subject = {"paint load": 0.5, "load": 0.5, "engine processes": 0, "rounds": 11}
    for stage in ("tray only", "window shown"):
        subject |= {f"{stage} PSS": 90.0, f"{stage} anonymous": 40.0, f"{stage} distinct pages": distinct}
    for figure in desktop.PAINTS:
        subject[f"{figure} quartiles"] = (100.0, 110.0, 120.0)
    return subject


class DesktopRows(unittest.TestCase):
    def rows(self, distinct):
        ours, hello = desktop_figures(distinct), desktop_figures(distinct)
        ratios = {figure: (1.0, 1.1, 1.2) for figure in desktop.PAINTS}
        cycled = {cycle: {"PSS": 90.0, "anonymous": 40.0 + cycle / 10, "distinct pages": distinct} for cycle in (5, 50)}
        return ["\t".join(row) for row in desktop.result_rows(ours, hello, ratios, 0.5, cycled, (5, 50))]

    def verdicts(self, rows):
        with tempfile.TemporaryDirectory() as scratch:
            rows_file = Path(scratch) / "desktop.tsv"
            rows_file.write_text("\n".join(rows) + "\n")
            lines = report.table(report.read_goals(GOALS), [], [str(rows_file)], {"desktop": None})
        return {name: verdict for name, _, _, verdict in lines}

    def test_memory_that_could_not_be_read_is_written_failed_and_the_ratio_judged_on_anonymous_memory(self):
        rows = self.rows(distinct=None)
        for row in rows:
            with self.subTest(row=row):
                fields = row.split("\t")
                if fields[1] == "":
                    self.assertEqual(fields[3:], ["failed: needs root: /proc/PID/pagemap"])
        verdicts = self.verdicts(rows)
        self.assertEqual(verdicts["desktop tray only distinct pages / hello world (needs root: /proc/PID/pagemap)"],
                         "failed (needs root: /proc/PID/pagemap)")
        self.assertEqual(verdicts["desktop distinct pages growth close/open cycle 5 to 50 "
                                  "(needs root: /proc/PID/pagemap)"], "failed (needs root: /proc/PID/pagemap)")
        for stage in ("tray only", "window shown"):
            judged = f"desktop {stage} anonymous / hello world (judged: no distinct pages without root)"
            self.assertEqual(verdicts[judged], "met")

    def test_with_distinct_pages_read_every_row_has_its_figure(self):
        rows = self.rows(distinct=60.0)
        self.assertEqual([row for row in rows if row.split("\t")[1] == ""], [])
        verdicts = self.verdicts(rows)
        self.assertEqual(verdicts["desktop window shown distinct pages / hello world"], "met")
        self.assertEqual(verdicts["desktop anonymous growth close/open cycle 5 to 50"], "met")


if __name__ == "__main__":
    unittest.main()
