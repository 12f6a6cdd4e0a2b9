/*
 * Drives the threshold rules, the notification gate, the health score and the status sentence with
 * hand-made readings and compares the results with fixed tables. Small builders start from one
 * quiet reading and change only what a case needs, so an unexpected result points to one rule.
 * Sequences of timed scans go through a shared alert state, which carries sustain timers and
 * latches from scan to scan, so the order of scans within a case matters. Times are plain offsets
 * handed to the evaluator, which lets minutes of breach run without waiting.
 */
#include "collectors/perf/status_line.hpp"
#include "playbooks/catalog.hpp"
#include "playbooks/localize.hpp"
#include "rules/notify.hpp"
#include "rules/score.hpp"
#include "rules/thresholds.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using quorvex_lib::models::Category;
using quorvex_lib::models::HealthMetrics;
using quorvex_lib::models::Issue;
using quorvex_lib::models::LatencyResult;
using quorvex_lib::models::Severity;
using quorvex_lib::playbooks::PlaybookCatalog;
using quorvex_lib::rules::AlertState;
using quorvex_lib::rules::evaluate_thresholds;
using quorvex_lib::rules::health_score;
using quorvex_lib::rules::NotificationGate;
using quorvex_lib::rules::NotifyPreferences;
using quorvex_lib::rules::ThresholdIssue;

// The catalogue is parsed on the first call and then shared by reference until the process ends,
// which is why it can serve as a default argument in run.
const PlaybookCatalog& builtin() {
  static const PlaybookCatalog catalog =
      *quorvex_lib::playbooks::parse_catalog(quorvex_lib::playbooks::detail::builtin_catalog_text);
  return catalog;
}

// Quiet readings: nothing breaches, Wi-Fi is not available.
HealthMetrics quiet() {
  HealthMetrics metrics;
  metrics.cpu_percent = 10;
  metrics.memory_percent = 10;
  metrics.disk_free_percent = 50;
  // With a total of 100, gigabytes and percent are the same number, so a change to one free-space
  // field has to be matched in the other.
  metrics.disk_total_gb = 100;
  metrics.disk_free_gb = 50;
  return metrics;
}

// Passing nullopt models a connected adapter whose signal strength could not be read, which the
// rules treat differently from having no Wi-Fi.
HealthMetrics with_wifi(std::optional<float> quality) {
  HealthMetrics metrics = quiet();
  metrics.wifi_connected = true;
  metrics.wifi_available = true;
  metrics.wifi_signal_percent = quality;
  return metrics;
}

// One scan of a rule sequence: the reading and when it was taken.
struct Scan {
  // Handed to the evaluator as the current time. Literals such as 300s + 500ms convert to
  // nanoseconds without loss.
  std::chrono::nanoseconds at;
  HealthMetrics metrics;
  // False means that no disk was listed, so the disk fields of the reading must not be judged.
  bool disk_known = true;
};

// Runs the scans against one alert state and gives, per scan, the
// fingerprints raised (joined by spaces).
std::vector<std::string> run(const std::vector<Scan>& scans, AlertState& state,
                             const PlaybookCatalog& catalog = builtin()) {
  std::vector<std::string> raised;
  // Scans are evaluated strictly in order, and the caller's state keeps the timers and latches
  // afterwards. A test can therefore call run again to continue the same history.
  for (const Scan& scan : scans) {
    std::string line;
    for (const ThresholdIssue& issue : evaluate_thresholds(state, {scan.metrics, scan.disk_known}, scan.at, catalog)) {
      // The space goes in only before a second or later issue, so a scan with one issue compares
      // equal to the bare fingerprint.
      if (!line.empty()) line += ' ';
      line += issue.fingerprint;
    }
    // Quiet scans add an empty string, so the result has exactly one entry per scan and lines up
    // with the expected table.
    raised.push_back(line);
  }
  return raised;
}

// Starts from a fresh state, which keeps the cases of a table from affecting one another.
std::vector<std::string> run(const std::vector<Scan>& scans) {
  AlertState state;
  return run(scans, state);
}

// Without a process name the busiest-process rule stays silent, so cpu(95) exercises only the
// sustained processor rule. Pass a name to bring in both.
HealthMetrics cpu(float percent, std::optional<std::string> top = std::nullopt) {
  HealthMetrics metrics = quiet();
  metrics.cpu_percent = percent;
  metrics.top_cpu_process = std::move(top);
  return metrics;
}

// Leaving out the name silences the busiest-process memory rule in the same way as for cpu.
HealthMetrics memory(float percent, std::optional<std::string> top = std::nullopt) {
  HealthMetrics metrics = quiet();
  metrics.memory_percent = percent;
  metrics.top_memory_process = std::move(top);
  return metrics;
}

HealthMetrics disk(float free_percent) {
  HealthMetrics metrics = quiet();
  metrics.disk_free_percent = free_percent;
  metrics.disk_total_gb = 100;
  // The percent doubles as gigabytes because the total is 100, so disk(8) is described as 8.0 GB
  // of 100.0 GB.
  metrics.disk_free_gb = free_percent;
  return metrics;
}

// The timer starts above 90 and survives dips down to 70; only a reading below 70 clears it, along
// with the latch. Whole elapsed seconds are counted: from 0.5 s to 300.4 s is 299.9 s, which
// counts as 299, while 300.5 s gives exactly 300. Truncating the two timestamps first would give
// 300 - 0 and raise too early. In the last case 90 does not start the timer, so it runs from 300 s
// and has reached only 299 s at 599 s.
TEST(ThresholdRules, ProcessorMustStayHighForFiveWholeMinutes) {
  const struct {
    const char* name;
    std::vector<Scan> scans;
    // Must hold one entry per scan, with an empty string where nothing is raised.
    std::vector<std::string> raised;
  } cases[] = {
      {"299 s is not enough", {{0s, cpu(95)}, {299s, cpu(95)}}, {"", ""}},
      {"fractions are dropped",
       {{500ms, cpu(95)}, {300s + 400ms, cpu(95)}, {300s + 500ms, cpu(95)}},
       {"", "", "threshold:cpu"}},
      {"raised once per breach",
       {{0s, cpu(95)}, {300s, cpu(95)}, {600s, cpu(99)}, {900s, cpu(69)}, {1000s, cpu(95)}, {1300s, cpu(95)}},
       {"", "threshold:cpu", "", "", "", "threshold:cpu"}},
      {"a dip that stays at 70 or above keeps the start",
       {{0s, cpu(95)}, {100s, cpu(80)}, {200s, cpu(70)}, {300s, cpu(95)}},
       {"", "", "", "threshold:cpu"}},
      {"a dip below 70 starts afresh",
       {{0s, cpu(95)}, {100s, cpu(69)}, {300s, cpu(95)}, {599s, cpu(95)}, {600s, cpu(95)}},
       {"", "", "", "", "threshold:cpu"}},
      {"exactly 90 is no breach", {{0s, cpu(90)}, {300s, cpu(95)}, {599s, cpu(95)}}, {"", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.scans), c.raised) << c.name;
}

// A reading of 75 keeps the latch, so the breach at 400 s stays silent although it is far past
// three minutes. A reading of 74 clears latch and timer: the next breach starts at 300 s and is
// raised at 480 s, again 180 s later.
TEST(ThresholdRules, MemoryMustStayHighForThreeMinutesAndResetsBelow75) {
  const struct {
    const char* name;
    std::vector<Scan> scans;
    std::vector<std::string> raised;
  } cases[] = {
      {"sustained", {{0s, memory(91)}, {179s, memory(91)}, {180s, memory(91)}}, {"", "", "threshold:memory"}},
      {"75 does not reset",
       {{0s, memory(91)}, {180s, memory(91)}, {200s, memory(75)}, {400s, memory(91)}},
       {"", "threshold:memory", "", ""}},
      {"below 75 resets",
       {{0s, memory(91)}, {180s, memory(91)}, {200s, memory(74)}, {300s, memory(91)}, {480s, memory(91)}},
       {"", "threshold:memory", "", "", "threshold:memory"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.scans), c.raised) << c.name;
}

TEST(ThresholdRules, ProcessorAndMemoryIssuesNameTheBusiestProcess) {
  AlertState state;
  // The second member is left out, and its default treats the disk as known. The busiest-process
  // rule has no timer and fires on this first scan, which also starts the sustained timer.
  auto raised = evaluate_thresholds(state, {cpu(95, "render (180%)")}, 0s, builtin());
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].fingerprint, "threshold:process_cpu");
  EXPECT_EQ(raised[0].detail, "High CPU: render (180%)");
  // Only the sustained rule answers now, because the busiest-process rule is latched by the first
  // scan. Its detail is the process text without the "High CPU: " prefix.
  raised = evaluate_thresholds(state, {cpu(95, "render (180%)")}, 300s, builtin());
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].detail, "render (180%)");

  // A process may name itself with a line break; its evidence stays one line.
  AlertState forged;
  raised = evaluate_thresholds(forged, {cpu(95, "a\n[critical] D (99%)")}, 0s, builtin());
  ASSERT_EQ(raised.size(), 1u);
  // The expected text holds a backslash and the letter n in place of the line break.
  EXPECT_EQ(raised[0].detail, "High CPU: a\\n[critical] D (99%)");

  AlertState unnamed;
  // This call only starts the memory timer, so its empty result is dropped. The next one comes
  // exactly 180 s later.
  evaluate_thresholds(unnamed, {memory(95)}, 0s, builtin());
  raised = evaluate_thresholds(unnamed, {memory(95)}, 180s, builtin());
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].detail, "threshold:memory") << "no process: the fingerprint is the detail";
}

// Warning and critical have separate latches but share one fingerprint. In the first case 8 raises
// the warning, 4 raises the critical, the return to 8 is held by the latches, 16 clears them and
// the last 8 raises again. Starting at 4 sets both latches, so a later 8 or 9 is not reported as
// something new.
TEST(ThresholdRules, DiskRaisesAtOnceAndEscalatesToCritical) {
  const struct {
    const char* name;
    std::vector<float> free;
    std::vector<std::string> raised;
  } cases[] = {
      {"warn, escalate, hold, clear, warn again",
       {12, 8, 4, 8, 16, 8},
       {"", "threshold:disk", "threshold:disk", "", "", "threshold:disk"}},
      {"exactly 15 clears nothing", {8, 15, 8}, {"threshold:disk", "", ""}},
      {"exactly 10 raises nothing", {10, 10}, {"", ""}},
      {"exactly 5 takes the below-10 rule", {5, 4.9f}, {"threshold:disk", "threshold:disk"}},
      {"critical first also latches the warning", {4, 8, 9}, {"threshold:disk", "", ""}},
  };
  for (const auto& c : cases) {
    std::vector<Scan> scans;
    // Every scan can carry the same time because the disk rules do not wait for a breach to last.
    for (float value : c.free) scans.push_back({0s, disk(value)});
    EXPECT_EQ(run(scans), c.raised) << c.name;
  }
}

TEST(ThresholdRules, DiskSeverityComesFromThePlaybookUntilCritical) {
  const struct {
    const char* name;
    PlaybookCatalog catalog;
    // Severity expected at 8% free. The built-in playbook makes it critical, while an empty
    // catalogue falls back to warning; below 5% the result is critical with either catalogue.
    Severity below_ten;
  } cases[] = {{"built-in catalogue", builtin(), Severity::critical},
               {"no playbook", PlaybookCatalog(), Severity::warning}};
  for (const auto& c : cases) {
    AlertState state;
    auto warning = evaluate_thresholds(state, {disk(8)}, 0s, c.catalog);
    ASSERT_EQ(warning.size(), 1u) << c.name;
    EXPECT_EQ(warning[0].severity, c.below_ten) << c.name;
    EXPECT_EQ(warning[0].category, Category::storage);
    EXPECT_EQ(warning[0].detail, "Free: 8.0 GB of 100.0 GB (8.0% free)");
    // The warning latch is already set, so the single issue here is the escalation. 4.25 is exact
    // in binary and lies midway between two one-decimal values; the expected text takes the even
    // digit, 4.2.
    auto critical = evaluate_thresholds(state, {disk(4.25f)}, 0s, c.catalog);
    ASSERT_EQ(critical.size(), 1u) << c.name;
    EXPECT_EQ(critical[0].severity, Severity::critical) << c.name;
    EXPECT_EQ(critical[0].detail, "Free: 4.2 GB of 100.0 GB (4.2% free)");
  }
}

TEST(ThresholdRules, WithNoDiskListedTheDiskRulesRest) {
  AlertState state;
  EXPECT_EQ(run({{0s, disk(8)}}, state), std::vector<std::string>{"threshold:disk"});
  HealthMetrics none = disk(0);
  // A tiny non-zero total with 0% free would count as a critical breach if it were judged, so the
  // silence must come from disk_known being false.
  none.disk_total_gb = 1.0 / (1 << 30);
  EXPECT_EQ(run({{0s, none, false}, {0s, none, false}}, state), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(state.disk_warning_alerted) << "latches keep their values";
  // The earlier 8% reading set only the warning latch, so the critical rule is still free to fire
  // once a disk is listed again.
  EXPECT_EQ(run({{0s, disk(4)}}, state), std::vector<std::string>{"threshold:disk"});
}

// The first scan with Wi-Fi available never starts the timer: weak readings at 0 s and 200 s count
// from 200 s and are raised at 320 s. Below 35 is weak, and only a reading above 50 clears. An
// unknown signal leaves the timer running, so 10 s to 130 s still makes 120 s. When Wi-Fi
// disappears at 60 s, the scan at 130 s becomes a new first sighting, the timer starts at 140 s
// and the issue comes at 260 s.
TEST(ThresholdRules, WeakWifiMustLastTwoMinutesAfterTheFirstSighting) {
  HealthMetrics off = quiet();
  const struct {
    const char* name;
    std::vector<Scan> scans;
    std::vector<std::string> raised;
  } cases[] = {
      {"the first available scan only records",
       {{0s, with_wifi(0)}, {200s, with_wifi(0)}, {319s, with_wifi(0)}, {320s, with_wifi(0)}},
       {"", "", "", "threshold:wifi"}},
      {"35 neither starts nor clears",
       {{0s, with_wifi(80)}, {10s, with_wifi(35)}, {200s, with_wifi(20)}, {319s, with_wifi(35)}, {320s, with_wifi(20)}},
       {"", "", "", "", "threshold:wifi"}},
      {"50 clears nothing",
       {{0s, with_wifi(80)}, {10s, with_wifi(20)}, {130s, with_wifi(20)}, {140s, with_wifi(50)}, {400s, with_wifi(20)}},
       {"", "", "threshold:wifi", "", ""}},
      {"above 50 clears",
       {{0s, with_wifi(80)},
        {10s, with_wifi(20)},
        {130s, with_wifi(20)},
        {140s, with_wifi(51)},
        {150s, with_wifi(20)},
        {270s, with_wifi(20)}},
       {"", "", "threshold:wifi", "", "", "threshold:wifi"}},
      {"an unknown signal changes nothing",
       {{0s, with_wifi(80)}, {10s, with_wifi(20)}, {60s, with_wifi(std::nullopt)}, {130s, with_wifi(20)}},
       {"", "", "", "threshold:wifi"}},
      {"losing Wi-Fi forgets everything",
       {{0s, with_wifi(80)},
        {10s, with_wifi(20)},
        {60s, off},
        {130s, with_wifi(20)},
        {140s, with_wifi(20)},
        {259s, with_wifi(20)},
        {260s, with_wifi(20)}},
       {"", "", "", "", "", "", "threshold:wifi"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.scans), c.raised) << c.name;

  AlertState state;
  // Two scans are needed at 0 s: the first records that Wi-Fi was seen, the second starts the
  // timer. The scan at 120 s then completes the two minutes.
  run({{0s, with_wifi(80)}, {0s, with_wifi(20.4f)}}, state);
  auto raised = evaluate_thresholds(state, {with_wifi(20.4f)}, 120s, builtin());
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].detail, "Signal quality: 20%");
  EXPECT_EQ(raised[0].category, Category::network);
}

// These rules fire on a single scan, above 85 for the processor and above 88 for memory. A breach
// without a name must not set the latch, or the named process one second later would go
// unreported. Resets need a reading below 70 or below 75. The scans span only a few seconds, so
// the sustained rules cannot add fingerprints of their own.
TEST(ThresholdRules, BusiestProcessRulesNeedANamedProcess) {
  const struct {
    const char* name;
    std::vector<Scan> scans;
    std::vector<std::string> raised;
  } cases[] = {
      {"no name raises nothing and leaves the flag clear",
       {{0s, cpu(90)}, {1s, cpu(90, "x (90%)")}},
       {"", "threshold:process_cpu"}},
      {"exactly 85 is no breach", {{0s, cpu(85, "x (85%)")}}, {""}},
      {"70 does not reset, 69 does",
       {{0s, cpu(88, "x")}, {1s, cpu(70, "x")}, {2s, cpu(88, "x")}, {3s, cpu(69, "x")}, {4s, cpu(88, "x")}},
       {"threshold:process_cpu", "", "", "", "threshold:process_cpu"}},
      {"memory above 88",
       {{0s, memory(88, "db")},
        {1s, memory(88.5f, "db")},
        {2s, memory(75, "db")},
        {3s, memory(89, "db")},
        {4s, memory(74, "db")},
        {5s, memory(89, "db")}},
       {"", "threshold:process_memory", "", "", "", "threshold:process_memory"}},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.scans), c.raised) << c.name;
}

TEST(ThresholdRules, IssuesFollowRuleOrder) {
  HealthMetrics all = with_wifi(10);
  all.cpu_percent = 99;
  all.memory_percent = 99;
  all.disk_free_percent = 2;
  all.top_cpu_process = "a (99%)";
  all.top_memory_process = "b (900 MB)";
  // Wi-Fi is first seen at 0 s and weak from 120 s on.
  const std::vector<std::string> raised = run({{0s, all}, {120s, all}, {300s, all}});
  // The rules without a timer answer at once, and the same scan starts the processor and memory
  // timers.
  EXPECT_EQ(raised[0], "threshold:disk threshold:process_cpu threshold:process_memory");
  // At 120 s the first three are latched, memory is still 60 s short, and the weak Wi-Fi timer has
  // only just started.
  EXPECT_EQ(raised[1], "");
  // By now the processor and memory have been high for 300 s and Wi-Fi weak for 180 s, so all
  // three limits are met in one scan.
  EXPECT_EQ(raised[2], "threshold:cpu threshold:memory threshold:wifi");
}

TEST(ThresholdIssues, TakeTheirTextsFromThePlaybookAndTheirCategoryFromTheRule) {
  // Network is a deliberate mismatch for a processor fingerprint: it shows that the category is
  // taken from the argument and not from the playbook. With nullopt as detail, the fingerprint is
  // used.
  const ThresholdIssue issue =
      quorvex_lib::rules::threshold_issue("threshold:cpu", Category::network, std::nullopt, builtin());
  EXPECT_EQ(issue.title, "CPU has been working hard");
  EXPECT_EQ(issue.severity, Severity::warning);
  EXPECT_EQ(issue.category, Category::network);
  EXPECT_EQ(issue.source, "threshold");
  EXPECT_EQ(issue.detail, "threshold:cpu");
  ASSERT_EQ(issue.steps.size(), 4u);
  EXPECT_EQ(issue.steps[0],
            quorvex_lib::playbooks::localize_step("Open Task Manager (Ctrl+Shift+Esc) and sort by CPU."));
  // Comparing with localize_step alone would also pass if it returned its input unchanged, so this
  // checks that the Windows tool name is really gone from the steps.
  for (const auto& step : issue.steps) EXPECT_EQ(step.find("Task Manager"), std::string::npos) << step;
}

TEST(ThresholdIssues, WithoutAPlaybookUseTheFallbackTexts) {
  // An empty catalogue has no entry for the fingerprint, which forces the fallback title, summary,
  // severity and single step. The detail given by the caller is still kept.
  const ThresholdIssue issue =
      quorvex_lib::rules::threshold_issue("threshold:disk", Category::storage, "Free: 1", PlaybookCatalog());
  EXPECT_EQ(issue.title, "Device health threshold crossed");
  EXPECT_EQ(issue.summary, "Quorvex noticed a sustained resource or connectivity problem.");
  EXPECT_EQ(issue.severity, Severity::warning);
  EXPECT_EQ(issue.detail, "Free: 1");
  EXPECT_EQ(issue.steps, std::vector<std::string>{
                             quorvex_lib::playbooks::localize_step("Open Task Manager and review resource use.")});
  EXPECT_EQ(issue.steps[0].find("Task Manager"), std::string::npos);
}

TEST(ThresholdIssues, ARestoredLatchRaisesAgainAtTheNextScan) {
  AlertState state;
  const AlertState before = state;
  run({{0s, disk(4)}}, state);
  // Both disk latches return to their earlier values, because warning and critical share this
  // fingerprint.
  quorvex_lib::rules::restore_latch(state, before, "threshold:disk");
  EXPECT_FALSE(state.disk_warning_alerted);
  EXPECT_FALSE(state.disk_critical_alerted);
  EXPECT_EQ(run({{0s, disk(4)}}, state), std::vector<std::string>{"threshold:disk"});

  run({{0s, cpu(95)}}, state);
  // Taken while the timer is running but before the issue is raised, so it holds a clear latch
  // together with a start of 0 s.
  const AlertState timing = state;
  run({{300s, cpu(95)}}, state);
  quorvex_lib::rules::restore_latch(state, timing, "threshold:cpu");
  EXPECT_EQ(state.cpu_high_since, 0s) << "the sustain timer stays";
  // With the latch cleared and the start still at 0 s, 301 s have passed and the issue returns at
  // once. A reset timer would have delayed it by another five minutes.
  EXPECT_EQ(run({{301s, cpu(95)}}, state), std::vector<std::string>{"threshold:cpu"});
}

Issue issue_at(Severity severity, std::uint64_t count) {
  Issue issue;
  // The fingerprint is the same for every issue built here, so the gate sees repeated occurrences
  // of one problem.
  issue.fingerprint = "fp";
  issue.title = "Title";
  issue.summary = "Summary";
  issue.severity = severity;
  issue.occurrence_count = count;
  return issue;
}

std::vector<std::uint64_t> notified_counts(Severity severity, NotifyPreferences preferences) {
  NotificationGate gate;
  std::vector<std::uint64_t> counts;
  // Going up to 30 passes the last expected count, 25, and shows that nothing follows directly
  // after it. The flag given to the gate is true only for the first occurrence.
  for (std::uint64_t count = 1; count <= 30; ++count) {
    if (gate.consider(issue_at(severity, count), count == 1, preferences)) counts.push_back(count);
  }
  return counts;
}

TEST(NotificationGate, NotifiesAtTheFixedOccurrences) {
  using Counts = std::vector<std::uint64_t>;
  const struct {
    const char* name;
    Severity severity;
    // The first switch governs critical issues and the second warnings. Info issues stay silent
    // even with both on.
    NotifyPreferences preferences;
    Counts counts;
  } cases[] = {
      {"critical", Severity::critical, {true, false}, {1, 5, 25}},
      {"critical, turned off", Severity::critical, {false, true}, {}},
      {"warning", Severity::warning, {true, true}, {1, 10}},
      {"warning, off by default", Severity::warning, {true, false}, {}},
      {"info never", Severity::info, {true, true}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(notified_counts(c.severity, c.preferences), c.counts) << c.name;
}

TEST(NotificationGate, NotifiesEachCountOncePerProcess) {
  NotificationGate gate;
  const NotifyPreferences preferences;
  const auto first = gate.consider(issue_at(Severity::critical, 5), false, preferences);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, (quorvex_lib::rules::Notification{"Title", "Summary"}));
  // Count 5 has already been notified, so a second report of it must stay quiet.
  EXPECT_FALSE(gate.consider(issue_at(Severity::critical, 5), false, preferences)) << "the other program's scan";
  // Retention deleted the row; the fingerprint returns at occurrence 1.
  EXPECT_FALSE(gate.consider(issue_at(Severity::critical, 1), true, preferences));
  // The refused occurrence 1 did not lower the remembered count. That is why the restart stays
  // silent while 25, being higher than 5, passes.
  EXPECT_EQ(gate.last_notified("fp"), 5u);
  EXPECT_TRUE(gate.consider(issue_at(Severity::critical, 25), false, preferences));
}

// An error text is present only on failure. The round-trip time stays empty unless a case supplies
// one.
LatencyResult probe(bool ok, std::optional<std::uint32_t> rtt_ms = std::nullopt) {
  return LatencyResult{"http://127.0.0.1/", "local", ok, rtt_ms,
                       ok ? std::nullopt : std::optional<std::string>("down")};
}

TEST(HealthScore, CondensesReadingsProbesAndIssues) {
  // Wi-Fi stays unavailable and the probe list empty, so neither takes points and a row shows the
  // cost of the readings it changes.
  auto base = [](float cpu_percent, float memory_percent, float free_percent) {
    HealthMetrics metrics = quiet();
    metrics.cpu_percent = cpu_percent;
    metrics.memory_percent = memory_percent;
    metrics.disk_free_percent = free_percent;
    return metrics;
  };
  auto probes = [&](std::vector<LatencyResult> results) {
    HealthMetrics metrics = base(10, 10, 50);
    metrics.latency = std::move(results);
    return metrics;
  };
  // With connected set to false the quality value remains in the reading, which lets a row show
  // that a weak signal costs nothing when Wi-Fi is unavailable.
  auto wifi = [](float quality, bool connected = true) {
    HealthMetrics metrics = with_wifi(quality);
    metrics.wifi_connected = connected;
    metrics.wifi_available = connected;
    return metrics;
  };
  // Going by the costs in the other rows, processor 22, memory 22, disk 28, Wi-Fi 10 and three
  // criticals 36 already make 118, so the score has to be held at 0.
  HealthMetrics bad = wifi(10);
  bad.cpu_percent = 95;
  bad.memory_percent = 95;
  bad.disk_free_percent = 1;
  bad.latency = {probe(false)};
  // Processor at 75 takes 4 and memory at 95 takes 22; the slow probe and three warnings take 11.5
  // together. 100 - 37.5 = 62.5, which must round up to 63.
  HealthMetrics slow_and_strained = base(75, 95, 50);
  slow_and_strained.latency = {probe(true, 2500)};
  const struct {
    const char* name;
    HealthMetrics metrics;
    std::uint64_t critical;
    std::uint64_t warning;
    // One critical costs 12, up to 36 in total. Four warnings cost 8 but eight only 12, so the
    // cost of each falls as they add up, with a limit of 18.
    int score;
    bool disk_known = true;
  } cases[] = {
      {"all quiet", base(10, 10, 50), 0, 0, 100},
      {"processor at 75", base(75, 50, 50), 0, 0, 96},
      {"processor steps", base(80.5f, 10, 50), 0, 0, 90},
      {"processor above 90", base(90.5f, 10, 50), 0, 0, 78},
      {"memory steps", base(10, 88.5f, 50), 0, 0, 90},
      {"memory above 94", base(10, 94.5f, 50), 0, 0, 78},
      {"memory exactly 80", base(10, 80, 50), 0, 0, 100},
      {"disk below 15", base(10, 10, 14.9f), 0, 0, 94},
      {"disk below 10", base(10, 10, 9), 0, 0, 86},
      {"disk below 5", base(10, 10, 4), 0, 0, 72},
      {"no disk listed", base(10, 10, 0), 0, 0, 100, false},
      {"weak Wi-Fi", wifi(24.9f), 0, 0, 90},
      {"fair Wi-Fi", wifi(25), 0, 0, 95},
      {"good Wi-Fi", wifi(45), 0, 0, 100},
      {"Wi-Fi unavailable", wifi(10, false), 0, 0, 100},
      {"all three probes failed", probes({probe(false), probe(false), probe(false)}), 0, 0, 86},
      {"two of three failed, one slow", probes({probe(false), probe(true, 1500), probe(false)}), 0, 0, 92},
      {"exactly 2000 ms is only slow", probes({probe(true, 2000), probe(true, 1200)}), 0, 0, 98},
      {"probe penalty capped at 18",
       probes({probe(false), probe(false), probe(false), probe(false), probe(false), probe(true, 2500)}), 0, 0, 82},
      {"one critical", base(10, 10, 50), 1, 0, 88},
      {"critical penalty capped", base(10, 10, 50), 7, 0, 64},
      {"four warnings", base(10, 10, 50), 0, 4, 92},
      {"eight warnings", base(10, 10, 50), 0, 8, 88},
      {"warning penalty capped", base(10, 10, 50), 0, 1000, 82},
      {"62.5 rounds up", slow_and_strained, 0, 3, 63},
      {"never below 0", bad, 3, 20, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(health_score({c.metrics, c.critical, c.warning, c.disk_known}), c.score) << c.name;
  }
}

// Critical issues win over the score, even at 100. After that the score bands decide, with edges
// at 85 and 65, and the warning count picks the wording within them. The two lowest rows differ in
// both score and warnings, so they do not show which of the two selects the sentence.
TEST(StatusLine, PicksTheFirstSentenceThatApplies) {
  using quorvex_lib::collectors::perf::status_line;
  const struct {
    int score;
    std::uint64_t critical;
    std::uint64_t warning;
    const char* line;
  } cases[] = {
      {100, 1, 0, "1 critical issue need attention"},
      {10, 1, 5, "1 critical issue need attention"},
      {50, 3, 0, "3 critical issues need attention"},
      {85, 0, 0, "Your laptop looks healthy"},
      {85, 0, 1, "Looking good \u2014 1 minor warning to review"},
      {99, 0, 2, "Looking good \u2014 2 minor warnings to review"},
      {84, 0, 0, "Mostly fine \u2014 a few things to watch"},
      {65, 0, 1, "A few things to watch \u2014 1 warning"},
      {65, 0, 4, "A few things to watch \u2014 4 warnings"},
      {64, 0, 0, "Performance looks strained right now"},
      {0, 0, 3, "Your laptop could use some care"},
  };
  for (const auto& c : cases) {
    // The table keeps the score as an int because a std::uint8_t would be streamed as a character
    // in the failure message. The cast is lossless, as the scores run from 0 to 100.
    EXPECT_EQ(status_line(static_cast<std::uint8_t>(c.score), c.critical, c.warning), c.line)
        << c.score << " " << c.critical << " " << c.warning;
  }
}

}  // namespace
