#include "models/settings.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "models/paths.hpp"
#include "store/data_dir.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvex_lib::models {
namespace {

using Paths = std::vector<std::string>;

constexpr std::string_view kRequiredOnly =
    R"({"start_with_windows":false,"notify_critical":true,"notify_warning":true,"retention_days":7,)"
    R"("event_channels":[],"file_log_paths":["/var/log"],"poll_seconds":60})";

// The required keys followed by `extra` members.
std::string with_required(std::string_view extra) {
  std::string text(kRequiredOnly);
  text.pop_back();
  return text + "," + std::string(extra) + "}";
}

std::string read_error(std::string_view text) {
  auto result = settings_from_text(text);
  return result ? "read" : result.error().to_string();
}

std::string own_log() { return path_text(store::data_dir() / "quorvex.log"); }

TEST(SettingsDefaults, RoundTripByteExactly) {
  const AppSettings defaults = AppSettings::defaults();
  const std::string text = to_json_text(defaults);
  const auto read = settings_from_text(text);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, defaults);
  EXPECT_EQ(to_json_text(*read), text);
  EXPECT_TRUE(text.find(R"("gemini_auto_triage_cost_usd":0.0,"show_logs_nav":false,"self_log_watched_seeded":true})") !=
              std::string::npos)
      << text;
}

TEST(SettingsDefaults, FreshRecordValues) {
  ::setenv("HOME", "/home/tester", 1);
  ::unsetenv("XDG_STATE_HOME");
  const AppSettings s = AppSettings::defaults();
  EXPECT_TRUE(s.start_with_windows);
  EXPECT_TRUE(s.notify_critical);
  EXPECT_FALSE(s.notify_warning);
  EXPECT_EQ(s.retention_days, 30u);
  EXPECT_EQ(s.poll_seconds, 15u);
  EXPECT_EQ(s.file_log_paths, (Paths{"/home/tester/.local/state", "/var/log", "/var/log/dpkg.log", own_log()}));
  ASSERT_EQ(s.latency_targets.size(), 3u);
  EXPECT_EQ(s.latency_targets[0].label, "Cloudflare");
  EXPECT_EQ(s.latency_targets[1].label, "Google");
  EXPECT_EQ(s.latency_targets[2].label, "Microsoft");
  for (const auto& target : s.latency_targets) EXPECT_TRUE(target.url.starts_with("https://")) << target.url;
  EXPECT_EQ(s.gemini_model, "gemini-3.5-flash");
  EXPECT_EQ(default_gemini_model(), "gemini-3.5-flash");
  EXPECT_TRUE(s.self_log_watched_seeded);
}

TEST(SettingsDefaults, OwnLogIsAppendedOnlyWhenNotExactlyPresent) {
  const std::string self = own_log();
  const struct {
    Paths before;
    Paths after;
  } cases[] = {
      {{}, {self}},
      {{self}, {self}},
      {{"/var/log", self}, {"/var/log", self}},
      {{self + "/"}, {self + "/", self}},
      {{text::ascii_upper(self)}, {text::ascii_upper(self), self}},
  };
  for (auto c : cases) {
    push_self_log_path(c.before);
    EXPECT_EQ(c.before, c.after);
  }
}

TEST(SettingsReader, MissingKeysTakeTheirDefaults) {
  const auto read = settings_from_text(kRequiredOnly);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_FALSE(read->start_with_windows);
  EXPECT_EQ(read->retention_days, 7u);
  EXPECT_EQ(read->poll_seconds, 60u);
  EXPECT_EQ(read->latency_targets, default_latency_targets());
  EXPECT_TRUE(read->excluded_log_paths.empty());
  EXPECT_TRUE(read->ignored_group_keys.empty());
  EXPECT_TRUE(read->ignored_log_paths.empty());
  EXPECT_TRUE(read->favorite_group_keys.empty());
  EXPECT_EQ(read->gemini_api_key, "");
  EXPECT_FALSE(read->gemini_key_verified);
  EXPECT_EQ(read->gemini_model, "gemini-3.5-flash");
  EXPECT_TRUE(read->gemini_auto_triage);
  EXPECT_EQ(read->gemini_daily_cap, 200u);
  EXPECT_EQ(read->gemini_scan_limit, 8u);
  EXPECT_EQ(read->gemini_retriage_cooldown_hours, 24u);
  EXPECT_EQ(read->gemini_auto_triage_day, "");
  EXPECT_EQ(read->gemini_auto_triage_count, 0u);
  EXPECT_EQ(read->gemini_auto_triage_cost_usd, 0.0);
  EXPECT_FALSE(read->show_logs_nav);
  EXPECT_FALSE(read->self_log_watched_seeded);
}

TEST(SettingsReader, UnknownKeysAreSkippedAndDroppedOnWrite) {
  const auto read = settings_from_text(
      with_required(R"("theme":"dark","theme":{"nested":[1,null]},"show_logs_nav":true,"Poll_Seconds":"x")"));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_TRUE(read->show_logs_nav);
  const std::string written = to_json_text(*read);
  EXPECT_EQ(written.find("theme"), std::string::npos);
  EXPECT_EQ(written.find("Poll_Seconds"), std::string::npos);
}

TEST(SettingsReader, ErrorTextsWithPositions) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"{}", "missing field `start_with_windows` at line 1 column 2"},
      {"{\n  \"start_with_windows\": true\n}", "missing field `notify_critical` at line 3 column 1"},
      {R"({"start_with_windows":true,"notify_critical":true,"notify_warning":true,"retention_days":7,)"
       R"("event_channels":[],"file_log_paths":[]})",
       "missing field `poll_seconds` at line 1 column 131"},
      {with_required(R"("poll_seconds":5)"), "duplicate field `poll_seconds` at line 1 column 174"},
      {R"({"start_with_windows":"yes"})", "invalid type: string, expected a boolean at line 1 column 27"},
      {R"({"retention_days":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"retention_days":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 21"},
      {R"({"poll_seconds":1e2})", "invalid type: floating point `100.0`, expected u64 at line 1 column 19"},
      {R"({"event_channels":null})", "invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"file_log_paths":[1]})", "invalid type: integer `1`, expected a string at line 1 column 20"},
      {with_required(R"("latency_targets":[{"label":"x"}])"),
       "data did not match any variant of untagged enum Wire at line 1 column 192"},
      {"[true,true,false]", "invalid length 3, expected struct AppSettings with 24 elements at line 1 column 17"},
      {"[]", "invalid length 0, expected struct AppSettings with 24 elements at line 1 column 2"},
      {"5", "invalid type: integer `5`, expected struct AppSettings at line 1 column 1"},
      {R"("settings")", "invalid type: string, expected struct AppSettings at line 1 column 10"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"start_with_windows":true,})", "trailing comma at line 1 column 28"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.message) << c.text;
}

TEST(SettingsReader, CostAcceptsAnyNumberAndUnsignedFieldsOnlyIntegers) {
  const struct {
    const char* member;
    bool reads;
  } cases[] = {
      {R"("gemini_auto_triage_cost_usd":0)", true},
      {R"("gemini_auto_triage_cost_usd":0.125)", true},
      {R"("gemini_auto_triage_cost_usd":-1)", true},
      {R"("gemini_auto_triage_cost_usd":"0")", false},
      {R"("gemini_daily_cap":4294967295)", true},
      {R"("gemini_daily_cap":4294967296)", false},
      {R"("gemini_daily_cap":1.0)", false},
      {R"("gemini_daily_cap":1e2)", false},
      {R"("gemini_scan_limit":-1)", false},
      {R"("gemini_auto_triage_count":1.5)", false},
      {R"("gemini_model":null)", false},
      {R"("gemini_auto_triage":0)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_from_text(with_required(c.member)).has_value(), c.reads) << c.member;
  EXPECT_EQ(settings_from_text(with_required(R"("gemini_auto_triage_cost_usd":0)"))->gemini_auto_triage_cost_usd, 0.0);
}

TEST(SettingsReader, ArrayFormFillsFieldsInOrder) {
  const std::string seven = R"([false,true,true,9,["Setup"],["/x"],20)";
  const auto read = settings_from_text(seven + "]");
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_FALSE(read->start_with_windows);
  EXPECT_EQ(read->retention_days, 9u);
  EXPECT_EQ(read->event_channels, Paths{"Setup"});
  EXPECT_EQ(read->poll_seconds, 20u);
  EXPECT_EQ(read->latency_targets, default_latency_targets());
  EXPECT_FALSE(read->self_log_watched_seeded);

  const auto with_targets = settings_from_text(seven + R"(,["https://a.test"],["/ex"]])");
  ASSERT_TRUE(with_targets) << with_targets.error().to_string();
  EXPECT_EQ(with_targets->latency_targets, (std::vector{LatencyTarget{"https://a.test", "a.test"}}));
  EXPECT_EQ(with_targets->excluded_log_paths, Paths{"/ex"});

  const std::string all = json::dump(json::Json::array({false,
                                                        true,
                                                        true,
                                                        9,
                                                        json::Json::array(),
                                                        json::Json::array(),
                                                        20,
                                                        json::Json::array(),
                                                        json::Json::array(),
                                                        json::Json::array(),
                                                        json::Json::array(),
                                                        json::Json::array(),
                                                        "k",
                                                        false,
                                                        "m",
                                                        true,
                                                        1,
                                                        2,
                                                        3,
                                                        "2026-03-01",
                                                        4,
                                                        0.5,
                                                        true,
                                                        true}));
  const auto full = settings_from_text(all);
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_EQ(full->gemini_auto_triage_cost_usd, 0.5);
  EXPECT_TRUE(full->self_log_watched_seeded);
  EXPECT_EQ(read_error(all.substr(0, all.size() - 1) + ",true]"),
            "invalid length 25, expected struct AppSettings with 24 elements at line 1 column " +
                std::to_string(all.size() + 4));  // the last byte of the extra element
  EXPECT_EQ(read_error(R"([false,"x"])"), "invalid type: string, expected a boolean at line 1 column 10");
}

TEST(LatencyTargetsReader, TextAndObjectFormsTrimAndDropBlanks) {
  const auto read = settings_from_text(
      with_required(R"("latency_targets":["  https://a.test/x  ",{"url":"https://b.test","label":" B ","note":1},)"
                    R"({"url":"   "},"",{"url":"https://c.test","extra":null,"extra":2}])"));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(read->latency_targets,
            (std::vector{LatencyTarget{"https://a.test/x", "a.test"}, LatencyTarget{"https://b.test", "B"},
                         LatencyTarget{"https://c.test", "c.test"}}));

  EXPECT_TRUE(settings_from_text(with_required(R"("latency_targets":[])"))->latency_targets.empty());
  EXPECT_TRUE(settings_from_text(with_required(R"("latency_targets":[" ",{"url":""}])"))->latency_targets.empty());

  for (const char* element : {R"({"label":"x"})", R"({"url":1})", R"({"url":"https://a.test","label":null})",
                              R"({"url":"https://a.test","url":"https://b.test"})",
                              R"({"url":"https://a.test","label":"a","label":"b"})", "1", "null", R"(["https://a"])"}) {
    const auto result = settings_from_text(with_required(std::string(R"("latency_targets":[)") + element + "]"));
    ASSERT_FALSE(result) << element;
    EXPECT_TRUE(
        result.error().to_string().starts_with("data did not match any variant of untagged enum Wire at line 1"))
        << result.error().to_string();
  }
  EXPECT_EQ(read_error(with_required(R"("latency_targets":"https://a.test")")).substr(0, 41),
            "invalid type: string, expected a sequence");
}

TEST(SettingsReader, ParsedValuesFollowTheSameRulesWithoutPositions) {
  json::Json record = to_json(AppSettings::defaults());
  record["gemini_auto_triage_cost_usd"] = 0;  // the web page writes 0.0 as 0
  const auto read = settings_from_json(record);
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, AppSettings::defaults());

  record["retention_days"] = 30.5;
  EXPECT_EQ(settings_from_json(record).error().to_string(), "invalid type: floating point `30.5`, expected u32");
  record.erase("retention_days");
  EXPECT_EQ(settings_from_json(record).error().to_string(), "missing field `retention_days`");

  const nlohmann::json plain = nlohmann::json::parse(kRequiredOnly);
  ASSERT_TRUE(settings_from_json(plain));
  EXPECT_EQ(settings_from_json(nlohmann::json::array({true})).error().to_string(),
            "invalid length 1, expected struct AppSettings with 24 elements");
}

}  // namespace
}  // namespace quorvex_lib::models

namespace quorvex_lib::models {
namespace {

// A stored record that needs no migration, so each case shows one step.
AppSettings settled() {
  AppSettings settings = AppSettings::defaults();
  settings.file_log_paths = {"/var/log/syslog"};
  return settings;
}

TEST(PlatformMigration, WindowsPathsAreReplacedByDefaultsKeepingUsablePaths) {
  ::setenv("HOME", "/home/tester", 1);
  const quorvex_test::TempDir cwd;
  std::filesystem::current_path(cwd.path());
  cwd.write("here.log", "x");

  AppSettings settings = settled();
  settings.file_log_paths = {"C:\\Windows\\Logs\\CBS\\CBS.log",
                             "/var/log/system.log",
                             "~/Library/Logs/App",
                             "relative/dir",
                             "here.log",
                             "/var/log",
                             " /var/log/system.log"};
  EXPECT_TRUE(migrate_settings_for_platform(settings));
  Paths expected = default_file_log_paths();
  for (const char* kept : {"/var/log/system.log", "~/Library/Logs/App", "here.log", " /var/log/system.log"}) {
    expected.push_back(kept);
  }
  EXPECT_EQ(settings.file_log_paths, expected);

  AppSettings untouched = settled();
  untouched.file_log_paths = {"/gone/long/ago.log", "relative/dir"};
  EXPECT_FALSE(migrate_settings_for_platform(untouched));
  EXPECT_EQ(untouched.file_log_paths, (Paths{"/gone/long/ago.log", "relative/dir"}));
}

TEST(PlatformMigration, WhatCountsAsAWindowsPath) {
  const std::pair<const char*, bool> cases[] = {
      {"\\\\server\\share\\log.txt", true},
      {"%SystemRoot%\\Logs", true},
      {"x/%WINDIR%/y", true},
      {"  d:/x  ", true},
      {"Z:\\", true},
      {"C:", false},
      {"c:x", false},
      {"1:/x", false},
      {"%windir%", false},
      {"\\single", false},
      {"/var/log/C:/x", false},
  };
  for (const auto& [entry, windows_like] : cases) {
    AppSettings settings = settled();
    settings.file_log_paths = {entry};
    EXPECT_EQ(migrate_settings_for_platform(settings), windows_like) << entry;
  }
}

TEST(PlatformMigration, WindowsEventChannelsEmptyTheWholeList) {
  const struct {
    Paths channels;
    bool emptied;
  } cases[] = {
      {{"System", "Setup"}, true},
      {{"Setup"}, false},
      {{" system", "Setup"}, false},
      {{"APPLICATION"}, true},
      {{"Microsoft-Windows-Defender/Operational"}, true},
      {{"microsoft-windows-x"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    AppSettings settings = settled();
    settings.event_channels = c.channels;
    EXPECT_EQ(migrate_settings_for_platform(settings), c.emptied);
    EXPECT_EQ(settings.event_channels, c.emptied ? Paths{} : c.channels);
  }
}

TEST(PlatformMigration, TargetsModelAndOwnLog) {
  AppSettings no_targets = settled();
  no_targets.latency_targets.clear();
  EXPECT_TRUE(migrate_settings_for_platform(no_targets));
  EXPECT_EQ(no_targets.latency_targets, default_latency_targets());

  AppSettings one_target = settled();
  one_target.latency_targets = {LatencyTarget::make("https://a.test", "")};
  EXPECT_FALSE(migrate_settings_for_platform(one_target));
  EXPECT_EQ(one_target.latency_targets.size(), 1u);

  AppSettings retired = settled();
  retired.gemini_model = "gemini-2.0-flash-001";
  EXPECT_TRUE(migrate_settings_for_platform(retired));
  EXPECT_EQ(retired.gemini_model, "gemini-3.5-flash");

  // A record stored before the flag existed: the own log is added once, and
  // the step counts as a change even when the log was there already.
  auto stored = settings_from_text(R"({"start_with_windows":true,"notify_critical":true,"notify_warning":false,)"
                                   R"("retention_days":30,"event_channels":[],"file_log_paths":["/var/log/syslog"],)"
                                   R"("poll_seconds":15})");
  ASSERT_TRUE(stored);
  EXPECT_TRUE(migrate_settings_for_platform(*stored));
  EXPECT_EQ(stored->file_log_paths, (Paths{"/var/log/syslog", own_log()}));
  EXPECT_TRUE(stored->self_log_watched_seeded);
  EXPECT_FALSE(migrate_settings_for_platform(*stored));

  AppSettings already = settled();
  already.file_log_paths = {own_log()};
  already.self_log_watched_seeded = false;
  EXPECT_TRUE(migrate_settings_for_platform(already));
  EXPECT_EQ(already.file_log_paths, Paths{own_log()});

  // Once seeded, a user who removed the own log keeps it removed.
  AppSettings removed = settled();
  EXPECT_FALSE(migrate_settings_for_platform(removed));
  EXPECT_EQ(removed.file_log_paths, Paths{"/var/log/syslog"});
}

TEST(PlatformMigration, RetiredModelNames) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"  gemini-1.5-flash  ", "gemini-3.5-flash"},
      {"gemini-2.0-flash", "gemini-3.5-flash"},
      {"gemini-1.5-flash-latest", "gemini-3.5-flash"},
      {"", "gemini-3.5-flash"},
      {" \t", "gemini-3.5-flash"},
      {"Gemini-1.5-Flash", std::nullopt},
      {" gemini-3.5-pro ", std::nullopt},
      {"gemini-3.5-flash", std::nullopt},
  };
  for (const auto& [model, replacement] : cases) EXPECT_EQ(migrate_gemini_model(model), replacement) << model;
}

TEST(Suppression, IgnoredGroupsFilesAndExcludedLocations) {
  ::setenv("HOME", "/home/tester", 1);
  AppSettings settings;
  const auto suppressed = [&](std::string_view source) { return issue_is_suppressed(source, settings); };

  settings.ignored_group_keys = {"LOG:/var/log"};
  EXPECT_TRUE(suppressed("filelog:/var/log/system.log"));
  EXPECT_FALSE(suppressed("filelog:/var/log/asl/x.log"));
  EXPECT_FALSE(suppressed("threshold"));

  settings = {};
  settings.ignored_group_keys = {" live"};
  EXPECT_FALSE(suppressed("threshold"));
  settings.ignored_group_keys = {"Live"};
  EXPECT_TRUE(suppressed("threshold"));
  settings.ignored_group_keys = {"event:eventlog:system"};
  EXPECT_TRUE(suppressed("eventlog:System"));

  settings = {};
  settings.ignored_log_paths = {"~/Library/Logs/a.log"};
  EXPECT_TRUE(suppressed("filelog:/home/tester/Library/Logs/a.log"));
  EXPECT_TRUE(suppressed("filelog:/HOME/tester/library/logs/A.LOG"));
  EXPECT_FALSE(suppressed("filelog:/home/tester/Library/Logs/a.log.1"));
  EXPECT_FALSE(suppressed("other:/home/tester/Library/Logs/a.log"));
  settings.ignored_log_paths = {"C:\\Logs\\a.txt"};
  EXPECT_TRUE(suppressed("filelog:c:/logs/A.txt"));

  settings = {};
  settings.excluded_log_paths = {"/var/log"};
  EXPECT_TRUE(suppressed("filelog:/var/log/asl/x.log"));
  EXPECT_TRUE(suppressed("filelog:/var/log"));
  EXPECT_FALSE(suppressed("filelog:/var/logs/x.log"));
  EXPECT_FALSE(suppressed("threshold"));
  settings.excluded_log_paths = {"~/Library"};
  EXPECT_TRUE(suppressed("filelog:/home/tester/Library/Logs/x.log"));
}

// The default record with `key` set to `value`, as the store writes it.
std::string record_with(std::string_view key, json::Json value) {
  json::Json record = to_json(AppSettings::defaults());
  record[std::string(key)] = std::move(value);
  return json::dump(record);
}

json::Json text_list(std::size_t count, std::string_view entry = "/var/log/app.log") {
  return json::Json(std::vector<std::string>(count, std::string(entry)));
}

json::Json target_list(std::size_t count, std::string_view url = "https://a.test/", std::string_view label = "A") {
  json::Json targets = json::Json::array();
  for (std::size_t i = 0; i < count; ++i) targets.push_back({{"url", url}, {"label", label}});
  return targets;
}

// A record over a bound is one an older version stored, or one a front end
// sends with the stored lists unchanged: it reads whole, and what is over a
// bound is named, the same for the stored text and the page's record.
TEST(SettingsLimits, ListsAndTextsOverTheirBoundReadAsTheyStandAndAreNamed) {
  constexpr std::size_t kEntries = kMaxSettingsListEntries;
  constexpr std::size_t kBytes = kMaxSettingsTextBytes;
  const std::string longest(kBytes, 'a');
  const std::string too_long(kBytes + 1, 'a');
  std::string wide_longest;  // 2048 two-byte characters: bytes count, not characters
  for (std::size_t i = 0; i < kBytes / 2; ++i) wide_longest += "\xC3\xA9";
  const std::string url_too_long = "https://a.test/" + std::string(kBytes - 14, 'p');

  struct Case {
    std::string key;
    json::Json value;
    std::string message;  // empty: reads
  };
  std::vector<Case> cases;
  for (const char* list : {"event_channels", "file_log_paths", "excluded_log_paths", "ignored_group_keys",
                           "ignored_log_paths", "favorite_group_keys"}) {
    const std::string name = list;
    cases.push_back({name, text_list(kEntries), ""});
    cases.push_back({name, text_list(kEntries + 1), "`" + name + "` holds 2001 entries, more than the 2000 allowed"});
    cases.push_back({name, text_list(1, longest), ""});
    cases.push_back({name, text_list(1, wide_longest), ""});
    cases.push_back({name, json::Json::array({"/var/log", too_long}),
                     "an entry of `" + name + "` is 4097 bytes long, more than the 4096 allowed"});
    cases.push_back({name, json::Json::array({wide_longest + "a"}),
                     "an entry of `" + name + "` is 4097 bytes long, more than the 4096 allowed"});
  }
  for (const char* text : {"gemini_api_key", "gemini_model", "gemini_auto_triage_day"}) {
    const std::string name = text;
    cases.push_back({name, longest, ""});
    cases.push_back({name, too_long, "`" + name + "` is 4097 bytes long, more than the 4096 allowed"});
  }
  cases.push_back({"latency_targets", target_list(kEntries), ""});
  cases.push_back({"latency_targets", target_list(kEntries + 1),
                   "`latency_targets` holds 2001 entries, more than the 2000 allowed"});
  cases.push_back({"latency_targets", json::Json::array({"https://a.test/" + std::string(kBytes - 15, 'p')}), ""});
  cases.push_back({"latency_targets", json::Json::array({"  " + url_too_long + "  "}),
                   "a URL of `latency_targets` is 4097 bytes long, more than the 4096 allowed"});
  cases.push_back({"latency_targets", target_list(1, "https://a.test/", longest), ""});
  cases.push_back({"latency_targets", target_list(1, "https://a.test/", too_long),
                   "a label of `latency_targets` is 4097 bytes long, more than the 4096 allowed"});
  // Blank elements are dropped before the count.
  json::Json with_blanks = target_list(kEntries);
  with_blanks.push_back(" ");
  cases.push_back({"latency_targets", with_blanks, ""});

  for (const auto& c : cases) {
    const std::string text = record_with(c.key, c.value);
    SCOPED_TRACE(c.key + ": " + text.substr(0, 160));
    const auto read = settings_from_text(text);
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(to_json(*read)[c.key], to_json(*settings_from_json(nlohmann::json::parse(text)))[c.key]);
    const auto over = settings_over_bounds(*read);
    if (c.message.empty()) {
      EXPECT_TRUE(over.empty()) << over.front();
      EXPECT_TRUE(check_settings_change({}, *read));
      continue;
    }
    EXPECT_EQ(over, std::vector<std::string>{c.message});
    EXPECT_EQ(check_settings_change({}, *read).error().to_string(), c.message);
  }
}

// With a stored record over a bound, a change may keep what is over it or
// shrink it, and change anything else; one that leaves something both over
// its bound and larger than stored is refused, naming it, and so is a list
// entry over the length bound that the stored list does not hold, however
// long the entries stored beside it. A stored record within every bound
// bounds the change exactly as a new one.
TEST(SettingsLimits, AChangeIsRefusedWhereItAddsOrGrowsWhatIsOverABound) {
  const auto with = [](const std::function<void(AppSettings&)>& change) {
    AppSettings settings = AppSettings::defaults();
    change(settings);
    return settings;
  };
  const auto paths = [](std::size_t count, std::size_t bytes = 16) {
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(fmt::format("/{:0>{}}", i, bytes - 1));
    return list;
  };
  const AppSettings over_entries =
      with([&](AppSettings& s) { s.ignored_log_paths = paths(kMaxSettingsListEntries + 1); });
  const AppSettings over_entry =
      with([&](AppSettings& s) { s.excluded_log_paths = paths(2, kMaxSettingsTextBytes + 10); });
  const AppSettings over_long_entry =
      with([](AppSettings& s) { s.ignored_log_paths = {"/" + std::string(5000, 'a')}; });
  const AppSettings over_text =
      with([](AppSettings& s) { s.gemini_model = std::string(kMaxSettingsTextBytes + 5, 'm'); });
  const AppSettings within = AppSettings::defaults();
  const std::string too_many = "`ignored_log_paths` holds 2002 entries, more than the 2000 allowed";

  struct Case {
    const char* name;
    const AppSettings& stored;
    std::function<void(AppSettings&)> change;
    std::string message;  // empty: allowed
  };
  const Case cases[] = {
      {"another setting", over_entries, [](AppSettings& s) { s.poll_seconds = 60; }, ""},
      {"another list grows within its bound", over_entries,
       [](AppSettings& s) { s.favorite_group_keys.push_back("live"); }, ""},
      {"one entry removed", over_entries, [](AppSettings& s) { s.ignored_log_paths.pop_back(); }, ""},
      {"one entry replaced", over_entries, [](AppSettings& s) { s.ignored_log_paths.back() = "/var/log/other.log"; },
       ""},
      {"one entry added", over_entries, [](AppSettings& s) { s.ignored_log_paths.push_back("/var/log/new.log"); },
       too_many},
      {"an over-long entry shortened to the bound", over_entry,
       [](AppSettings& s) { s.excluded_log_paths[0].resize(kMaxSettingsTextBytes); }, ""},
      {"an over-long entry shortened but still over the bound", over_entry,
       [](AppSettings& s) { s.excluded_log_paths[0].resize(kMaxSettingsTextBytes + 1); },
       "an entry of `excluded_log_paths` is 4097 bytes long, more than the 4096 allowed"},
      {"an over-long entry lengthened", over_entry, [](AppSettings& s) { s.excluded_log_paths[1] += "x"; },
       "an entry of `excluded_log_paths` is 4107 bytes long, more than the 4096 allowed"},
      {"a shorter over-long entry added beside a stored one", over_long_entry,
       [](AppSettings& s) { s.ignored_log_paths.push_back("/" + std::string(4500, 'b')); },
       "an entry of `ignored_log_paths` is 4501 bytes long, more than the 4096 allowed"},
      {"the stored over-long entry removed", over_long_entry, [](AppSettings& s) { s.ignored_log_paths.clear(); }, ""},
      {"the stored over-long entry kept beside a new one within the bound", over_long_entry,
       [](AppSettings& s) { s.ignored_log_paths.push_back("/var/log/new.log"); }, ""},
      {"the stored over-long entry in other letter case", over_long_entry,
       [](AppSettings& s) { s.ignored_log_paths[0] = text::ascii_upper(s.ignored_log_paths[0]); }, ""},
      {"an over-long text kept", over_text, [](AppSettings& s) { s.notify_warning = true; }, ""},
      {"an over-long text lengthened", over_text, [](AppSettings& s) { s.gemini_model += "m"; },
       "`gemini_model` is 4102 bytes long, more than the 4096 allowed"},
      {"a record within its bounds taken over one", within,
       [&](AppSettings& s) { s.ignored_log_paths = paths(kMaxSettingsListEntries + 1); },
       "`ignored_log_paths` holds 2001 entries, more than the 2000 allowed"},
      {"a record within its bounds filled to one", within,
       [&](AppSettings& s) { s.ignored_log_paths = paths(kMaxSettingsListEntries); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppSettings changed = c.stored;
    c.change(changed);
    const auto checked = check_settings_change(c.stored, changed);
    if (c.message.empty()) {
      EXPECT_TRUE(checked) << checked.error().to_string();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().to_string(), c.message);
  }
}

TEST(SettingsLimits, ARecordAtEveryBoundWritesAndReadsBackTheSame) {
  const std::string longest(kMaxSettingsTextBytes, 'x');
  AppSettings settings = AppSettings::defaults();
  for (auto list :
       {&AppSettings::event_channels, &AppSettings::file_log_paths, &AppSettings::excluded_log_paths,
        &AppSettings::ignored_group_keys, &AppSettings::ignored_log_paths, &AppSettings::favorite_group_keys}) {
    (settings.*list).assign(kMaxSettingsListEntries - 1, "/var/log/app.log");
    (settings.*list).push_back("/" + longest.substr(1));
  }
  settings.latency_targets.assign(kMaxSettingsListEntries - 1, LatencyTarget::make("https://a.test/", "A"));
  settings.latency_targets.push_back(LatencyTarget::make("https://a.test/" + longest.substr(15), longest));
  settings.gemini_api_key = settings.gemini_model = settings.gemini_auto_triage_day = longest;
  ASSERT_TRUE(check_settings_change({}, settings));

  const auto read = settings_from_text(to_json_text(settings));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, settings);

  settings.favorite_group_keys.push_back("live");
  EXPECT_EQ(check_settings_change({}, settings).error().to_string(),
            "`favorite_group_keys` holds 2001 entries, more than the 2000 allowed");
}

// Lists each within their bounds can still add up to a record that would
// slow every scan: their texts together have a bound of their own.
TEST(SettingsLimits, TheTextsTogetherHaveABoundToo) {
  const std::string entry(kMaxSettingsTextBytes, 'p');
  const std::size_t entries = kMaxSettingsTotalTextBytes / entry.size() / 2;
  AppSettings settings;
  settings.gemini_model.clear();
  settings.file_log_paths.assign(entries, entry);
  settings.ignored_log_paths.assign(entries, entry);
  ASSERT_TRUE(check_settings_change({}, settings));
  EXPECT_TRUE(settings_from_text(to_json_text(settings)));

  settings.gemini_model = "x";
  const std::string message = "the settings' lists and texts hold 1048577 bytes in all, more than the 1048576 allowed";
  EXPECT_EQ(check_settings_change({}, settings).error().to_string(), message);
  const auto read = settings_from_text(to_json_text(settings));
  ASSERT_TRUE(read) << read.error().to_string();
  EXPECT_EQ(*read, settings);
  EXPECT_EQ(settings_over_bounds(*read), std::vector<std::string>{message});
}

}  // namespace
}  // namespace quorvex_lib::models
