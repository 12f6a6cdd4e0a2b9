#include "core/json.hpp"
#include "models/records.hpp"
#include "support/decimal_comma.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace quorvex_lib::models {
namespace {

TEST(Enumerations, SeverityFromTextFoldsCaseButDoesNotTrim) {
  const std::pair<const char*, Severity> cases[] = {
      {"critical", Severity::critical}, {"CRITICAL", Severity::critical},     {"Info", Severity::info},
      {"Warning", Severity::warning},   {"critical ", Severity::warning},     {" info", Severity::warning},
      {"", Severity::warning},          {"Informational", Severity::warning},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(severity_from_str(input), expected) << '"' << input << '"';
}

TEST(Enumerations, CategoryFromTextFallsBackToOther) {
  const std::pair<const char*, Category> cases[] = {
      {"Network", Category::network},
      {"PERFORMANCE", Category::performance},
      {"security", Category::security},
      {"update", Category::other},
      {"", Category::other},
      {" storage", Category::other},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(category_from_str(input), expected) << '"' << input << '"';
}

TEST(Enumerations, TextsRoundTrip) {
  for (auto s : {Severity::critical, Severity::warning, Severity::info}) EXPECT_EQ(severity_from_str(as_str(s)), s);
  for (auto c : {Category::performance, Category::stability, Category::storage, Category::network, Category::updates,
                 Category::security, Category::other}) {
    EXPECT_EQ(category_from_str(as_str(c)), c);
  }
}

TEST(RecordJson, IssueWritesEveryKeyInFieldOrderWithNulls) {
  Issue issue;
  issue.id = "0b7c6c1e-8f0a-4f5e-9d36-1f2a3b4c5d6e";
  issue.fingerprint = "threshold:cpu";
  issue.title = "High CPU";
  issue.summary = "CPU is busy";
  issue.severity = Severity::critical;
  issue.category = Category::performance;
  issue.occurrence_count = 3;
  issue.first_seen = "2026-03-01T08:15:02+00:00";
  issue.last_seen = "2026-03-01T08:15:02.412870+00:00";
  issue.recommendations = {"Close apps", "Restart"};
  issue.source = "threshold";
  EXPECT_EQ(json::dump(to_json(issue)),
            R"({"id":"0b7c6c1e-8f0a-4f5e-9d36-1f2a3b4c5d6e","fingerprint":"threshold:cpu","title":"High CPU",)"
            R"("summary":"CPU is busy","severity":"critical","category":"performance","occurrence_count":3,)"
            R"("first_seen":"2026-03-01T08:15:02+00:00","last_seen":"2026-03-01T08:15:02.412870+00:00",)"
            R"("acknowledged":false,"recommendations":["Close apps","Restart"],"evidence":null,"source":"threshold",)"
            R"("triage_status":"none","triage_summary":null,"triage_detail":null,"triaged_at":null,)"
            R"("triage_cost_usd":null})");

  issue.evidence = "Path: /x";
  issue.triage_cost_usd = 0.00025;
  issue.recommendations.clear();
  const auto written = to_json(issue);
  EXPECT_EQ(written["evidence"], "Path: /x");
  EXPECT_EQ(json::dump(written["triage_cost_usd"]), "0.00025");
  EXPECT_EQ(json::dump(written["recommendations"]), "[]");
}

TEST(RecordJson, MetricsPrintFloatsInShortestFormAndNullsWithoutWifi) {
  HealthMetrics metrics;
  metrics.cpu_percent = 12.3f;
  metrics.memory_percent = 100.0f;
  metrics.disk_free_percent = 0.1f;
  metrics.disk_total_gb = 460.4;
  metrics.disk_free_gb = 100;
  EXPECT_EQ(json::dump(to_json(metrics)),
            R"({"cpu_percent":12.3,"memory_percent":100.0,"disk_free_percent":0.1,"disk_total_gb":460.4,)"
            R"("disk_free_gb":100.0,"wifi_signal_percent":null,"wifi_connected":false,"wifi_available":false,)"
            R"("top_cpu_process":null,"top_memory_process":null,"latency":[]})");

  metrics.cpu_percent = std::numeric_limits<float>::quiet_NaN();
  metrics.disk_free_gb = std::numeric_limits<double>::infinity();
  metrics.wifi_signal_percent = 0.7f;
  const auto written = to_json(metrics);
  EXPECT_TRUE(written["cpu_percent"].is_null());
  EXPECT_TRUE(written["disk_free_gb"].is_null());
  EXPECT_EQ(json::dump(written["wifi_signal_percent"]), "0.7");
}

TEST(RecordJson, NumbersAreWrittenAlikeUnderADecimalCommaLocale) {
  HealthSummary summary;
  summary.metrics.cpu_percent = 26.67f;
  summary.metrics.memory_percent = 71.25f;
  summary.metrics.disk_free_percent = 43.9f;
  summary.metrics.disk_total_gb = 460.43;
  summary.metrics.disk_free_gb = 202.1;
  summary.metrics.wifi_signal_percent = 58.5f;
  const std::string in_c_locale = json::dump(to_json(summary));
  ASSERT_NE(in_c_locale.find(R"("cpu_percent":26.67,)"), std::string::npos) << in_c_locale;

  quorvex_test::DecimalCommaLocale decimal_comma;
  ASSERT_TRUE(decimal_comma.active()) << quorvex_test::kDecimalCommaLocale << " is missing: run scripts/install-deps";
  EXPECT_EQ(json::dump(to_json(summary)), in_c_locale);
}

TEST(RecordJson, LatencyResultWritesTimeOrError) {
  const LatencyResult failed{"https://a.test", "a.test", false, std::nullopt, "timed out"};
  EXPECT_EQ(json::dump(to_json(failed)),
            R"({"url":"https://a.test","label":"a.test","ok":false,"rtt_ms":null,"error":"timed out"})");
  const LatencyResult ok{"https://a.test", "a.test", true, 42, std::nullopt};
  EXPECT_EQ(json::dump(to_json(ok)), R"({"url":"https://a.test","label":"a.test","ok":true,"rtt_ms":42,"error":null})");
}

TEST(RecordJson, SummaryTimelineGroupAndExport) {
  HealthSummary summary;
  summary.score = 87;
  summary.status_line = "All good";
  summary.open_warning = 2;
  summary.last_scan = "2026-03-01T08:15:02+00:00";
  const auto summary_json = json::dump(to_json(summary));
  EXPECT_TRUE(summary_json.starts_with(R"({"score":87,"status_line":"All good","metrics":{"cpu_percent":0.0,)"));
  EXPECT_TRUE(summary_json.ends_with(
      R"("latency":[]},"open_critical":0,"open_warning":2,"open_info":0,"last_scan":"2026-03-01T08:15:02+00:00"})"));

  EXPECT_EQ(json::dump(to_json(TimelinePoint{"2026-03-01T08:15:02+00:00", 100, 1, 2})),
            R"({"timestamp":"2026-03-01T08:15:02+00:00","score":100,"critical_count":1,"warning_count":2})");
  EXPECT_EQ(json::dump(to_json(GroupSummary{"log:/var/log", "System logs", "Quiet", "2026-03-01T08:15:02+00:00", {}})),
            R"({"group_key":"log:/var/log","label":"System logs","summary":"Quiet",)"
            R"("generated_at":"2026-03-01T08:15:02+00:00","cost_usd":null})");

  ExportBundle bundle;
  bundle.exported_at = "2026-03-01T08:15:02+00:00";
  bundle.issues.push_back(Issue{});
  const auto written = to_json(bundle);
  std::vector<std::string> keys;
  for (const auto& item : written.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"exported_at", "health", "issues", "note"}));
  EXPECT_EQ(written["issues"].size(), 1u);
  EXPECT_EQ(written["note"], "Local export only \u2014 no data was sent to a server. Gemini API key was not included.");
  EXPECT_EQ(kExportNote.size(), 84u);
}

TEST(LatencyLabels, DefaultLabelFromUrl) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://speed.cloudflare.com/__down", "Cloudflare"},
      {"http://1.1.1.1:443/dns-query", "Cloudflare"},
      {"https://1.1.1.10/x", "1.1.1.10"},
      {"https://1.1.1.1.example.net/", "1.1.1.1.example.net"},
      {"https://www.google.com/generate_204", "Google"},
      {"https://www.example.org:8443/health", "example.org"},
      {"www.example.org:8443/health", "example.org"},
      {"  https://https://www.example.org  ", "example.org"},
      {"HTTPS://example.org", "HTTPS"},
      {"https://www.www.example.org", "example.org"},
      {"https://", ""},
      {"https://CloudFlare.example", "CloudFlare.example"},
      {"https://www.microsoft.com/", "Microsoft"},
      {"http://https://example.org", "https"},
      {"http://admin:hunter2@www.example.org/", "example.org"},
      {"https://TOKEN@example.org:8443/x@y", "example.org"},
  };
  for (const auto& [url, label] : cases) EXPECT_EQ(default_latency_label_for(url), label) << url;
}

TEST(LatencyUrls, UserPartsAreWrittenAsStars) {
  const std::pair<const char*, const char*> urls[] = {
      {"http://admin:hunter2@127.0.0.1:8080/", "http://***@127.0.0.1:8080/"},
      {"https://user@example.org/path?q=a@b#c@d", "https://***@example.org/path?q=a@b#c@d"},
      // The last '@' of the authority ends the user part.
      {"http://a@b:c@host/", "http://***@host/"},
      {"http://:@host", "http://***@host"},
      {"admin:hunter2@127.0.0.1/", "***@127.0.0.1/"},
      // A "://" after the authority is no scheme.
      {"admin:hunter2@host/?next=http://x/", "***@host/?next=http://x/"},
      {"admin:hunter2@host/a://b", "***@host/a://b"},
      {"http://host/path@x", "http://host/path@x"},
      // One slash or three after the scheme still lead to the authority.
      {"http:/admin:hunter2@host:99999/", "http:/***@host:99999/"},
      {"HTTPS:///admin:hunter2@host/a b", "HTTPS:///***@host/a b"},
      {"http:admin:hunter2@host/", "***@host/"},
      {"http:///", "http:///"},
      {"https://example.org", "https://example.org"},
      {"", ""},
  };
  for (const auto& [url, masked] : urls) EXPECT_EQ(mask_url_user(url), masked) << url;

  const std::pair<const char*, const char*> texts[] = {
      {"http://admin:pw@host/x: status code 401", "http://***@host/x: status code 401"},
      {"from http://a:1@one to https://b:2@two: loop", "from http://***@one to https://***@two: loop"},
      {"Could not resolve host: example.org", "Could not resolve host: example.org"},
      {"mail me at admin@example.org", "mail me at admin@example.org"},
  };
  for (const auto& [text, masked] : texts) EXPECT_EQ(mask_url_users(text), masked) << text;
}

TEST(LatencyLabels, MakeTrimsLabelAndKeepsUrl) {
  const struct {
    const char* url;
    const char* label;
    const char* expected_label;
  } cases[] = {
      {" https://a.test/x ", "  My site\t", "My site"},
      {" https://a.test/x ", "   ", "a.test"},
      {"https://www.google.com", "", "Google"},
      // Blanks inside the host part would leave one at the label's end.
      {"https //a.test", "", "https"},
  };
  for (const auto& c : cases) {
    const auto target = LatencyTarget::make(c.url, c.label);
    EXPECT_EQ(target.url, c.url);
    EXPECT_EQ(target.label, c.expected_label);
  }
  EXPECT_EQ((LatencyTarget{"https://a.test", "  "}).display_label(), "a.test");
  EXPECT_EQ((LatencyTarget{"https://a.test", " A "}).display_label(), "A");
}

}  // namespace
}  // namespace quorvex_lib::models

#include "models/paths.hpp"
#include "playbooks/localize.hpp"

#include <cstdlib>

namespace quorvex_lib::models {
namespace {

class PathHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("HOME", "/home/tester", 1); }
};

TEST_F(PathHelpers, ExpandUserPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"  ~  ", "/home/tester"},
      {"~/Library/Logs", "/home/tester/Library/Logs"},
      {" ~/.local/state\n", "/home/tester/.local/state"},
      {"~/", "/home/tester/"},
      {"~//x", "/x"},
      {"~root/x", "~root/x"},
      {"/tmp/~", "/tmp/~"},
      {"  /var/log ", "/var/log"},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(expand_user_path(input), expected) << '"' << input << '"';
}

TEST_F(PathHelpers, PrefixMatchesWholeComponentsOnly) {
  const struct {
    const char* path;
    const char* prefix;
    bool matches;
  } cases[] = {
      {"/Var/Log/System.log", "/var/log", true},
      {"/var/logs/x", "/var/log", false},
      {"C:\\Logs\\a.txt", "c:/logs", true},
      {"/var/log", "/var/log", true},
      {"/var/log", "", false},
      {"", "/var/log", false},
      {"  ", "  ", false},
      {"/var/log/x", "/var/log/", false},
      {"/var/log/", "/var/log/", true},
      {"/var/log", "/", false},
      {"/", "/", true},
      {"~/Library/Logs/a.log", "/home/tester/Library", true},
      {"/home/tester/Library/Logs/a.log", "~/library/logs", true},
      {"/var/./log/x", "/var/log", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_matches_prefix(c.path, c.prefix), c.matches) << '"' << c.path << "\" under \"" << c.prefix << '"';
  }
}

TEST(GroupKey, FromSource) {
  const std::pair<const char*, const char*> cases[] = {
      {"filelog:/Users/a/Library/Logs/App/x.log", "log:/users/a/library/logs/app"},
      {"filelog:C:\\Windows\\Logs\\CBS\\CBS.log", "log:c:\\windows\\logs\\cbs"},
      {"filelog:C:\\Logs/mixed\\x.log", "log:c:\\logs/mixed"},
      {"filelog:/x.log", "log:"},
      {"filelog:", "log:"},
      {"filelog:relative.log", "log:relative.log"},
      {"FileLog:/x/y.log", "other:FileLog:/x/y.log"},
      {"eventlog:System", "event:eventlog:System"},
      {"eventlog:", "event:eventlog:"},
      {"threshold", "live"},
      {"Threshold", "other:Threshold"},
      {"test", "other:test"},
      {"", "other:"},
  };
  for (const auto& [source, key] : cases) EXPECT_EQ(issue_group_key(source), key) << source;
}

TEST(LocalizeStep, RewritesTaskManagerWording) {
  const std::pair<const char*, const char*> cases[] = {
      {"Open Task Manager (Ctrl+Shift+Esc) and sort by CPU", "Open Activity Monitor and sort by CPU"},
      {"Task Manager, then Task Manager", "Activity Monitor, then Activity Monitor"},
      {"task manager", "task manager"},
      {"Task Manager (Ctrl+Shift+Esc)Task Manager", "Activity MonitorActivity Monitor"},
      {"", ""},
  };
  for (const auto& [step, expected] : cases) {
    EXPECT_EQ(playbooks::localize_step(step, "Activity Monitor"), expected) << step;
  }
  EXPECT_EQ(playbooks::localize_step("Open Task Manager (Ctrl+Shift+Esc)"), "Open System Monitor");
}

}  // namespace
}  // namespace quorvex_lib::models
