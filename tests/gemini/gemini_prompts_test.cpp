/*
 * Pins the exact text of the prompts built for issue assessment, issue lookup, service summaries
 * and whole-system evaluation, and the bounded log tail those prompts embed. Two fixture builders
 * supply issues: one backed by a log file, whose source carries the path to read, and one from a
 * threshold with no file behind it. Tests write real logs into a temp folder, build a prompt from
 * issues and settings, and compare the result byte for byte, so wording, blank lines and section
 * order all count. Two tests also point HOME at the temp folder, which changes state shared by the
 * whole process while they run.
 */
#include "gemini/prompts.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace quorvex_lib::gemini {
namespace {

using quorvex_test::TempDir;
using namespace std::string_literals;

// Builds an issue whose log can be read back: the "filelog:" prefix on the source is what links it
// to a file, and the rest is the path. The file need not exist, which several tests use to reach
// the unreadable-log branches.
models::Issue file_issue(const std::string& path) {
  models::Issue issue;
  issue.id = "11111111-2222-4333-8444-555555555555";
  issue.title = "Possible issue in App logs \xC2\xB7 app.log";
  issue.summary = "The app logged an error.";
  issue.severity = models::Severity::warning;
  issue.category = models::Category::updates;
  issue.occurrence_count = 3;
  issue.first_seen = "2026-03-01T08:00:00+00:00";
  issue.last_seen = "2026-03-01T09:30:00+00:00";
  // The first entry carries a "Gemini:" prefix so tests can tell the prompts apart: the assessment
  // leaves such lines out, the lookup keeps them.
  issue.recommendations = {"Gemini: looks like a retry loop", "Restart the app", "Check the disk"};
  issue.evidence = "ERROR failed to sync";
  issue.source = "filelog:" + path;
  return issue;
}

// Builds an issue with no log file behind it. Evidence, triage and the occurrence count stay at
// their defaults, which the prompts render as no excerpt, "not yet reviewed" and "Seen 1×".
models::Issue threshold_issue() {
  models::Issue issue;
  issue.id = "aaaaaaaa-2222-4333-8444-555555555555";
  issue.title = "High memory use";
  issue.summary = "Memory stayed above 90%.";
  issue.severity = models::Severity::critical;
  issue.category = models::Category::performance;
  issue.last_seen = "2026-03-01T09:00:00+00:00";
  issue.source = "threshold";
  return issue;
}

// Guards the fixed instruction texts by length, so an accidental edit to the wording shows up as a
// changed number. size() counts bytes, not characters: the em dash checked below takes three. A
// deliberate change to a system text needs its number updated here.
TEST(GeminiPrompts, SystemTextsHaveTheirExactSizes) {
  const models::AppSettings settings;
  const auto issue = threshold_issue();
  const auto assess = auto_assess_prompt(issue, settings).system;
  const auto lookup = issue_lookup_prompt(issue, settings).system;
  const auto service = service_summary_prompt("x", {issue}, settings).system;
  const auto eval = system_eval_prompt({}, {}, settings).system;
  EXPECT_EQ(assess.size(), 769u);
  EXPECT_EQ(lookup.size(), 634u);
  EXPECT_EQ(service.size(), 558u);
  EXPECT_EQ(eval.size(), 1642u);
  for (const auto* text : {&assess, &lookup, &service, &eval}) EXPECT_NE(text->back(), '\n');
  EXPECT_NE(assess.find("## Decision\n**Yes** or **Maybe** or **No** \xE2\x80\x94 one short sentence why."),
            std::string::npos);
  EXPECT_TRUE(eval.ends_with("- Do not wrap the whole answer in a code fence."));
}

// The user text drops the "Gemini:" recommendation, leaving two of the fixture's three. The blank
// line before the closing fence comes from two line breaks: the log's own last one and one added
// after the tail.
TEST(GeminiPrompts, AssessmentCarriesTheIssueAndItsLogTail) {
  const TempDir dir;
  const auto log = dir.write("logs/app.log", "line one\nline two\n");
  const auto prompt = auto_assess_prompt(file_issue(log.string()), {});
  EXPECT_EQ(prompt.user,
            "## Issue\n"
            "Title: Possible issue in App logs \xC2\xB7 app.log\n"
            "Severity: warning\n"
            "Category: updates\n"
            "Source: filelog:" +
                log.string() +
                "\n"
                "Seen: 3\xC3\x97\n"
                "First: 2026-03-01T08:00:00+00:00\n"
                "Last: 2026-03-01T09:30:00+00:00\n"
                "\n"
                "Summary:\nThe app logged an error.\n"
                "\n"
                "Recommendations:\n- Restart the app\n- Check the disk\n"
                "\n"
                "Evidence:\nERROR failed to sync\n"
                "\n## Recent log tail\n```\nline one\nline two\n\n```\n");
}

TEST(GeminiPrompts, LookupKeepsGeminiLinesAndNamesThePath) {
  const TempDir dir;
  const auto log = dir.write("logs/app.log", "tail\n");
  auto issue = file_issue(log.string());
  // With no evidence the section stays and shows "(none)" instead of disappearing.
  issue.evidence.reset();
  const auto prompt = issue_lookup_prompt(issue, {});
  // Unlike the assessment, Source follows the dates here, all three recommendations survive, and
  // the tail block names its path before the fence.
  EXPECT_EQ(prompt.user,
            "## Issue\n"
            "Title: Possible issue in App logs \xC2\xB7 app.log\n"
            "Severity: warning\n"
            "Category: updates\n"
            "Seen: 3\xC3\x97\n"
            "First: 2026-03-01T08:00:00+00:00\n"
            "Last: 2026-03-01T09:30:00+00:00\n"
            "Source: filelog:" +
                log.string() +
                "\n"
                "\n"
                "Summary:\nThe app logged an error.\n"
                "\n"
                "Recommendations:\n- Gemini: looks like a retry loop\n- Restart the app\n- Check the disk\n"
                "\n"
                "Evidence:\n(none)\n"
                "\n## Recent log tail\nPath: " +
                log.string() + "\n```\ntail\n\n```\n");
}

// Only excluded paths keep a log out of a prompt; ignored paths have no effect on it. Matching
// disregards letter case and goes by whole path components: "Logs/Ap" does not cover
// "Logs/App/app.log", although it is a plain string prefix of it.
TEST(GeminiPrompts, LogTailBlockFollowsExclusionNotIgnoring) {
  const TempDir dir;
  const auto log = dir.write("Logs/App/app.log", "secret\n");
  struct Case {
    const char* name;
    std::vector<std::string> excluded;
    std::vector<std::string> ignored;
    bool has_tail;
  };
  const Case cases[] = {
      {"plain", {}, {}, true},
      {"ignored only", {}, {(dir / "Logs").string()}, true},
      {"excluded folder in other letter case", {(dir / "logs").string()}, {}, false},
      {"excluded file", {log.string()}, {}, false},
      {"excluded sibling", {(dir / "Logs/Ap").string()}, {}, true},
  };
  for (const auto& c : cases) {
    models::AppSettings settings;
    settings.excluded_log_paths = c.excluded;
    settings.ignored_log_paths = c.ignored;
    const auto issue = file_issue(log.string());
    // Both prompts must obey the same rule. The heading and the content are checked separately,
    // since "secret" stands only in the log file and would reveal a leak even if the heading were
    // gone.
    for (const auto& prompt : {auto_assess_prompt(issue, settings), issue_lookup_prompt(issue, settings)}) {
      EXPECT_EQ(prompt.user.find("## Recent log tail") != std::string::npos, c.has_tail) << c.name;
      EXPECT_EQ(prompt.user.find("secret") != std::string::npos, c.has_tail) << c.name;
    }
  }
  // An unreadable file still gets its (empty) block.
  const auto missing = auto_assess_prompt(file_issue((dir / "gone.log").string()), {});
  EXPECT_TRUE(missing.user.ends_with("\n## Recent log tail\n```\n\n```\n"));
  // A source without the "filelog:" prefix gets no block at all, unlike a missing file, which gets
  // an empty one.
  EXPECT_EQ(auto_assess_prompt(threshold_issue(), {}).user.find("Recent log tail"), std::string::npos);
}

TEST(GeminiPrompts, ServiceSummaryListsIssuesThenSortedExcerpts) {
  const TempDir dir;
  const auto b_log = dir.write("b.log", "bbb\n");
  const auto a_log = dir.write("a.log", "aaa\n");
  // Holds only whitespace, so its issue is listed but its path gets no excerpt.
  const auto blank_log = dir.write("c.log", "   \n\n");
  auto first = file_issue(b_log.string());
  first.triage_status = "keep";
  first.triage_summary = "Sync keeps failing";
  auto second = file_issue(a_log.string());
  second.title = "Second";
  second.severity = models::Severity::info;
  second.triage_status = "pending";
  // A summary of blanks counts as none: the expected text has no "Reason:" line for this issue.
  second.triage_summary = "   ";
  auto third = file_issue(blank_log.string());
  third.title = "Third";
  third.triage_status = "dismiss";
  // Shares a.log with the second issue, so four issues lead to just one excerpt for that path.
  auto duplicate = second;
  duplicate.title = "Fourth";
  duplicate.triage_status = "uncertain";
  duplicate.triage_summary.reset();

  const auto prompt = service_summary_prompt("App", {first, second, third, duplicate}, {});
  // Issues keep the order they were passed in, while excerpts are sorted by path: a.log comes
  // before b.log although the first issue points at b.log. The triage states keep, pending,
  // dismiss and uncertain each map to their own label.
  EXPECT_EQ(prompt.user,
            "## Service\nApp\n\n## Open issues (4)\n"
            "1. **Possible issue in App logs \xC2\xB7 app.log** [warning \xC2\xB7 AI: worth attention]\n"
            "The app logged an error.\nReason: Sync keeps failing\n\n"
            "2. **Second** [info \xC2\xB7 AI: not yet reviewed]\nThe app logged an error.\n\n"
            "3. **Third** [warning \xC2\xB7 AI: non-issue]\nThe app logged an error.\n\n"
            "4. **Fourth** [info \xC2\xB7 AI: unclear]\nThe app logged an error.\n\n"
            "## Recent log excerpts\n"
            "### `" +
                a_log.string() +
                "`\n```\naaa\n\n```\n\n"
                "### `" +
                b_log.string() + "`\n```\nbbb\n\n```\n\n");

  // Without a file-backed issue the excerpt heading is left out; with an unreadable file, as
  // checked next, the heading stays with nothing under it.
  const auto without_files = service_summary_prompt("Live device checks", {threshold_issue()}, {});
  EXPECT_EQ(without_files.user,
            "## Service\nLive device checks\n\n## Open issues (1)\n"
            "1. **High memory use** [critical \xC2\xB7 AI: not yet reviewed]\n"
            "Memory stayed above 90%.\n\n");
  const auto unreadable = service_summary_prompt("App", {file_issue((dir / "gone.log").string())}, {});
  EXPECT_TRUE(unreadable.user.ends_with("## Recent log excerpts\n")) << unreadable.user;
}

// The limit is 900 characters, not bytes. Each é takes two bytes, so 950 of them make 1900 bytes
// and the cut leaves 1800. A byte limit of 900 would keep only 450 of them.
TEST(GeminiPrompts, IssueBriefCutsEvidenceByCharacters) {
  auto issue = threshold_issue();
  issue.triage_status = "dismiss";
  std::string evidence;
  for (int i = 0; i < 950; ++i) evidence += "\xC3\xA9";
  issue.evidence = evidence;
  std::string expected_evidence;
  for (int i = 0; i < 900; ++i) expected_evidence += "\xC3\xA9";
  EXPECT_EQ(format_issue_brief(7, issue),
            "7. **High memory use** [critical \xC2\xB7 Gemini: non-issue (user may still review)]\n"
            "Memory stayed above 90%.\nSource: threshold\n"
            "Seen 1\xC3\x97 \xC2\xB7 last 2026-03-01T09:00:00+00:00\n"
            "Evidence excerpt:\n" +
                expected_evidence + "\n\n");
  issue.evidence.reset();
  // The status "none" drops the triage label from the brackets. Missing evidence still leaves its
  // heading, followed by an empty line where the text would go.
  issue.triage_status = "none";
  EXPECT_TRUE(format_issue_brief(1, issue).starts_with("1. **High memory use** [critical]\n"));
  EXPECT_TRUE(format_issue_brief(1, issue).ends_with("Evidence excerpt:\n\n\n"));
}

// Supplies metrics that exercise rounding. CPU 12.5 prints as 12% while Wi-Fi 67.5 prints as 68%,
// because exact halves round to the even digit. Disk is stored as free space but shown as used:
// 100 - 35.4 = 64.6, printed as 65%.
models::HealthSummary sample_summary() {
  models::HealthSummary summary;
  summary.score = 72;
  summary.status_line = "Memory is under pressure.";
  summary.metrics.cpu_percent = 12.5f;
  summary.metrics.memory_percent = 91.6f;
  summary.metrics.disk_free_percent = 35.4f;
  summary.metrics.disk_free_gb = 80.25;
  summary.metrics.disk_total_gb = 228.0;
  summary.metrics.wifi_available = true;
  summary.metrics.wifi_connected = true;
  summary.metrics.wifi_signal_percent = 67.5f;
  summary.metrics.top_cpu_process = "node (45%)";
  // The four entries cover success and failure, each with and without its detail. A missing time
  // prints as "? ms" and a missing error text as "failed (error)".
  summary.metrics.latency = {{"https://a.example", "Example", true, 42, std::nullopt},
                             {"https://b.example", "Broken", false, std::nullopt, std::nullopt},
                             {"https://c.example", "Slow", true, std::nullopt, std::nullopt},
                             {"https://d.example", "Refused", false, std::nullopt, "connection refused"}};
  summary.open_critical = 1;
  summary.open_warning = 2;
  summary.last_scan = "2026-03-01T09:45:00+00:00";
  return summary;
}

TEST(GeminiPrompts, SystemEvaluationGroupsIssuesByWatchedLocation) {
  const TempDir dir;
  const auto app_log = dir.write("Logs/App/app.log", "app tail\n");
  const auto other_log = dir.write("Logs/other.log", "other tail\n");
  const auto loose_log = dir.write("elsewhere/loose.log", "loose tail\n");
  models::AppSettings settings;
  // The second root lies inside the first, so app.log matches both and must land under the deeper
  // one, App. Nothing is written under Empty, yet it still gets a section. Sections follow the
  // order of this list.
  settings.file_log_paths = {(dir / "Logs").string(), (dir / "Logs/App").string(), (dir / "Empty").string()};
  auto app_issue = file_issue(app_log.string());
  app_issue.title = "App issue";
  auto other_issue = file_issue(other_log.string());
  other_issue.title = "Other issue";
  auto loose_issue = file_issue(loose_log.string());
  loose_issue.title = "Loose issue";
  loose_issue.evidence.reset();

  const auto prompt =
      system_eval_prompt(sample_summary(), {app_issue, threshold_issue(), other_issue, loose_issue}, settings);
  // The expected text reuses the real formatter, whose layout has its own test above, so this one
  // checks only grouping and numbering. Numbers restart at 1 in each group.
  const auto brief = [](std::size_t n, const models::Issue& issue) { return format_issue_brief(n, issue); };
  const std::string logs = (dir / "Logs").string();
  const std::string app = (dir / "Logs/App").string();
  const std::string empty = (dir / "Empty").string();
  // Issues outside the roots, with or without a file, gather under "Other / system" in their input
  // order. Excerpts are not limited to watched roots: loose.log appears too.
  EXPECT_EQ(
      prompt.user,
      "## Current metrics\n"
      "Score: 72\nStatus: Memory is under pressure.\nCPU: 12%\nMemory: 92%\n"
      "Disk used: 65% (80.2 GB free of 228.0 GB)\nWi-Fi: 68%\nTop CPU: node (45%)\nTop memory: n/a\n"
      "Open issues: 1 critical, 2 warning, 0 info\nLast scan: 2026-03-01T09:45:00+00:00\n"
      "Latency:\n- Example: 42 ms\n- Broken: failed (error)\n- Slow: ? ms\n- Refused: failed (connection refused)\n"
      "\n\n## Watched log locations\n"
      "- **Logs** \xE2\x80\x94 `" +
          logs +
          "`\n"
          "- **App** \xE2\x80\x94 `" +
          app +
          "`\n"
          "- **Empty** \xE2\x80\x94 `" +
          empty +
          "`\n"
          "\n\n## Open issues (grouped by location)\n"
          "### Logs\nPath: `" +
          logs + "`\n" + brief(1, other_issue) + "### App\nPath: `" + app + "`\n" + brief(1, app_issue) +
          "### Empty\nPath: `" + empty +
          "`\nNo open issues from this location.\n\n"
          "### Other / system\n" +
          brief(1, threshold_issue()) + brief(2, loose_issue) +
          "\n\n## Supporting log excerpts (open issues only)\n"
          "### `" +
          app_log.string() +
          "`\n```\napp tail\n\n```\n\n"
          "### `" +
          other_log.string() +
          "`\n```\nother tail\n\n```\n\n"
          "### `" +
          loose_log.string() + "`\n```\nloose tail\n\n```\n\n");
}

TEST(GeminiPrompts, SystemEvaluationWithoutLocationsOrIssues) {
  models::HealthSummary summary;
  summary.metrics.disk_free_percent = 120.0f;  // clamped: 0% used
  // With nothing to report, each section keeps its heading and says so in a sentence, and absent
  // process names read "n/a".
  const auto empty = system_eval_prompt(summary, {}, {});
  EXPECT_EQ(empty.user,
            "## Current metrics\n"
            "Score: 0\nStatus: \nCPU: 0%\nMemory: 0%\nDisk used: 0% (0.0 GB free of 0.0 GB)\nWi-Fi: unavailable\n"
            "Top CPU: n/a\nTop memory: n/a\nOpen issues: 0 critical, 0 warning, 0 info\nLast scan: \n"
            "\n\n## Watched log locations\nNo file-log locations configured.\n"
            "\n\n## Open issues (grouped by location)\nNone open.\n"
            "\n\n## Supporting log excerpts (open issues only)\n"
            "No open file-log issues \xE2\x80\x94 no supporting excerpts.\n");

  const TempDir dir;
  auto issue = file_issue((dir / "gone.log").string());
  // An open issue whose log cannot be read ends in a different sentence from having no file-log
  // issues, so the two situations stay distinguishable. With no roots configured, the issue falls
  // under "Other / system".
  const auto unreadable = system_eval_prompt(summary, {issue}, {});
  EXPECT_NE(unreadable.user.find("## Open issues (grouped by location)\n### Other / system\n1. **"), std::string::npos);
  EXPECT_TRUE(unreadable.user.ends_with("Open issues exist but no readable log tails were available.\n"));
}

// The checks apply in order: availability, then connection, then signal. The first row is
// connected with a signal of 80 yet must read "unavailable". 40.5 rounds to the even 40.
TEST(GeminiPrompts, SystemEvaluationWifiTexts) {
  struct Case {
    bool available, connected;
    std::optional<float> signal;
    const char* text;
  };
  const Case cases[] = {
      {false, true, 80.0f, "Wi-Fi: unavailable\n"},
      {true, false, 80.0f, "Wi-Fi: off\n"},
      {true, true, std::nullopt, "Wi-Fi: on\n"},
      {true, true, 40.5f, "Wi-Fi: 40%\n"},
  };
  for (const auto& c : cases) {
    models::HealthSummary summary;
    summary.metrics.wifi_available = c.available;
    summary.metrics.wifi_connected = c.connected;
    summary.metrics.wifi_signal_percent = c.signal;
    EXPECT_NE(system_eval_prompt(summary, {}, {}).user.find(c.text), std::string::npos) << c.text;
  }
}

TEST(GeminiPrompts, SystemEvaluationShowsFortyIssuesAndBudgetsExcerpts) {
  const TempDir dir;
  std::vector<models::Issue> issues;
  // With the line break added on writing, each file is exactly 8192 bytes, the largest that is
  // read whole, so the budget sum below comes out exact.
  const std::string line(8191, 'x');
  // One issue more than the 40 that are listed, so the omission note must say 1.
  for (int i = 0; i < 41; ++i) {
    const auto log = dir.write(fmt::format("logs/f{:02}.log", i), line + "\n");
    auto issue = file_issue(log.string());
    issue.title = fmt::format("Issue {}", i);
    issues.push_back(issue);
  }
  models::AppSettings settings;
  settings.file_log_paths = {(dir / "logs").string()};
  const auto prompt = system_eval_prompt({}, issues, settings);
  EXPECT_NE(prompt.user.find("40. **Issue 39**"), std::string::npos);
  EXPECT_EQ(prompt.user.find("**Issue 40**"), std::string::npos);
  // The literal is split after the ellipsis because a hex escape takes in all hex digits that
  // follow: the "a" of "and" would otherwise become part of \xA6. The same holds for "additional"
  // below.
  EXPECT_NE(prompt.user.find("\n\xE2\x80\xA6"
                             "and 1 more open issues omitted for size.\n\n\n## Supporting"),
            std::string::npos);
  // Twelve whole 8192-byte tails pass 98303 bytes; the twelfth still goes in.
  std::size_t excerpts = 0;
  // Counts excerpts by the backtick after the heading marks; location headings lack it and are not
  // counted.
  for (auto at = prompt.user.find("### `"); at != std::string::npos; at = prompt.user.find("### `", at + 1)) {
    ++excerpts;
  }
  EXPECT_EQ(excerpts, 12u);
  EXPECT_TRUE(
      prompt.user.ends_with("```\n\n\xE2\x80\xA6"
                            "additional excerpts omitted (size budget).\n"));
}

TEST(GeminiPrompts, ActiveWatchRootsKeepTheFirstSpellingOfEachLocation) {
  const char* home = std::getenv("HOME");
  const TempDir dir;
  ::setenv("HOME", dir.path().c_str(), 1);
  models::AppSettings settings;
  // Blank entries vanish, and "~" expands to HOME. Letter case and slash direction are ignored
  // when comparing, so three spellings of the home Logs folder shrink to the first, as do the two
  // drive paths. A trailing slash still makes an entry distinct, which is why both /srv paths
  // stay.
  settings.file_log_paths = {"~/Logs",
                             "  ",
                             "",
                             dir.path().string() + "/logs",
                             dir.path().string() + "\\Logs",
                             "/var/log/Excluded/app",
                             "/srv/One",
                             "/srv/one/",
                             "C:\\Logs",
                             "c:/logs"};
  settings.excluded_log_paths = {"/var/log/excluded"};
  // Must run while HOME still points at the temp folder, or "~/Logs" would expand elsewhere and
  // not match the next two spellings.
  const auto roots = active_watch_roots(settings);
  if (home) ::setenv("HOME", home, 1);
  const std::vector<std::string> expected = {dir.path().string() + "/Logs", "/srv/One", "/srv/one/", "C:\\Logs"};
  EXPECT_EQ(roots, expected);
}

// The tail is the last 8192 bytes. If the file is longer, the partial first line is dropped up to
// its line break, unless the window has no break at all.
TEST(GeminiLogTail, ReadsTheLastWholeLinesOfTextFiles) {
  const TempDir dir;
  const std::string invalid(8192, '\xFF');
  struct Case {
    const char* name;
    std::string content;
    std::string tail;
  };
  // The NUL sits at index 280, past the 256 bytes inspected for binary content, so the file counts
  // as text and only that byte goes: 300 becomes 299. The "text\0more" row needs its s suffix,
  // since a plain literal would end at the NUL.
  std::string nul_late(300, 'a');
  nul_late[280] = '\0';
  const Case cases[] = {
      {"empty file", "", ""},
      {"NUL in the first 256 bytes", "text\0more"s + std::string(9000, 'z'), ""},
      {"NUL after the first 256 bytes is dropped", nul_late, std::string(299, 'a')},
      {"exactly 8192 bytes keeps its first line", "first\n" + std::string(8186, 'b'),
       "first\n" + std::string(8186, 'b')},
      {"8193 bytes drops through the first line break", "first\n" + std::string(8187, 'b'), std::string(8187, 'b')},
      {"no line break in the window stays whole", std::string(9000, 'c'), std::string(8192, 'c')},
      {"window cut mid-line", std::string(100, 'd') + "\nfull line\n" + std::string(8100, 'e'),
       "full line\n" + std::string(8100, 'e')},
      {"invalid UTF-8 is replaced and cut on a character boundary", invalid,
       [] {
         // Each bad byte becomes a three-byte replacement character, so 8192 bytes grow to 24576
         // and must be cut again. 2730 characters take 8190 bytes; one more would need 8193.
         std::string out;
         for (int i = 0; i < 2730; ++i) out += "\xEF\xBF\xBD";
         return out;
       }()},
  };
  // Sizes are compared before contents so a failure shows the two lengths, which say more than
  // kilobytes of repeated letters.
  for (const auto& c : cases) {
    const auto path = dir.write("case.log", c.content);
    const std::string tail = read_log_tail(path.string());
    EXPECT_EQ(tail.size(), c.tail.size()) << c.name;
    EXPECT_EQ(tail, c.tail) << c.name;
    EXPECT_LE(tail.size(), 8192u) << c.name;
  }
}

TEST(GeminiLogTail, NonRegularAndMissingFilesGiveNothing) {
  const TempDir dir;
  const auto fifo = dir / "pipe";
  // Asserted rather than expected: without the pipe, the next check would still pass, because a
  // missing path gives an empty tail as well.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_log_tail(fifo.string()), "");  // returns at once, no writer needed
  EXPECT_EQ(read_log_tail(dir.path().string()), "");
  EXPECT_EQ(read_log_tail((dir / "missing.log").string()), "");
  EXPECT_EQ(read_log_tail(""), "");

  const char* home = std::getenv("HOME");
  ::setenv("HOME", dir.path().c_str(), 1);
  dir.write("Logs/x.log", "from home\n");
  // Blanks around the path are trimmed before "~" is expanded; otherwise the leading spaces would
  // hide it.
  const std::string tail = read_log_tail("  ~/Logs/x.log ");
  if (home) ::setenv("HOME", home, 1);
  EXPECT_EQ(tail, "from home\n");
}

}  // namespace
}  // namespace quorvex_lib::gemini
