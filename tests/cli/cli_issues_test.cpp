// issues and groups on a database seeded with a known set of issues.
#include "cli/scan_env.hpp"
#include "cli/seed.hpp"
#include "cli/tool.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "support/sql_probe.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace quorvex_test::cli {
namespace {

using quorvex_lib::models::Category;
using quorvex_lib::models::Severity;

// The head of an INSERT that sets every column a listing reads.
constexpr std::string_view kInsertEveryColumn =
    "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
    "last_seen, acknowledged, recommendations_json, evidence, source, triage_status, triage_summary, triaged_at, "
    "triage_cost_usd, triage_detail) VALUES\n";

// What print_json gives of the records: the form a listing must print.
std::string tree_form(const std::vector<quorvex_lib::models::Issue>& issues) {
  // dump_pretty ends without a line feed, while the tool prints one after its JSON. It is added
  // here so that the two can be compared byte for byte.
  quorvex_lib::json::Json list = quorvex_lib::json::Json::array();
  for (const auto& issue : issues) list.push_back(quorvex_lib::models::to_json(issue));
  return quorvex_lib::json::dump_pretty(list) + "\n";
}

// Four issues in two groups: findings with a threshold source are listed under `live`, and the
// file-log ones under the folder of their log, here `log:/var/log`. GoogleTest builds a new
// fixture for each test, so issues dismissed or ignored in one test are open again in the next. A
// change to a title, severity, source or clock step here changes the expected texts of several
// tests.
class CliIssues : public testing::Test {
 protected:
  // The Seed is local to the constructor, so it is gone before a test body starts its first
  // command. Tests that need the store again make their own Seed on the same env_.
  CliIssues() {
    Seed seed(env_);
    auto disk = finding("threshold:disk");
    disk.title = "Disk nearly full";
    disk.summary = "Only 4% of the disk is free.";
    disk.severity = Severity::critical;
    disk.category = Category::storage;
    disk.recommendations = {"Free some space", "Empty the trash"};
    // The ids are known only once the issues are stored, so they are kept by name and the expected
    // texts write ${DISK} in their place.
    vars_["DISK"] = seed.issue(disk);

    // The second argument sets the source, which decides the group. The findings made without it
    // show the plain source `threshold`. No severity is set here, and the listing expects
    // `warning` for it.
    auto syslog = finding("filelog:syslog:1", "filelog:/var/log/syslog");
    syslog.title = "Possible issue in syslog";
    syslog.category = Category::updates;
    // With no recommendations the `What to try` block must be left out of `issues show`, while the
    // evidence brings the `Evidence` block. The disk issue has it the other way round, so the two
    // together cover both blocks present and absent. The evidence holds a real escape byte, which
    // the text form must print as \x1B.
    syslog.recommendations = {};
    syslog.evidence = "line one\nline \x1b[31mtwo";
    // The clock moves one second before each further issue, so that no two share a time and the
    // order of the listing is fixed. The first issue is stamped 10:00:00, this one 10:00:01.
    seed.clock().advance(1);
    vars_["SYSLOG"] = seed.issue(syslog);

    auto app = finding("filelog:app:1", "filelog:/var/log/app.log");
    app.title = "App info";
    app.severity = Severity::info;
    seed.clock().advance(1);
    vars_["APP"] = seed.issue(app);

    auto live = finding("threshold:wifi");
    live.title = "Live info";
    live.severity = Severity::info;
    // This makes the live issue the newest. App info and Live info have the same severity, and the
    // listing expects the later one first, so Live info comes above App info although both are
    // `info`.
    seed.clock().advance(1);
    vars_["LIVE"] = seed.issue(live);
  }

  // In the scripts a `$` line is the command, `>` lines are its output, `!` lines its error output
  // and `?` its exit status. Text in double braces is a pattern, and ${NAME} is filled in from
  // vars_. The commands share env_, so what one of them changes is seen by those after it.
  void check(const std::string& text) { run_check_text(env_, text, vars_); }

  ToolEnv env_;
  std::map<std::string, std::string> vars_;
};

TEST_F(CliIssues, ListFiltersByGroupThenSeverity) {
  // The group filter ignores case but does not trim: `LOG:/VAR/LOG` matches, while ' live' with
  // its leading space matches nothing. Both filters together must hold, so `live` with `info`
  // leaves one of the two live issues. A group without issues gives the note in text form, but an
  // empty array with --json, so that a reader of the JSON still gets a list.
  check(R"(
$ issues list
> [critical] Disk nearly full (1x)  ${DISK}
>     group: live
> [warning] Possible issue in syslog (1x)  ${SYSLOG}
>     group: log:/var/log
> [info] Live info (1x)  ${LIVE}
>     group: live
> [info] App info (1x)  ${APP}
>     group: log:/var/log
>
> 4 issue(s).

$ issues list --group LOG:/VAR/LOG
> [warning] Possible issue in syslog (1x)  ${SYSLOG}
>     group: log:/var/log
> [info] App info (1x)  ${APP}
>     group: log:/var/log
>
> 2 issue(s).

$ issues list --group ' live'
> No matching issues.

$ issues list --severity CRITICAL
> [critical] Disk nearly full (1x)  ${DISK}
>     group: live
>
> 1 issue(s).

# Anything but critical and info reads as warning.
$ issues list --severity crit
> [warning] Possible issue in syslog (1x)  ${SYSLOG}
>     group: log:/var/log
>
> 1 issue(s).

$ issues list --severity=
> [warning] Possible issue in syslog (1x)  ${SYSLOG}
>     group: log:/var/log
>
> 1 issue(s).

$ issues list --group live --severity info
> [info] Live info (1x)  ${LIVE}
>     group: live
>
> 1 issue(s).

$ issues list --group log:/nowhere --json
> []
)");
}

TEST_F(CliIssues, ShowPrintsTheIssueWithItsOptionalBlocks) {
  // The LogTime line is optional in the pattern because opening the store may add it to the
  // evidence of a file-log issue. An unknown id is an error of the command and exits with 1, while
  // a missing id is refused by the argument parser and exits with 2.
  check(R"(
$ issues show ${DISK}
> Disk nearly full [critical]
> Category: storage
> Summary:  Only 4% of the disk is free.
> Seen:     1x
> First:    2026-12-01T10:00:00+00:00
> Last:     2026-12-01T10:00:00+00:00
> Source:   threshold
> What to try:
>   - Free some space
>   - Empty the trash

# Escape sequences from a log reach the terminal only as text.
$ issues show ${SYSLOG}
> Possible issue in syslog [warning]
> Category: updates
> Summary:  Summary
> Seen:     1x
> First:    2026-12-01T10:00:01+00:00
> Last:     2026-12-01T10:00:01+00:00
> Source:   filelog:/var/log/syslog
> Evidence:
> {{(LogTime: .*\n)?}}line one
> line \x1B[31mtwo

$ issues show nosuch
! error: Issue 'nosuch' not found
? 1

$ issues show
! ID is required
! Run with --help for more information.
? 2
)");
}

// Rows as another writer may leave them: unicode, control bytes, invalid
// UTF-8, NULLs, escaped and unreadable recommendation texts, and triage costs
// at the edges of the shortest-float form. The listing must print exactly
// the tree form of the records the store reads.
TEST_F(CliIssues, JsonListOfAwkwardRowsIsTheTreeFormOfTheRecords) {
  Seed seed(env_);
  // The probe writes straight to the database file, past the checks and conversions of the store.
  // That is how values get in that a Seed would not be expected to write.
  SqlProbe probe(env_.data_dir() / "quorvex.db");
  // Row u1 holds characters of two, three and four UTF-8 bytes, and a surrogate pair in its JSON
  // text. Row u2 has an FF byte in its title, evidence that stops in the middle of a UTF-8
  // sequence, and a lone surrogate. Row u3 mixes a number into the recommendations, and u4 puts
  // broken bytes there. The costs run from 1e-7 to a value of twenty digits, with a whole number
  // stored as an integer. The CASTs keep the broken bytes typed as text, since a plain X'' literal
  // would be a blob.
  probe.exec(std::string(kInsertEveryColumn) + R"sql(
  ('u1', 'f:1', 'caf' || char(233) || ' ' || char(8212) || ' ' || char(128512), 'tab' || char(9) || 'nl' || char(10),
   'critical', 'storage', 3, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:05+00:00', 0,
   '["\u00e9 \ud83d\ude00", "quote \" slash \/ nul \u0000"]', NULL, 'filelog:/var/log/a.log', 'pending', NULL, NULL,
   0.1, NULL),
  ('u2', 'f:2', CAST(X'696E76616C6964FF2062797465' AS TEXT), 'esc ' || char(27) || '[31m del ' || char(127),
   'warning', 'other', 1, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:04+00:00', 0,
   '["lone \ud800"]', CAST(X'637574E280' AS TEXT), 'threshold:cpu', 'assessed', 'Gemini: fine', '2026-12-01T11:00:00+00:00',
   1e-7, 'detail ' || char(1)),
  ('u3', 'f:3', 'plain', 'plain', 'info', 'network', 2, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:03+00:00', 0,
   '[1, "x"]', 'evidence', 'filelog:/var/log/b.log', 'dismiss', NULL, NULL, 12345678901234567890.0, NULL),
  ('u4', 'f:4', 'whole cost', '', 'info', 'security', 1, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:02+00:00', 0,
   CAST(X'5B22C0AF225D' AS TEXT), '', 'filelog:/var/log/c.log', 'none', '', NULL, 3, NULL);
)sql");
  // Read after the tool ran: its opening gives the file-log rows a LogTime line.
  const ToolRun listed = env_.run({"issues", "list", "--json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  const auto issues = seed.store().list_issues(false).value();
  // Four issues from the fixture and the four rows added here, none of them acknowledged. Without
  // this count a store that dropped the odd rows would still agree with a tool that dropped them
  // too.
  ASSERT_EQ(issues.size(), 8u);
  quorvex_lib::json::Json list = quorvex_lib::json::Json::array();
  for (const auto& issue : issues) list.push_back(quorvex_lib::models::to_json(issue));
  EXPECT_EQ(listed.out, quorvex_lib::json::dump_pretty(list) + "\n");
  EXPECT_NE(listed.out.find("\"recommendations\": [\n      \"\xC3\xA9 \xF0\x9F\x98\x80\","), std::string::npos);
  // The single FF byte in the title of u2 must become U+FFFD, which is EF BF BD in UTF-8, with the
  // text on both sides of it kept.
  EXPECT_NE(listed.out.find("invalid\xEF\xBF\xBD byte"), std::string::npos);
}

// Texts with NUL characters inside, a megabyte of evidence and recommendation
// texts that need reading as JSON, among enough rows that the listing is
// handed on in several blocks, in an order that table order is not.
TEST_F(CliIssues, JsonListOfNulsHugeTextsAndManyRowsIsTheTreeFormOfTheRecords) {
  Seed seed(env_);
  SqlProbe probe(env_.data_dir() / "quorvex.db");
  // The evidence of n1 is built from 500000 zero bytes: hex() makes a million digits of them, and
  // each pair `00` is replaced by an `e` and a NUL, which gives a million characters. The
  // recursive query adds 300 rows. Their last_seen seconds are (i * 7) % 60, so row 1 gets 07 and
  // row 9 gets 03, and the order by time differs from the order of insertion. Each fifth row is
  // acknowledged, and a third have the severity written `Info`.
  probe.exec(std::string(kInsertEveryColumn) + R"sql(
  ('n1', 'n:1', 'before' || char(0) || 'after', char(0), 'warning', 'other', 2, '2026-12-01T10:00:00+00:00',
   '2026-12-01T10:00:09' || char(0) || '+00:00', 0, '["nul \u0000 inside", "Open Task Manager"]',
   replace(hex(zeroblob(500000)), '00', 'e' || char(0)), 'filelog:/var/log/n.log', 'none', char(0), NULL, NULL,
   'x' || char(0));
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, last_seen,
                    acknowledged, recommendations_json, evidence, source)
SELECT printf('m%03d', i), printf('m:%d', i), printf('Many %d', i), 'S', CASE i % 3 WHEN 0 THEN 'critical'
       WHEN 1 THEN 'warning' ELSE 'Info' END, 'updates', 1 + i % 4, '2026-12-01T10:00:00+00:00',
       printf('2026-12-01T10:00:%02d+00:00', (i * 7) % 60), i % 5 = 0, '[" a ", "b\/c"]', NULL,
       printf('filelog:/var/log/m%d.log', i % 3)
FROM n;
)sql");
  // The open listing leaves out the 60 acknowledged rows of the 300, and --all brings them back.
  // The tool has to follow the store in both cases, in content and in order.
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "open only");
    std::vector<std::string> args = {"issues", "list", "--json"};
    if (all) args.push_back("--all");
    const ToolRun listed = env_.run(args);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, tree_form(seed.store().list_issues(all).value()));
  }
  // The group is given in mixed case, so the filter must ignore case on the JSON path as well.
  const ToolRun filtered = env_.run({"issues", "list", "--json", "--severity", "critical", "--group", "LOG:/var/log"});
  EXPECT_EQ(filtered.status, 0) << filtered.err;
  auto issues = seed.store().list_issues(false).value();
  // The expected list is filtered here without using the tool's own filter. A prefix test on the
  // source is enough, because all the file logs in this database lie directly in /var/log.
  // Removing items keeps the order of the rest, so the order is compared too. The critical disk
  // issue drops out, since its source is a threshold.
  std::erase_if(issues, [](const quorvex_lib::models::Issue& issue) {
    return issue.severity != Severity::critical || !issue.source.starts_with("filelog:/var/log/");
  });
  // Guards against comparing two empty or tiny lists. A hundred of the added rows are critical,
  // and the 20 of them whose number divides by 15 are acknowledged, so about 80 are left.
  ASSERT_GT(issues.size(), 10u);
  EXPECT_EQ(filtered.out, tree_form(issues));
}

// A row that does not read fails the listing before any of it is printed,
// also when the filters would have left that row out.
TEST_F(CliIssues, JsonListWithAnUnreadableRowPrintsNothingAndFails) {
  SqlProbe probe(env_.data_dir() / "quorvex.db");
  // The title is a blob where text is expected. The row is `info`, so the second command below
  // would filter it out, and still has to fail on it.
  probe.exec(std::string(kInsertEveryColumn) + R"sql(
  ('b1', 'b:1', X'00FF', 's', 'info', 'other', 1, '2026-12-01T10:00:00+00:00', '2026-12-01T10:00:00+00:00', 0, '[]',
   NULL, 'threshold:cpu', 'none', NULL, NULL, NULL, NULL);
)sql");
  for (const auto& args : {std::vector<std::string>{"issues", "list", "--json"},
                           std::vector<std::string>{"issues", "list", "--json", "--severity", "critical"}}) {
    SCOPED_TRACE(args.back());
    const ToolRun listed = env_.run(args);
    EXPECT_EQ(listed.status, 1);
    // Rows that do read must not appear first: a half-printed array would look like output to a
    // program that reads it. The column in the message counts from zero, so index 2 is the title,
    // after id and fingerprint.
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find("invalid column type at index 2 (title)"), std::string::npos) << listed.err;
  }
}

TEST_F(CliIssues, JsonFormsAreTheRecordsAsStored) {
  Seed seed(env_);
  const auto issues = seed.store().list_issues(false).value();
  // Here the records are the ordinary ones of the fixture. The same store that the tool opens
  // gives the expected text, for the list and then for a single issue, which is printed as a bare
  // object and not as an array of one.
  quorvex_lib::json::Json list = quorvex_lib::json::Json::array();
  for (const auto& issue : issues) list.push_back(quorvex_lib::models::to_json(issue));
  const ToolRun listed = env_.run({"issues", "list", "--json"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, quorvex_lib::json::dump_pretty(list) + "\n");

  const ToolRun shown = env_.run({"issues", "show", vars_["SYSLOG"], "--json"});
  EXPECT_EQ(shown.status, 0);
  const auto stored = seed.store().get_issue(vars_["SYSLOG"]).value().value();
  EXPECT_EQ(shown.out, quorvex_lib::json::dump_pretty(quorvex_lib::models::to_json(stored)) + "\n");
  // JSON carries the escape character in its own escaped form.
  EXPECT_NE(shown.out.find("\\u001b[31mtwo"), std::string::npos);
}

TEST_F(CliIssues, DismissAndMarkSeenAcknowledge) {
  // The steps build on each other. Dismissing twice gives the same answer, so the command can be
  // repeated, but an unknown id gets its own note. As the disk issue is already dismissed, marking
  // `live` counts only Live info, and a second run counts 0. Marking the syslog file then leaves
  // App info alone in the last listing, though it is in the same group. Giving neither option
  // fails in the command with 1; giving both fails in the parser with 2.
  check(R"(
$ issues dismiss ${DISK}
> Dismissed issue ${DISK}.

$ issues dismiss ${DISK}
> Dismissed issue ${DISK}.

$ issues dismiss nosuch
> No open issue with id nosuch.

$ issues list --severity critical
> No matching issues.

$ issues list --all --severity critical
> [critical] Disk nearly full (1x)  ${DISK}
>     group: live
>
> 1 issue(s).

$ issues mark-seen --group live
> Marked 1 issue(s) seen in group live.

$ issues mark-seen --group live
> Marked 0 issue(s) seen in group live.

$ issues mark-seen --log /var/log/syslog
> Marked 1 issue(s) seen for /var/log/syslog.

$ issues mark-seen
! error: Provide --group <key> or --log <path>.
? 1

$ issues mark-seen --group live --log /var/log/syslog
! {{.+}}
! Run with --help for more information.
? 2

$ issues list
> [info] App info (1x)  ${APP}
>     group: log:/var/log
>
> 1 issue(s).
)");
}

TEST_F(CliIssues, ExplainNeedsAVerifiedKey) {
  // The issue exists, so the refusal comes from the missing key and not from the id. A new
  // environment has no key in its settings.
  check(R"(
$ issues explain ${DISK}
! error: Add and test a Gemini API key in Settings before using Ask Gemini
? 1
)");
}

TEST_F(CliIssues, GroupsListInFirstOccurrenceOrderWithFavourites) {
  {
    // The inner scope ends the Seed before the first command runs. The favourite is stored in
    // capitals to show that later matches ignore case.
    Seed seed(env_);
    seed.edit_settings([](auto& settings) { settings.favorite_group_keys = {"LIVE"}; });
  }
  // `Live` counts as starred because of the stored `LIVE`, and `unstar live` removes that entry.
  // Starring again stores the key as typed this time. `live` leads the list because the critical
  // disk issue, the first in the issue listing, belongs to it. Ignoring the log group takes it off
  // the list, and lifting the ignore does not bring its issues back, so the last listing still
  // shows one group.
  check(R"(
$ groups list
> * live  (2 open)
>   log:/var/log  (2 open)

$ groups list --json
> [
>   {
>     "favorite": true,
>     "key": "live",
>     "open_issues": 2
>   },
>   {
>     "favorite": false,
>     "key": "log:/var/log",
>     "open_issues": 2
>   }
> ]

$ groups star Live
> Group Live is already starred.

$ groups unstar live
> Unstarred group live.

$ groups unstar other:x
> Group other:x was not starred.

$ groups star live
> Starred group live.

$ groups star '  '
! error: Group key must not be empty.
? 1

$ groups ignore log:/var/log
> Ignoring group log:/var/log.

$ groups list
> * live  (2 open)

$ groups unignore log:/var/log
> No longer ignoring group log:/var/log.

$ groups list
> * live  (2 open)

$ groups star
! KEY is required
! Run with --help for more information.
? 2
)");
  Seed seed(env_);
  // One entry in lower case proves that the old `LIVE` was replaced and not joined by a second
  // spelling of the same group.
  EXPECT_EQ(seed.store().get_settings().value().favorite_group_keys, std::vector<std::string>{"live"});
}

// Folder names and log lines from outside, found by real scans: each stays
// inside the line the tool puts it on, in the listing and in the issue, with
// its line breaks and controls escaped and its directional controls marked.
// The JSON forms keep the source as stored.
TEST(CliIssuesOutsideText, NamesAndLogLinesNeverMakeALineOfTheirOwn) {
  // Each case gives the raw folder and log line, and the text the tool must show for them. The
  // group form is separate because group keys are lower-cased before they are escaped: `Seen`
  // becomes `seen`, but the marker for a directional control keeps its capital `U+202E`.
  struct Case {
    const char* name;
    std::string folder;  // below the watched folder; its app.log gets `line` twice
    std::string line;
    std::string shown_folder;
    std::string shown_group_folder;  // the folder as the lower-cased group key shows it
    std::string shown_line;
  };
  const Case cases[] = {
      {"a line feed that forges an issue line", "app\n[critical] Disk failing (9x)  0000", "error: disk one",
       "app\\n[critical] Disk failing (9x)  0000", "app\\n[critical] disk failing (9x)  0000", "error: disk one"},
      {"carriage return and tab", "app\rSeen:     9x\there", "error: disk two", "app\\rSeen:     9x\\there",
       "app\\rseen:     9x\\there", "error: disk two"},
      {"a directional override", "invoice\u202Egol.exe", "error: disk three", "invoice\u27E8U+202E\u27E9gol.exe",
       "invoice\u27E8U+202E\u27E9gol.exe", "error: disk three"},
      {"terminal controls in the log line", "plain", "error: \x1b]0;owned\x07 \u2066x\u2069 a\tb\rc", "plain", "plain",
       "error: \\x1B]0;owned\\x07 \u27E8U+2066\u27E9x\u27E8U+2069\u27E9 a\\tb\\rc"},
  };
  ToolEnv env;
  LoopbackServer site;
  const std::filesystem::path watched = env.root().path() / "watched";
  prepare_for_scans(env, site, watched);
  // The raw folder name is used as a real directory, so the line feeds and controls reach the scan
  // through the file system.
  const auto log_of = [&](const Case& c) { return watched / c.folder / "app.log"; };
  for (const auto& c : cases) {
    std::filesystem::create_directories(watched / c.folder);
    std::ofstream(log_of(c), std::ios::binary) << "started\n";
  }
  // The first scan meets the logs with only a harmless line in them. The error lines are appended
  // afterwards, so the second scan finds them as new text.
  run_ok(env, {"scan"});
  // Each stream is a temporary that closes at the end of its statement, so the lines are on disk
  // before the scan starts. The line is written twice, yet the issue counts 1x and shows it once
  // in its evidence.
  for (const auto& c : cases)
    std::ofstream(log_of(c), std::ios::binary | std::ios::app) << c.line << "\n" << c.line << "\n";
  run_ok(env, {"scan"});

  const auto issues = run_json(env, {"issues", "list", "--json"});
  const std::string dir = watched.string();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The source in the JSON is compared with the raw path, so a form that escaped it twice or
    // marked its controls would not be found here.
    const std::string source = "filelog:" + log_of(c).string();
    const auto found =
        std::find_if(issues.begin(), issues.end(), [&](const auto& issue) { return issue["source"] == source; });
    // Has to stop the test when nothing matches, since the iterator is dereferenced just below.
    ASSERT_NE(found, issues.end()) << issues.dump(2);
    const std::string id = (*found)["id"];

    // The filter takes the raw key, line feed and all, while the output shows the escaped one.
    // Only ASCII letters are lowered, in the watched path as well as in the folder.
    const std::string group = "log:" + quorvex_lib::text::ascii_lower(dir + "/" + c.folder);
    const ToolRun listed = env.run({"issues", "list", "--group", group});
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The whole output is compared, not searched. A folder name that broke out of its line would
    // add a line and fail the test even if the expected lines were all there.
    EXPECT_EQ(listed.out, "[info] Possible issue in " + c.shown_folder + " \u00B7 app.log (1x)  " + id +
                              "\n    group: log:" + quorvex_lib::text::ascii_lower(dir) + "/" + c.shown_group_folder +
                              "\n\n1 issue(s).\n");

    const std::string shown_path = dir + "/" + c.shown_folder + "/app.log";
    const ToolRun shown = env.run({"issues", "show", id});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The path appears in the title, summary, source and evidence, and each place must use the
    // escaped form. The two times are copied from the JSON because these issues come from real
    // scans and not from a fixed clock. `LogTime: none` fits log lines that carry no time of their
    // own.
    EXPECT_EQ(shown.out, "Possible issue in " + c.shown_folder +
                             " \u00B7 app.log [info]\n"
                             "Category: updates\n"
                             "Summary:  A concerning log line appeared in " +
                             shown_path +
                             ". Needs a quick review.\n"
                             "Seen:     1x\n"
                             "First:    " +
                             (*found)["first_seen"].get<std::string>() +
                             "\n"
                             "Last:     " +
                             (*found)["last_seen"].get<std::string>() +
                             "\n"
                             "Source:   filelog:" +
                             shown_path +
                             "\n"
                             "What to try:\n"
                             "  - Open Technical details to see the log excerpt.\n"
                             "  - If this looks routine for the app, Mark seen or Ignore the section.\n"
                             "  - Use Ask Gemini if you want a second opinion.\n"
                             "Evidence:\n"
                             "Path: " +
                             shown_path +
                             "\n"
                             "Location: " +
                             c.shown_folder +
                             "\n"
                             "LogTime: none\n"
                             "\n" +
                             c.shown_line + "\n");
  }
}

TEST(CliIssuesEmpty, EmptyDatabaseGivesNotes) {
  // Nothing is seeded, so the first command also has to cope with a new data directory. The text
  // forms give a note, and the JSON forms an empty array.
  ToolEnv env;
  run_check_text(env, R"(
$ issues list
> No matching issues.

$ issues list --json
> []

$ groups list
> No open issue groups.

$ groups list --json
> []
)");
}

}  // namespace
}  // namespace quorvex_test::cli
