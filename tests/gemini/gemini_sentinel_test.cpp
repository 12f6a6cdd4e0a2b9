// The API key must never leave the process except in its request header:
// every Gemini operation runs with the structured log installed, and every
// place the key could leak to is searched for it afterwards.
#include "core/json.hpp"
#include "core/text.hpp"
#include "gemini/operations.hpp"
#include "logbook/install.hpp"
#include "support/fake_gemini.hpp"
#include "support/log_capture.hpp"
#include "support/sql_probe.hpp"
#include "support/store_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quorvex_lib::gemini {
namespace {

using quorvex_test::FakeGemini;
using quorvex_test::FakeReply;

// The searches below are plain substring matches, so the value has to be distinctive enough never
// to turn up by chance in a log line, a request or a database page.
constexpr std::string_view kSentinel = "AIzaSy-SENTINEL-9d1e6b7c42";

// Opens in binary mode so that database pages come back byte for byte. A file that cannot be
// opened yields an empty string, in which no search finds anything.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool leaks(std::string_view text) { return text.find(kSentinel) != std::string_view::npos; }

// The operations run first and pile up what they return in outputs; the searches follow, over the
// requests, those outputs, the captured log events, the database rows and finally the raw files.
TEST(GeminiSentinelKey, NeverLeavesItsHeader) {
  // Logging is set up before the first operation, because the checks at the end read what was
  // logged into activity_log and quorvex.log.
  logbook::init_tracing();
  quorvex_test::LogCapture capture;
  FakeGemini fake;
  fake.use_as_endpoint();
  const auto data_dir = store::Store::data_dir();
  auto opened = store::Store::open(data_dir / "quorvex.db");
  ASSERT_TRUE(opened) << opened.error().chain();
  store::Store& store = **opened;

  const std::filesystem::path log_dir = data_dir / "Logs";
  std::filesystem::create_directories(log_dir);
  { std::ofstream(log_dir / "app.log") << "ERROR sync failed\n"; }
  auto upsert = quorvex_test::finding("filelog:app", "filelog:" + (log_dir / "app.log").string());
  const auto file_issue = store.upsert_issue(upsert);
  ASSERT_TRUE(file_issue);
  const auto threshold_issue = store.upsert_issue(quorvex_test::finding("threshold:memory"));
  ASSERT_TRUE(threshold_issue);
  ASSERT_TRUE(store.modify_settings([](models::AppSettings& settings) -> Result<bool> {
    settings.file_log_paths = {(store::Store::data_dir() / "Logs").string()};
    settings.gemini_auto_triage = true;
    return true;
  }));

  std::vector<std::string> outputs;
  // Generic because the operations return different result types. It keeps only the error chain of
  // a failure; successful values are serialised and added separately.
  const auto keep_error = [&](const auto& result) {
    if (!result) outputs.push_back(result.error().chain());
  };
  // A refused key, a working one, then every operation with it, some failing.
  fake.push(FakeReply::json(401, {{"error", {{"message", "API key not valid"}}}}));
  // The padding does not hide a leak: leaks() looks for the bare key, so it matches the text with
  // or without the surrounding spaces.
  keep_error(test_gemini_key(store, "  " + std::string(kSentinel) + " "));
  keep_error(test_gemini_key(store, std::string(kSentinel)));
  const auto ready = gemini_settings_ready(store);
  ASSERT_TRUE(ready) << ready.error().chain();

  const auto eval = gemini_system_eval(store, [] { return Result<models::HealthSummary>(models::HealthSummary{}); });
  keep_error(eval);
  if (eval) outputs.push_back(json::dump(to_json(*eval)));
  fake.push(FakeReply{});  // an empty 200 answer
  keep_error(gemini_issue_lookup(store, file_issue->issue.id));
  const auto models = list_gemini_models(store);
  keep_error(models);
  if (models) outputs.push_back(json::dump(json::array_of(*models)));

  TriageState state;
  fake.push(FakeReply::json(429, nlohmann::json::object()));
  fake.push(FakeReply::text("## Decision\n**Yes** \xE2\x80\x94 real."));
  // One queued answer is a 429 and the other a usable decision, so of the two issues exactly one
  // counts as assessed. Each activity update passed to the callback is kept for the search too.
  const auto assessed = process_auto_triage_with(
      state, store, {file_issue->issue.id, threshold_issue->issue.id},
      [&](const GeminiActivity& activity) { outputs.push_back(json::dump(to_json(activity))); });
  ASSERT_TRUE(assessed) << assessed.error().chain();
  EXPECT_EQ(*assessed, 1u);
  outputs.push_back(json::dump(to_json(gemini_activity(state, store))));

  // Without a minimum count the loop over the requests could pass by having nothing to look at.
  ASSERT_GE(fake.request_count(), 8u);
  for (const auto& request : fake.requests()) {
    EXPECT_FALSE(leaks(request.target)) << request.target;
    EXPECT_FALSE(leaks(request.body)) << request.target;
    for (const auto& [name, value] : request.headers) {
      const bool key_header = quorvex_lib::text::equals_ignore_ascii_case(name, "x-goog-api-key");
      // Equality checks both directions: the key header must carry the key (true and true), while
      // any other header must not (false and false).
      EXPECT_EQ(leaks(value), key_header) << name;
    }
  }
  for (const auto& output : outputs) EXPECT_FALSE(leaks(output)) << output;
  for (const auto& event : capture.events()) {
    EXPECT_FALSE(leaks(event.message)) << event.message;
    EXPECT_FALSE(leaks(event.fields_json())) << event.message;
  }
  // Shows that the capture was recording when the key was refused, so finding no key in its events
  // means something.
  EXPECT_TRUE(capture.contains("Gemini key verification failed"));

  quorvex_test::SqlProbe probe(data_dir / "quorvex.db");
  EXPECT_GT(probe.integer("SELECT COUNT(*) FROM activity_log"), 0);
  for (const auto& row : probe.rows("SELECT * FROM activity_log")) {
    for (const auto& column : row) EXPECT_FALSE(leaks(column)) << column;
  }
  EXPECT_FALSE(leaks(probe.text("SELECT json FROM settings")));
  const std::string text_log = file_bytes(data_dir / "quorvex.log");
  EXPECT_NE(text_log.find("Gemini key verification failed"), std::string::npos);
  EXPECT_FALSE(leaks(text_log));
  // With a keyring the key is not in the database file at all.
  EXPECT_FALSE(leaks(file_bytes(data_dir / "quorvex.db")));
  // In SQLite's write-ahead mode recent changes can sit in this file before they reach the main
  // one, so both are searched.
  EXPECT_FALSE(leaks(file_bytes(data_dir / "quorvex.db-wal")));
}

}  // namespace
}  // namespace quorvex_lib::gemini
