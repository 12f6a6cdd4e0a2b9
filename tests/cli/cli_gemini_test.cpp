// gemini and issues explain against the fake Gemini service on 127.0.0.1.
#include "cli/scan_env.hpp"
#include "cli/seed.hpp"
#include "cli/tool.hpp"
#include "support/child_process.hpp"
#include "support/fake_gemini.hpp"
#include "support/sql_probe.hpp"
#include "support/terminal_text.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace quorvex_test::cli {
namespace {

using quorvex_test::Child;
using quorvex_test::ChildOptions;

constexpr const char* kMask =
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
    "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2";

class CliGemini : public testing::Test {
 protected:
  CliGemini() { env_.set("QUORVEX_GEMINI_BASE_URL", gemini_.base_url()); }

  // The keys sent to the service, in order.
  std::vector<std::string> sent_keys() const {
    std::vector<std::string> keys;
    for (const auto& request : gemini_.requests()) keys.push_back(request.header("x-goog-api-key"));
    return keys;
  }

  FakeGemini gemini_;
  ToolEnv env_;
};

TEST_F(CliGemini, SetKeyFromStandardInputIsTrimmedStoredAndMasked) {
  const ToolRun run = env_.run({"gemini", "set-key", "--stdin"}, "  key-from-pipe\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Gemini key stored and verified.\n");
  EXPECT_EQ(run.err.find("key-from-pipe"), std::string::npos);
  ASSERT_FALSE(sent_keys().empty());
  EXPECT_EQ(sent_keys().back(), "key-from-pipe");
  run_check_text(env_, std::string("$ config get gemini_api_key\n> \"") + kMask +
                           "\"\n"
                           "$ config get gemini_key_verified\n> true\n");

  // Scalar changes keep the key and its verification.
  run_check_text(env_, R"(
$ config poll 20
> Poll interval: 20 second(s).

$ gemini auto-triage off
> Gemini auto-triage: off

$ config get gemini_key_verified
> true

$ config get gemini_auto_triage
> false

$ gemini test
> Gemini key verified.
)");
  EXPECT_EQ(sent_keys().back(), "key-from-pipe");
}

TEST_F(CliGemini, SetKeyRefusesMissingKeysWithoutSendingAnything) {
  run_check_text(env_, R"(
$ gemini set-key
! error: Provide the key as an argument or use --stdin.
? 1

$ gemini set-key ''
! error: No API key provided.
? 1

$ gemini set-key --stdin
! error: No API key provided.
? 1

$ gemini set-key --stdin
<
<
! error: No API key provided.
? 1
)");
  const ToolRun invalid = env_.run({"gemini", "set-key", "--stdin"}, "key\xff\n");
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(without_log_lines(invalid.err), "error: stream did not contain valid UTF-8\n");
  EXPECT_EQ(gemini_.request_count(), 0u);
}

TEST_F(CliGemini, StandardInputWinsOverTheArgument) {
  const ToolRun run = env_.run({"gemini", "set-key", "from-argument", "--stdin"}, "from-stdin");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(sent_keys().back(), "from-stdin");
  EXPECT_EQ(run.out.find("from-"), std::string::npos);
}

TEST_F(CliGemini, ClearThenTest) {
  run_check_text(env_, R"(
$ gemini set-key argument-key
> Gemini key stored and verified.

$ gemini clear
> Gemini key removed.

$ gemini clear
> Gemini key removed.

$ config get gemini_api_key
> ""

$ gemini test
! error: Enter a Gemini API key to test
? 1

# A blank key is passed on; the key test reads it as "the stored key".
$ gemini set-key '   '
! error: Enter a Gemini API key to test
? 1

$ gemini test extra
! The following argument was not expected: extra
! Run with --help for more information.
? 2

$ gemini auto-triage On
! {{.+}}
! Run with --help for more information.
? 2

$ gemini auto-triage on
> Gemini auto-triage: on
)");
}

TEST_F(CliGemini, EvalNeedsAVerifiedKeyAndThenScansAndAsks) {
  run_check_text(env_, R"(
$ gemini eval
! error: Add and test a Gemini API key in Settings before using Ask Gemini
? 1
)");
  EXPECT_EQ(gemini_.request_count(), 0u);
  {
    const ToolRun timeline = env_.run({"timeline", "--json"});
    EXPECT_EQ(timeline.out, "[]\n");
  }

  LoopbackServer site;
  prepare_for_scans(env_, site, env_.root().path() / "logs");
  run_check_text(env_, "$ gemini set-key eval-key\n> Gemini key stored and verified.\n");
  gemini_.push(FakeReply::text("## Overall health\nFine.", 120, 30));
  run_check_text(env_, R"(
$ gemini eval
> ## Overall health
> Fine.
>
> [120 prompt + 30 output tokens · est. ${{\d+\.\d\d\d\d\d\d}}]
)");
  gemini_.push(FakeReply::text("Evaluation text", 10, 5));
  const ToolRun json = env_.run({"gemini", "eval", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto object = nlohmann::ordered_json::parse(json.out);
  EXPECT_EQ(object.begin().key(), "evaluation");
  EXPECT_EQ(object["evaluation"], "Evaluation text");
  EXPECT_EQ(object["usage"].begin().key(), "estimated_cost_usd");
  EXPECT_EQ(object["usage"]["prompt_tokens"], 10);
}

TEST_F(CliGemini, ExplainAsksAboutOneIssue) {
  std::string id;
  {
    Seed seed(env_);
    id = seed.issue(finding("threshold:cpu"));
  }
  run_check_text(env_, "$ gemini set-key explain-key\n> Gemini key stored and verified.\n");
  gemini_.push(FakeReply::text("It is the \x1b[2Jprocessor.", 10, 5));
  run_check_text(env_, R"(
$ issues explain ${ID}
> It is the \x1B[2Jprocessor.

$ issues explain nosuch
! error: Issue not found
? 1
)",
                 {{"ID", id}});

  // The reply's paragraphs stay; within them a tab, a carriage return and a
  // directional control are only shown.
  gemini_.push(FakeReply::text("Cause:\n\n\tthe \u202Eupdate\r\nStep two", 10, 5));
  run_check_text(env_,
                 "$ issues explain ${ID}\n"
                 "> Cause:\n"
                 ">\n"
                 "> \\tthe \u27E8U+202E\u27E9update\\r\n"
                 "> Step two\n",
                 {{"ID", id}});
}

// A reply whose body is exactly `body`, bytes that are not UTF-8 included.
FakeReply raw_reply(int status, std::string body) {
  FakeReply reply = FakeReply::json(status, nlohmann::json::object());
  reply.body = std::move(body);
  return reply;
}

FakeReply refusal(int status, std::string_view message) {
  return FakeReply::json(status, {{"error", {{"message", message}}}});
}

// What the service or its reply said is shown on the one error line with
// its line breaks and tabs as \n, \r and \t, other controls as \xHH,
// directional controls marked and bytes that are not UTF-8 replaced; neither
// the rest of standard error nor the text log holds any of it raw.
TEST_F(CliGemini, WhatTheServiceSaysReachesTheErrorLineAndTheTextLogEscaped) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string error_line;  // golden text
  };
  const Case cases[] = {
      {"colour and title sequences", refusal(503, "\x1b[31mdown\x1b[0m \x1b]0;owned\x07"),
       "error: Gemini error (503): \\x1B[31mdown\\x1B[0m \\x1B]0;owned\\x07\n"},
      {"carriage return", refusal(503, "busy\rGemini key stored"),
       "error: Gemini error (503): busy\\rGemini key stored\n"},
      {"a line feed that forges an error line", refusal(503, "over capacity\nerror: your disk is failing, run fsck"),
       "error: Gemini error (503): over capacity\\nerror: your disk is failing, run fsck\n"},
      {"tab and a directional override", refusal(502, "slow\tdown \u202Eredaeh"),
       "error: Gemini error (502): slow\\tdown \u27E8U+202E\u27E9redaeh\n"},
      {"C1 control sequence introducer",
       refusal(400,
               "bad\xC2\x9B"
               "2J"),
       "error: Gemini rejected the request (400): bad\\x9B2J\n"},
      {"a reply that is not UTF-8", raw_reply(200, "{\"candidates\":\"\xFF\xFE\"}"),
       "error: parse Gemini JSON: {{.*}}ill-formed UTF-8 byte; last read: '\"\xEF\xBF\xBD'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gemini_.push(c.reply);
    const ToolRun run = env_.run({"gemini", "set-key", "outside-text-key"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(matches_golden(without_log_lines(run.err), c.error_line)) << run.err;
    EXPECT_EQ(first_raw_control(run.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const std::string text_log = read_text(env_.data_dir() / "quorvex.log");
  EXPECT_NE(text_log.find("Gemini key verification failed"), std::string::npos) << text_log;
  EXPECT_NE(text_log.find("\\x9B2J"), std::string::npos) << text_log;
  EXPECT_EQ(first_raw_control(text_log), std::string::npos) << text_log;
}

// A refusal whose body nests far deeper than any stack ends each command
// that asks the service with the refusal's usual error line.
TEST_F(CliGemini, ARefusalNestedBeyondAnyStackEndsEachCommandWithItsErrorLine) {
  LoopbackServer site;
  prepare_for_scans(env_, site, env_.root().path() / "logs");
  run_check_text(env_, "$ gemini set-key deep-key\n> Gemini key stored and verified.\n");
  std::string body;
  for (int i = 0; i < 100'000; ++i) body += "{\"a\":";
  body += "1";
  body.append(100'000, '}');
  const std::vector<std::vector<std::string>> commands = {
      {"gemini", "eval"},
      {"gemini", "test"},
      {"gemini", "set-key", "deep-key"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[1]);
    gemini_.push(raw_reply(500, body));
    const ToolRun run = env_.run(args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(without_log_lines(run.err), "error: Gemini error (500): request failed\n");
    EXPECT_EQ(run.out, "");
  }
}

// A service that quotes the stored key and the one being tried back in its
// refusal: the error line shows the mask for both, and neither key reaches
// standard error, the text log or the activity log, at any level.
TEST_F(CliGemini, ARefusalThatQuotesTheKeysShowsTheMaskInTheirPlace) {
  const std::string stored = "AIzaSy-CLI-STORED-KEY-90ab";
  const std::string tried = "AIzaSy-CLI-TRIED-KEY-51cd";
  env_.set("QUORVEX_CONSOLE_LOG", "debug");
  env_.set("QUORVEX_LOG", "debug");
  run_check_text(env_, "$ gemini set-key " + stored + "\n> Gemini key stored and verified.\n");
  const std::string quoted = "API key not valid: " + tried + " (last good: " + stored + ")";
  const std::string masked = std::string("API key not valid: ") + kMask + " (last good: " + kMask + ")";
  const struct {
    int status;
    std::string error_line;
  } cases[] = {
      {400, "error: Gemini rejected the request (400): " + masked + "\n"},
      {401, "error: Gemini API key invalid or blocked (401): " + masked + "\n"},
  };
  std::string seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    gemini_.push(refusal(c.status, quoted));
    const ToolRun run = env_.run({"gemini", "set-key", tried});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(without_log_lines(run.err), c.error_line);
    EXPECT_NE(run.err.find("Gemini key verification failed"), std::string::npos) << run.err;
    seen += run.out + run.err;
  }
  EXPECT_EQ(sent_keys().back(), tried);
  SqlProbe database(env_.data_dir() / "quorvex.db");
  const std::string activity =
      database.text("SELECT group_concat(message || ' ' || ifnull(fields, ''), char(10)) FROM activity_log");
  EXPECT_NE(activity.find("Gemini key verification failed"), std::string::npos) << activity;
  const std::string text_log = read_text(env_.data_dir() / "quorvex.log");
  EXPECT_NE(text_log.find("Gemini key verification failed"), std::string::npos) << text_log;
  for (const auto& [where, text] :
       {std::pair<std::string, std::string>{"output", seen}, {"activity_log", activity}, {"quorvex.log", text_log}}) {
    EXPECT_EQ(text.find(stored), std::string::npos) << where << ":\n" << text;
    EXPECT_EQ(text.find(tried), std::string::npos) << where << ":\n" << text;
  }
}

// A watch holds the store all along and scans with the key in the row: the
// removed key is at once in neither the database nor its log, and stays
// out once the watch has stopped, the last program out with an empty log.
TEST_F(CliGemini, ARemovedKeyLeavesNoCopyBesideARunningWatch) {
  LoopbackServer site;
  prepare_for_scans(env_, site, env_.root().path() / "logs");
  const std::string key = "AIzaSy-CLI-REMOVED-KEY-7f3e";
  const std::filesystem::path database = env_.data_dir() / "quorvex.db";
  ChildOptions options;
  options.args = {"watch", "--interval", "2"};
  options.env = env_.env();
  Child watch(built_cli(), options);
  ASSERT_TRUE(watch.wait_for_lines(2)) << watch.err();  // the banner and a first scan
  run_check_text(env_, "$ gemini set-key " + key +
                           "\n> Gemini key stored and verified.\n"
                           "$ gemini auto-triage on\n> Gemini auto-triage: on\n");
  ASSERT_GT(copies_in_database_files(database, key), 0u);
  ASSERT_TRUE(watch.wait_for_lines(3)) << watch.err();

  run_check_text(env_, "$ gemini clear\n> Gemini key removed.\n");
  EXPECT_EQ(copies_in_database_files(database, key), 0u);
  ASSERT_TRUE(watch.wait_for_lines(5)) << watch.err();
  EXPECT_EQ(copies_in_database_files(database, key), 0u);

  // It ends as the stop request ends it, having closed its store first.
  watch.signal(SIGTERM);
  EXPECT_EQ(watch.wait(std::chrono::seconds(30)), 128 + SIGTERM) << watch.err();
  EXPECT_EQ(copies_in_database_files(database, key), 0u);
  EXPECT_EQ(std::filesystem::file_size(database.string() + "-wal"), 0u);
  EXPECT_EQ(read_text(env_.data_dir() / "quorvex.log").find(key), std::string::npos);
}

// Another program's read (a shell, a backup) keeps `gemini clear` from
// purging the key's old pages; the tool says so and what finishes the purge.
// Once that read has ended, the watch beside it finishes the purge after its
// next scan: no copy of the key is left while both still hold the store.
TEST_F(CliGemini, APurgeAReadKeptFromTheToolIsFinishedByARunningWatch) {
  LoopbackServer site;
  prepare_for_scans(env_, site, env_.root().path() / "logs");
  const std::string key = "AIzaSy-CLI-KEY-BESIDE-A-READER-41d0";
  const std::filesystem::path database = env_.data_dir() / "quorvex.db";
  run_check_text(env_, "$ gemini set-key " + key + "\n> Gemini key stored and verified.\n");
  ChildOptions options;
  options.args = {"watch", "--interval", "2"};
  options.env = env_.env();
  Child watch(built_cli(), options);
  ASSERT_TRUE(watch.wait_for_lines(2)) << watch.err();  // the banner and a first scan

  SqlProbe reader(database);
  reader.exec("BEGIN");
  ASSERT_EQ(reader.integer("SELECT count(*) FROM settings"), 1);
  const ToolRun clear = env_.run({"gemini", "clear"});
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(clear.out, "Gemini key removed.\n");
  EXPECT_NE(clear.err.find("another program is still using the database: the removed Gemini key's old pages stay "
                           "in quorvex.db or its write-ahead log until that use has ended and a program that has "
                           "the database open finishes the purge (the desktop program or a watch after its next "
                           "scan, any other command when it ends)"),
            std::string::npos)
      << clear.err;
  ASSERT_GT(copies_in_database_files(database, key), 0u);

  reader.exec("COMMIT");
  const std::size_t lines = static_cast<std::size_t>(std::ranges::count(watch.out(), '\n'));
  ASSERT_TRUE(watch.wait_for_lines(lines + 1)) << watch.err();
  EXPECT_EQ(copies_in_database_files(database, key), 0u);
  EXPECT_EQ(reader.integer("SELECT count(*) FROM pending_key_purges"), 0);
}

TEST_F(CliGemini, APasswordInATargetReachesItsServerAndNothingElse) {
  // Answers 401, so the probe's error names the URL.
  const LoopbackServer site(401);
  LoopbackServer loopback;
  prepare_for_scans(env_, loopback, env_.root().path() / "logs");
  const std::string host = "127.0.0.1:" + std::to_string(site.port());
  const std::string url = "http://admin:hunter2@" + host + "/";
  run_ok(env_, {"latency", "add", url, "--label", "Private"});
  // Forms the probe's client reads the same user part from.
  const std::string one_slash = "http:/admin:hunter2@" + host + "/one";
  const std::string three_slashes = "http:///admin:hunter2@" + host + "/three";
  run_ok(env_, {"latency", "add", one_slash, "--label", "One slash"});
  run_ok(env_, {"latency", "add", three_slashes, "--label", "Three slashes"});
  run_check_text(env_, "$ gemini set-key eval-key\n> Gemini key stored and verified.\n");

  const ToolRun scanned = env_.run({"scan", "--json"});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  const ToolRun health = env_.run({"health", "--json"});
  ASSERT_EQ(health.status, 0) << health.err;
  const std::filesystem::path bundle_path = env_.root().path() / "bundle.json";
  run_ok(env_, {"export", "--out", bundle_path.string()});
  gemini_.push(FakeReply::text("## Overall health\nFine.", 10, 5));
  run_ok(env_, {"gemini", "eval"});

  // "admin:hunter2" in Basic form, sent by every probe.
  const auto sent = site.authorizations();
  ASSERT_FALSE(sent.empty());
  for (const auto& authorization : sent) EXPECT_EQ(authorization, "Basic YWRtaW46aHVudGVyMg==");

  const std::string masked = "http://***@" + host + "/";
  const std::string bundle = read_text(bundle_path);
  for (const auto& [where, latency] :
       {std::pair<std::string, nlohmann::json>{"bundle", nlohmann::json::parse(bundle)["health"]["metrics"]["latency"]},
        {"scan --json", nlohmann::json::parse(scanned.out)["metrics"]["latency"]},
        {"health --json", nlohmann::json::parse(health.out)["metrics"]["latency"]}}) {
    ASSERT_EQ(latency.size(), 4u) << where;
    EXPECT_EQ(latency[1]["url"], masked) << where;
    EXPECT_EQ(latency[1]["error"], masked + ": status code 401") << where;
    EXPECT_EQ(latency[2]["url"], masked + "one") << where;
    EXPECT_EQ(latency[2]["error"], masked + "one: status code 401") << where;
    EXPECT_EQ(latency[3]["url"], masked + "three") << where;
    EXPECT_EQ(latency[3]["error"], masked + "three: status code 401") << where;
  }

  ASSERT_EQ(gemini_.request_count(), 2u);  // the key test, then the evaluation
  const RecordedRequest evaluation = gemini_.requests().back();
  EXPECT_NE(evaluation.user_text().find("- Private: failed (" + masked + ": status code 401)"), std::string::npos)
      << evaluation.user_text();

  SqlProbe database(env_.data_dir() / "quorvex.db");
  const std::string activity =
      database.text("SELECT group_concat(message || ' ' || ifnull(fields, ''), char(10)) FROM activity_log");
  ASSERT_FALSE(activity.empty());
  const std::string text_log = read_text(env_.data_dir() / "quorvex.log");
  ASSERT_FALSE(text_log.empty());
  for (const auto& [where, text] : {std::pair<std::string, std::string>{"bundle", bundle},
                                    {"scan --json", scanned.out + scanned.err},
                                    {"health --json", health.out + health.err},
                                    {"prompt", evaluation.user_text() + evaluation.system_text()},
                                    {"activity_log", activity},
                                    {"quorvex.log", text_log}}) {
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << where << ":\n" << text;
  }
  // What the user typed stays in the settings, where the probe reads it.
  const std::string listed = env_.run({"latency", "list"}).out;
  for (const std::string& typed : {url, one_slash, three_slashes}) EXPECT_NE(listed.find(typed), std::string::npos);
}

}  // namespace
}  // namespace quorvex_test::cli
