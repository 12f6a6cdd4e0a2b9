/*
 * Exercises the logging library from its text rules up to whole processes. The first tests feed
 * tables of cases to pure functions for filtering, cutting and formatting. The bus tests then
 * drive a LogBus over a temporary folder and compare what reaches the SQLite table, the in-memory
 * ring, the text log and the listener. The installation tests fork a child, because set-up is
 * process-wide and depends on environment variables; the parent waits for it, then examines its
 * standard error and reopens its data folder. Many expectations rest on ids that count up from 1
 * in the order of recording.
 */
#include "core/error.hpp"
#include "core/time.hpp"
#include "logbook/bus.hpp"
#include "logbook/filter.hpp"
#include "logbook/install.hpp"
#include "logbook/log.hpp"
#include "logbook/sinks.hpp"
#include "support/foreign_files.hpp"
#include "support/log_capture.hpp"
#include "support/planted_file.hpp"
#include "support/sql_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/terminal_text.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quorvex_lib::logbook {
namespace {

namespace fs = std::filesystem;
using quorvex_test::read_text;
using quorvex_test::SqlProbe;
using quorvex_test::TempDir;

constexpr std::string_view kLogTarget = "quorvex_lib::logbook";

// A clock that stands still until set() moves it, so timestamps can be compared as literal text.
// Moving it also affects a bus that is already built, which the prune test needs to record entries
// of different ages.
class FixedClock final : public time::Clock {
 public:
  explicit FixedClock(time::Instant at) : at_(at) {}
  time::Instant now() const override { return at_; }
  void set(time::Instant at) { at_ = at; }

 private:
  time::Instant at_;
};

constexpr time::Instant kNow{1'765'000'000, 0};  // 2025-12-06T05:46:40+00:00

// The order of the entries is kept, so a comparison with a literal list checks the sorting of a
// query as well as its selection.
std::vector<std::int64_t> ids_of(const std::vector<LogEntry>& entries) {
  std::vector<std::int64_t> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

// Both ends are included: id_range(2, 2001) has 2000 ids. A first above last gives an empty list.
std::vector<std::int64_t> id_range(std::int64_t first, std::int64_t last) {
  std::vector<std::int64_t> ids;
  for (std::int64_t id = first; id <= last; ++id) ids.push_back(id);
  return ids;
}

// The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
// gives 0, so a missing file also fails a comparison with 0600 or 0700.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// ---------------------------------------------------------------- filters

TEST(LogFilter, DirectivesDecideByLongestMatchingTarget) {
  struct Case {
    std::string_view filter;
    Level level;
    std::string_view target;
    bool enabled;
  };
  // Several directives can match one target, and the longest decides whatever its place in the
  // list. For "quorvex_lib::store::sql" both quorvex_lib=debug and quorvex_lib::store=error match;
  // the second is longer, so a warning is refused although the first would let it through. Level
  // names are read in either case, and blanks and a trailing comma are tolerated.
  const Case cases[] = {
      {"warn,quorvex_lib=debug", Level::debug, "quorvex_lib::store", true},
      {"warn,quorvex_lib=debug", Level::trace, "quorvex_lib::store", false},
      {"warn,quorvex_lib=debug", Level::info, "hyper::client", false},
      {"warn,quorvex_lib=debug", Level::warn, "hyper::client", true},
      {"warn,quorvex_lib=debug", Level::info, "quorvex_lib", true},
      // A prefix counts only on a "::" boundary.
      {"warn,quorvex_lib=debug", Level::info, "quorvex_library", false},
      {"quorvex_lib=debug,quorvex_lib::store=error", Level::warn, "quorvex_lib::store::sql", false},
      {"quorvex_lib::store=error,quorvex_lib=debug", Level::warn, "quorvex_lib::rules", true},
      // A bare target takes every level; nothing else passes without a default.
      {"quorvex_lib::rules", Level::trace, "quorvex_lib::rules", true},
      {"quorvex_lib::rules", Level::error, "quorvex_lib::store", false},
      {"OFF", Level::error, "quorvex_lib", false},
      {"Error", Level::error, "anything", true},
      {"Error", Level::warn, "anything", false},
      {"info,quorvex_lib=off", Level::error, "quorvex_lib::store", false},
      {"TRACE", Level::trace, "x", true},
      // A later directive for the same target replaces the earlier one.
      {"quorvex_lib=error,quorvex_lib=trace", Level::debug, "quorvex_lib", true},
      {" warn , quorvex_lib = debug ,", Level::debug, "quorvex_lib::ipc", true},
  };
  for (const auto& c : cases) {
    const auto filter = Filter::parse_strict(c.filter);
    // An assertion, because the next line dereferences the result. It also states that the strict
    // parser accepts each filter in the table.
    ASSERT_TRUE(filter) << c.filter;
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled) << c.filter << " / " << c.target;
  }
}

// One value goes to both filter builders, and the two flags tell how each judges the same event.
// The builders differ only in how they treat a value that cannot be read in full.
TEST(LogFilter, UnreadableDirectivesSpoilTheConsoleFilterButAreSkippedByTheActivityFilter) {
  struct Case {
    const char* value;  // null: the variable is unset
    Level level;
    std::string_view target;
    bool console;
    bool activity;
  };
  // With "trace,bad target" the console drops to "info" and refuses a debug event, while the
  // activity filter keeps "trace" and accepts it. With "=debug,error" it is the other way round
  // for a warning: "info" lets it through on the console, the surviving "error" stops it in the
  // activity log.
  const Case cases[] = {
      // Unset and blank mean the defaults ("info" and "warn,quorvex_lib=debug").
      {nullptr, Level::info, "other", true, false},
      {nullptr, Level::debug, "quorvex_lib::store", false, true},
      {"   ", Level::info, "other", true, false},
      {"", Level::debug, "quorvex_lib::store", false, true},
      // One bad directive: the console falls back to "info" as a whole, the
      // activity filter keeps the readable ones.
      {"error,quorvex_lib=loud", Level::info, "other", true, false},
      {"error,quorvex_lib=loud", Level::error, "other", true, true},
      {"trace,bad target", Level::debug, "other", false, true},
      {"=debug,error", Level::warn, "x", true, false},
      {"quorvex_lib=debug=trace,warn", Level::warn, "x", true, true},
      {"[span]=debug", Level::info, "x", true, false},
      // Not UTF-8: the defaults for both.
      {"\xff\xfe", Level::debug, "quorvex_lib::store", false, true},
      {"error", Level::warn, "x", false, false},
  };
  for (const auto& c : cases) {
    // A std::string must not be built from a null pointer, so the unset case gets a name of its
    // own for the failure message.
    const std::string shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(console_filter(c.value).enabled(c.level, c.target), c.console) << shown;
    EXPECT_EQ(activity_filter(c.value).enabled(c.level, c.target), c.activity) << shown;
  }
}

// ---------------------------------------------------------------- entry text

TEST(LogKeptText, ALongTextIsCutAtACharacterBoundaryAndMarkedWithinTheLimit) {
  // The ellipsis U+2026, three bytes in UTF-8. It counts towards the limit of 4096, which leaves
  // at most 4093 bytes for the text before it.
  const std::string mark = "\xE2\x80\xA6";
  struct Case {
    std::string_view name;
    std::string given;
    std::string kept;
  };
  // The cut steps back to the start of a character that would cross byte 4093, so the result can
  // be shorter than the limit. In the two-byte case 4092 letters and the mark give 4095 bytes; in
  // the three-byte case 4091 letters and the mark give 4094. A character that ends exactly at 4093
  // stays.
  const Case cases[] = {
      {"exactly the limit", std::string(4096, 'a'), std::string(4096, 'a')},
      {"one byte over", std::string(4097, 'a'), std::string(4093, 'a') + mark},
      // A two-byte "é" over bytes 4092 and 4093 goes as a whole.
      {"two-byte character at the cut", std::string(4092, 'a') + "\xC3\xA9" + std::string(10, 'b'),
       std::string(4092, 'a') + mark},
      // A three-byte "€" over bytes 4091 to 4093 goes as a whole.
      {"three-byte character at the cut", std::string(4091, 'a') + "\xE2\x82\xAC" + std::string(10, 'b'),
       std::string(4091, 'a') + mark},
      {"character ending right at the cut", std::string(4091, 'a') + "\xC3\xA9" + std::string(10, 'b'),
       std::string(4091, 'a') + "\xC3\xA9" + mark},
      {"short", "short", "short"},
  };
  for (const auto& c : cases) {
    const std::string kept = kept_text(c.given);
    EXPECT_EQ(kept, c.kept) << c.name;
    // Checked apart from the exact text, so that the expected strings above are themselves held to
    // the library's constant.
    EXPECT_LE(kept.size(), kMaxTextBytes) << c.name;
  }
}

TEST(LogEntryText, FieldsBecomeOneCompactObjectWithSortedKeys) {
  struct Case {
    std::string_view name;
    std::string_view message;
    std::vector<Field> fields;
    std::string_view expected_message;
    std::optional<std::string> expected_fields;
  };
  // Integers and flags stay JSON values, while floats become strings. A float must be formatted as
  // a float: 12.3f widened to double first would read 12.300000190734863. An error shows only its
  // outermost context, here "write sample" and not "disk full". A text field called message
  // replaces the message and leaves the object, so when it was the only field there is no object
  // at all.
  const Case cases[] = {
      {"typed and sorted",
       "scan complete",
       {{"score", 87}, {"open_critical", 0}, {"triage_candidates", std::size_t{2}}},
       "scan complete",
       R"({"open_critical":0,"score":87,"triage_candidates":2})"},
      {"no fields", "idle", {}, "idle", std::nullopt},
      {"quotation mark escaped", "m", {{"path", "C:\\a \"b\""}}, "m", R"({"path":"C:\\a \"b\""})"},
      {"floats as shortest text", "m", {{"ratio", 0.5}, {"whole", 1.0f}}, "m", R"({"ratio":"0.5","whole":"1.0"})"},
      {"32-bit floats in their own shortest form",
       "m",
       {{"cpu", 12.3f}, {"memory", 0.1f}, {"wide", 12.3}},
       "m",
       R"({"cpu":"12.3","memory":"0.1","wide":"12.3"})"},
      {"flags and extremes",
       "m",
       {{"ok", true}, {"big", std::numeric_limits<std::uint64_t>::max()}, {"low", std::int64_t{-5}}},
       "m",
       R"({"big":18446744073709551615,"low":-5,"ok":true})"},
      {"error as its display text",
       "m",
       {{"error", Error("disk full").context("write sample")}},
       "m",
       R"({"error":"write sample"})"},
      {"byte order of keys", "m", {{"b", 1}, {"B", 2}, {"a", 3}}, "m", R"({"B":2,"a":3,"b":1})"},
      {"later duplicate wins", "m", {{"n", 1}, {"n", 2}}, "m", R"({"n":2})"},
      {"text named message is the message", "old", {{"message", "new"}}, "new", std::nullopt},
      {"number named message stays a field", "m", {{"message", 7}}, "m", R"({"message":7})"},
      {"control characters escaped, others kept",
       "m",
       {{"line", "a\nb\u00e9\x01"}},
       "m",
       "{\"line\":\"a\\nb\u00e9\\u0001\"}"},
  };
  for (const auto& c : cases) {
    const EntryText text = entry_text(c.message, c.fields);
    EXPECT_EQ(text.message, c.expected_message) << c.name;
    EXPECT_EQ(text.fields, c.expected_fields) << c.name;
  }
}

TEST(LogConsoleLine, OneLinePerEventWithOrWithoutColour) {
  // The console keeps the fields in the order given, unlike the stored object with its sorted
  // keys. Only the value with a blank in it is quoted here.
  const std::vector<Field> fields{{"path", "/var/log/a b.log"}, {"count", 2}, {"ratio", 0.25}};
  // The level is padded on the left to five characters, hence the two blanks before WARN. The
  // newline inside the message is written as a backslash and an n, so the event stays on one line.
  EXPECT_EQ(console_line(Level::warn, "file\nrotated", fields, kNow, false),
            "2025-12-06T05:46:40+00:00  WARN file\\nrotated path=\"/var/log/a b.log\" count=2 ratio=0.25\n");
  // With colour the timestamp is dimmed and the level is red, each followed by a reset, so the
  // message itself is printed in the terminal's normal style.
  EXPECT_EQ(console_line(Level::error, "boom", {}, kNow, true),
            "\x1b[2m2025-12-06T05:46:40+00:00\x1b[0m \x1b[31mERROR\x1b[0m boom\n");
  // A file name or an error text from outside never drives the terminal.
  const std::vector<Field> odd{{"na\x1bme", "v"}};
  // Escape and bell come out as visible \x1B and \x07, in the name of a field as well as in the
  // message. The tab is kept as it is.
  EXPECT_EQ(console_line(Level::warn, "skip dir /tmp/\x1b]0;owned\x07x\tend", odd, kNow, false),
            "2025-12-06T05:46:40+00:00  WARN skip dir /tmp/\\x1B]0;owned\\x07x\tend na\\x1Bme=v\n");
}

// ---------------------------------------------------------------- LogBus

TEST(LogBus, EntryJsonHasItsKeysInFieldOrder) {
  // The fields member already holds JSON text and is passed on as a string, not as a nested
  // object. That is why its quotation marks are escaped once more in the expected output, and why
  // a reader has to parse it a second time.
  const LogEntry with{7, "2025-12-06T05:46:40+00:00", "WARN", "quorvex_lib::store", "slow", R"({"ms":12})"};
  EXPECT_EQ(json::dump(to_json(with)),
            R"({"id":7,"ts":"2025-12-06T05:46:40+00:00","level":"WARN","target":"quorvex_lib::store",)"
            R"("message":"slow","fields":"{\"ms\":12}"})");
  // Absent fields appear as an explicit null, so the key is there in both forms. An empty message
  // stays an empty string.
  const LogEntry without{8, "t", "INFO", "x", "", std::nullopt};
  EXPECT_EQ(json::dump(to_json(without)),
            R"({"id":8,"ts":"t","level":"INFO","target":"x","message":"","fields":null})");
}

// Gives a test its own folder and clock. Both are members of the fixture, so they outlive a bus
// that is a local variable of the test body.
class LogBusTest : public testing::Test {
 protected:
  TempDir dir_;
  FixedClock clock_{kNow};
};

TEST_F(LogBusTest, QueriesReturnTheNewestMatchingEntriesOldestFirst) {
  LogBus bus(dir_.path(), clock_);
  ASSERT_TRUE(bus.has_database());
  const char* levels[] = {"INFO", "WARN", "DEBUG", "WARN", "ERROR", "INFO", "WARN"};
  // The ids follow the array from 1, which puts the warnings at 2, 4 and 7. The cases below rely
  // on these positions.
  for (const char* level : levels) bus.record(level, kLogTarget, "entry", std::nullopt);

  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> limit;
    std::optional<std::int64_t> since;
    std::optional<std::string_view> level;
    std::vector<std::int64_t> ids;
  };
  // since is exclusive, so 4 starts at id 5 and 7 finds nothing. The limit is applied after the
  // other conditions and from the newest end: since 2 with level warn leaves 4 and 7, and a limit
  // of 1 then keeps 7. The result is still listed oldest first.
  const Case cases[] = {
      {"everything", std::nullopt, std::nullopt, std::nullopt, {1, 2, 3, 4, 5, 6, 7}},
      {"limit keeps the newest", 2, std::nullopt, std::nullopt, {6, 7}},
      {"limit 0 counts as 1", 0, std::nullopt, std::nullopt, {7}},
      {"since", std::nullopt, 4, std::nullopt, {5, 6, 7}},
      {"since with a limit takes the newest", 2, 1, std::nullopt, {6, 7}},
      {"level trimmed and upper-cased", std::nullopt, std::nullopt, " warn ", {2, 4, 7}},
      {"blank level filters nothing", 3, std::nullopt, "   ", {5, 6, 7}},
      {"all three", 1, 2, "warn", {7}},
      {"no match", std::nullopt, 7, std::nullopt, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(bus.query(c.limit, c.since, c.level)), c.ids) << c.name;

  // Compares one entry member by member, which the id lists above do not do. The clock stands
  // still, so even the timestamp is exact.
  const auto newest = bus.query(1, std::nullopt, std::nullopt);
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0],
            (LogEntry{7, "2025-12-06T05:46:40+00:00", "WARN", std::string(kLogTarget), "entry", std::nullopt}));
}

TEST_F(LogBusTest, ClearEmptiesTableAndRingButIdsKeepRisingAndTheTextLogStays) {
  LogBus bus(dir_.path(), clock_);
  bus.record("WARN", kLogTarget, "before", std::nullopt);
  bus.record("INFO", kLogTarget, "before", std::nullopt);
  // Two entries have taken ids 1 and 2 by now. The next one must get 3, so that a reader who asks
  // for entries since a known id never sees an old number again.
  bus.clear();
  EXPECT_TRUE(bus.query(std::nullopt, std::nullopt, std::nullopt).empty());
  bus.record("INFO", kLogTarget, "activity log cleared from the UI", std::nullopt);
  const auto entries = bus.query(std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, 3);
  // Only the warning from before the clearing is there: clear() leaves this file alone, and INFO
  // entries are not written to it.
  EXPECT_EQ(read_text(dir_ / "quorvex.log"), "2025-12-06T05:46:40+00:00 WARN quorvex_lib::logbook: before\n");
}

TEST_F(LogBusTest, PruneDeletesOnlyEntriesOlderThanTheRetention) {
  LogBus bus(dir_.path(), clock_);
  constexpr std::int64_t kDay = 86400;
  // The entries get ids 1 to 4, from the oldest to the newest. The ages 31 and 29 lie on either
  // side of the 30 days used below.
  for (const std::int64_t age_days : {40, 31, 29, 0}) {
    clock_.set({kNow.seconds - age_days * kDay, 0});
    bus.record("INFO", kLogTarget, std::to_string(age_days), std::nullopt);
  }
  clock_.set(kNow);
  // A retention of 0 deletes nothing, rather than everything. The largest 32-bit number of days
  // reaches millions of years before kNow, and must neither wrap round into the present nor delete
  // a row.
  bus.prune(0);
  bus.prune(std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(ids_of(bus.query(std::nullopt, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{1, 2, 3, 4}));
  bus.prune(30);
  EXPECT_EQ(ids_of(bus.query(std::nullopt, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{3, 4}));
}

TEST_F(LogBusTest, WithoutADatabaseTheRingKeepsTheNewest2000) {
  fs::create_directory(dir_ / "quorvex.db");  // a folder where the database should be
  LogBus bus(dir_.path(), clock_);
  ASSERT_FALSE(bus.has_database());
  // One record more than the ring holds, so the entry with id 1 is pushed out by the last one.
  // Even ids are warnings.
  for (int n = 1; n <= 2001; ++n) bus.record(n % 2 == 0 ? "WARN" : "INFO", kLogTarget, "n", std::nullopt);

  // Without a limit a query gives the newest 1000, here 1002 to 2001. Asking for 5000 shows all
  // that the ring has, 2 to 2001. The ring follows the same rules as the table: the warnings after
  // 1990 run from 1992 to 2000, and a limit of 2 keeps 1998 and 2000.
  EXPECT_EQ(ids_of(bus.query(std::nullopt, std::nullopt, std::nullopt)), id_range(1002, 2001));
  EXPECT_EQ(ids_of(bus.query(5000, std::nullopt, std::nullopt)), id_range(2, 2001));
  EXPECT_EQ(ids_of(bus.query(2, 1990, " warn ")), (std::vector<std::int64_t>{1998, 2000}));
  EXPECT_EQ(ids_of(bus.query(0, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{2001}));
  // prune has nothing to work on; clear empties the ring; the counter goes on.
  bus.prune(1);
  // The ring is emptied but its counter is not reset, so the next id is 2002 and not 1.
  bus.clear();
  bus.record("INFO", kLogTarget, "n", std::nullopt);
  EXPECT_EQ(ids_of(bus.query(std::nullopt, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{2002}));
}

TEST_F(LogBusTest, TextLogHoldsWarningsAndErrorsOneLineEach) {
  LogBus bus(dir_.path(), clock_);
  bus.record("WARN", "quorvex_lib::rules", "cpu high", R"({"cpu":"97.5"})");
  bus.record("INFO", "quorvex_lib::rules", "quiet", std::nullopt);
  bus.record("DEBUG", "quorvex_lib::rules", "quieter", std::nullopt);
  // Written raw, the newline would begin a second line with a timestamp and level of its own.
  // Escaped, the whole event stays one line, and the line breaks in the target are treated the
  // same way.
  bus.record("ERROR", "evil\r\ntarget", "line one\n2025-01-01T00:00:00+00:00 ERROR forged: yes", std::nullopt);
  // The text log compares the level exactly, in contrast to the level given to a query, which is
  // trimmed and upper-cased first.
  bus.record("warn", "x", "lower-case levels are not warnings", std::nullopt);
  EXPECT_EQ(read_text(dir_ / "quorvex.log"),
            "2025-12-06T05:46:40+00:00 WARN quorvex_lib::rules: cpu high {\"cpu\":\"97.5\"}\n"
            "2025-12-06T05:46:40+00:00 ERROR evil\\r\\ntarget: line one\\n2025-01-01T00:00:00+00:00 ERROR forged: "
            "yes\n");
  // The table keeps the text as it was given.
  EXPECT_EQ(bus.query(1, 3, "error").at(0).target, "evil\r\ntarget");
}

// What a service, a reply or a file said reaches neither the console nor
// the text log raw: controls are written as \xHH, bytes that are not UTF-8
// replaced, in the message as in the fields.
TEST_F(LogBusTest, OutsideTextReachesTheConsoleAndTheTextLogEscaped) {
  struct Case {
    std::string_view name;
    std::string said;
    std::string shown;
  };
  // Some literals are split in two because a \x escape takes in the hexadecimal digits that follow
  // it: "\x9B2" would be read as one number. The control U+009B takes two bytes in UTF-8 but is
  // shown by its code as \x9B. Each byte that is not UTF-8 becomes one U+FFFD, and a directional
  // control is replaced by its code point in angle brackets.
  const Case cases[] = {
      {"colour sequence", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"title set, ended by BEL", "\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"carriage return", "ok\rforged", "ok\\rforged"},
      {"C1 control sequence introducer",
       "a\xC2\x9B"
       "2Jb",
       "a\\x9B2Jb"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"bytes that are not UTF-8",
       "a\xFF\xFE"
       "b",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {"tab and other text kept", "a\tb \u00E9", "a\tb \u00E9"},
      {"directional controls marked", "gpj.\u202Eexe", "gpj.\u27E8U+202E\u27E9exe"},
  };
  LogBus bus(dir_.path(), clock_);
  // The cases share one bus, so the text log is read once after the loop and must hold the line of
  // each of them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console_text(c.said), c.shown);
    const std::string message = "auto-assess failed for i-1: Gemini error (503): " + c.said;
    const std::vector<Field> fields{{"error", c.said}};
    const std::string console = console_line(Level::warn, message, fields, kNow, false);
    // npos means that no raw control was found. The check covers the whole line, so the field
    // value is tested along with the message.
    EXPECT_EQ(quorvex_test::first_raw_control(console), std::string::npos) << console;
    EXPECT_NE(console.find(console_text(message)), std::string::npos) << console;
    const EntryText entry = entry_text(message, fields);
    // The bus gets the text as entry_text gives it, not the console form, so the escaping found in
    // the text log below is done on the way to the file.
    bus.record("WARN", "quorvex_lib::agent", entry.message, entry.fields);
  }
  const std::string text_log = read_text(dir_ / "quorvex.log");
  EXPECT_EQ(quorvex_test::first_raw_control(text_log), std::string::npos) << text_log;
  for (const auto& c : cases) {
    // The trailing blank and brace are the start of the fields object. They pin the end of the
    // message, so leftover characters after the expected text would be noticed.
    EXPECT_NE(text_log.find("quorvex_lib::agent: auto-assess failed for i-1: Gemini error (503): " + c.shown + " {"),
              std::string::npos)
        << c.name;
  }
}

TEST_F(LogBusTest, TextLogRotatesOnlyPastTheExactLimit) {
  struct Case {
    std::size_t line_bytes;
    bool rotates;
  };
  // A line of 80 bytes brings the file to exactly 5,242,880 bytes, which is still allowed. With 81
  // bytes the file would be one byte past the limit, so it is rotated before the line is written.
  const std::uint64_t prefill = 5'242'800;
  for (const Case c : {Case{80, false}, Case{81, true}}) {
    const TempDir dir;
    // There is one old copy only. A rotation replaces it, so this text tells whether one took
    // place.
    const std::string old_copy = "older rotated copy\n";
    dir.write("quorvex.log.0", old_copy);
    dir.write("quorvex.log", std::string(prefill, 'x'));
    LogBus bus(dir.path(), clock_);
    const LogEntry probe{0, time::format_timestamp(kNow), "WARN", "t", "", std::nullopt};
    // The line for an empty message gives the size of the fixed part, 35 bytes with this clock and
    // target. The message fills the rest, 45 or 46 bytes.
    const std::string message(c.line_bytes - text_log_line(probe).size(), 'm');
    bus.record("WARN", "t", message, std::nullopt);
    const std::string line = text_log_line({0, probe.ts, "WARN", "t", message, std::nullopt});
    // Guards the arithmetic above: if the format of a line changed, the test would stop here
    // instead of missing the limit by a few bytes.
    ASSERT_EQ(line.size(), c.line_bytes);
    if (c.rotates) {
      // After a rotation the new log starts with the line that did not fit, and the former log has
      // become the copy as a whole. The new file must be private again, since it is created
      // afresh.
      EXPECT_EQ(read_text(dir / "quorvex.log"), line);
      EXPECT_EQ(fs::file_size(dir / "quorvex.log.0"), prefill);
      EXPECT_EQ(mode_of(dir / "quorvex.log"), 0600u);
    } else {
      EXPECT_EQ(fs::file_size(dir / "quorvex.log"), LogBus::kTextLogLimit);
      EXPECT_EQ(read_text(dir / "quorvex.log.0"), old_copy);
    }
  }
}

TEST_F(LogBusTest, TextLogThatCouldNotBeOpenedIsTriedAgainAtTheNextLine) {
  // A directory cannot be opened for writing, so the first line has nowhere to go. Both entries
  // still reach the table, as the last check shows.
  fs::create_directory(dir_ / "quorvex.log");
  LogBus bus(dir_.path(), clock_);
  bus.record("WARN", "t", "lost", std::nullopt);
  fs::remove(dir_ / "quorvex.log");
  bus.record("WARN", "t", "kept", std::nullopt);
  EXPECT_EQ(read_text(dir_ / "quorvex.log"), "2025-12-06T05:46:40+00:00 WARN t: kept\n");
  EXPECT_EQ(bus.query(std::nullopt, std::nullopt, std::nullopt).size(), 2u);
}

// A text log someone else left in the folder is never written: not through
// a link, not into a FIFO or another user's file. The line still reaches the
// activity log, and logging goes on.
TEST_F(LogBusTest, ATextLogThatIsNoRegularFileOfTheUsersIsNeverWritten) {
  const TempDir outside;
  const auto text_log = dir_ / "quorvex.log";
  // A FIFO opened for writing blocks by default until a reader comes, so a bus that opened it like
  // a plain file would hang here rather than fail a check.
  for (const auto kind : {quorvex_test::ForeignFile::link_to_outside_file, quorvex_test::ForeignFile::fifo,
                          quorvex_test::ForeignFile::link_to_dev_zero, quorvex_test::ForeignFile::other_owner}) {
    SCOPED_TRACE(std::string(quorvex_test::foreign_file_name(kind)));
    quorvex_test::place_foreign_file(kind, text_log, outside / "bashrc", "export PATH\n");
    LogBus bus(dir_.path(), clock_);
    bus.record("WARN", "t", "not through", std::nullopt);
    // The rounds share one database, so the limit of 1 picks the entry of this round from those of
    // the rounds before.
    EXPECT_EQ(bus.query(1, std::nullopt, std::nullopt).at(0).message, "not through");
    // Only this kind is read back through the log's own name. Reading the FIFO or the link to
    // /dev/zero would not come to an end, and the linked file outside is checked after the loop.
    if (kind == quorvex_test::ForeignFile::other_owner) {
      EXPECT_EQ(read_text(text_log), "export PATH\n");
    }
  }
  EXPECT_EQ(read_text(outside / "bashrc"), "export PATH\n");
  // A link to a file not there yet would have it made.
  fs::remove(text_log);
  fs::create_symlink(outside / "made-through-the-link", text_log);
  LogBus bus(dir_.path(), clock_);
  bus.record("ERROR", "t", "not made", std::nullopt);
  EXPECT_FALSE(fs::exists(outside / "made-through-the-link"));
}

TEST_F(LogBusTest, RotationNeverDiscardsTheOldCopyWhileNoCurrentLogExists) {
  // Filled exactly to the limit, so one more line would call for a rotation. If the bus rotated on
  // that account after the rename, it would replace the full copy with something much smaller.
  dir_.write("quorvex.log", std::string(LogBus::kTextLogLimit, 'x'));
  LogBus bus(dir_.path(), clock_);
  // Another process rotated the file away and its copy is all that is left.
  fs::rename(dir_ / "quorvex.log", dir_ / "quorvex.log.0");
  bus.record("ERROR", "t", "after", std::nullopt);
  EXPECT_EQ(fs::file_size(dir_ / "quorvex.log.0"), LogBus::kTextLogLimit);
  EXPECT_EQ(read_text(dir_ / "quorvex.log"), "2025-12-06T05:46:40+00:00 ERROR t: after\n");
}

TEST_F(LogBusTest, CreatesAPrivateFolderAndPrivateFiles) {
  // Neither folder exists yet, so the constructor has to make the parent as well.
  const fs::path data = dir_ / "nested" / "Quorvex";
  LogBus bus(data, clock_);
  bus.record("WARN", "t", "m", std::nullopt);
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data / "quorvex.db"), 0600u);
  EXPECT_EQ(mode_of(data / "quorvex.log"), 0600u);
}

// The bus may be the first to meet the database, in a folder the user made
// open to others and under the usual umask.
TEST_F(LogBusTest, NewDatabaseIsPrivateInAnOpenFolderUnderAnOpenUmask) {
  // The open mode shows that the privacy of the files does not come from the folder around them.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  // A umask of 022 lets a file created with 0666 end up as 0644, so 0600 has to be asked for
  // explicitly. The umask belongs to the whole process and is put back as soon as the bus is
  // built, before an assertion could leave the test.
  const mode_t umask_before = ::umask(022);
  LogBus bus(dir_.path(), clock_);
  ::umask(umask_before);
  ASSERT_TRUE(bus.has_database());
  // SQLite keeps recent writes and shared state in the two extra files, so they need the same mode
  // as the database. They exist before the first record here; a missing one would give mode 0 and
  // fail.
  for (const char* name : {"quorvex.db", "quorvex.db-wal", "quorvex.db-shm"})
    EXPECT_EQ(mode_of(dir_ / name), 0600u) << name;
}

// Given up, as any database that cannot be opened is: the entries stay in
// the ring and nothing is written through or beside what sits there.
TEST_F(LogBusTest, PlantedFileUnderTheDatabaseNameIsNeitherFollowedNorUsed) {
  for (const auto& planted : quorvex_test::kPlantedCases) {
    SCOPED_TRACE(planted.name);
    const TempDir dir;
    const TempDir elsewhere;
    ASSERT_TRUE(quorvex_test::plant(planted.planted, dir / "quorvex.db", elsewhere.path()));
    // Taken before the bus exists and compared afterwards, so a change made through the planted
    // file or to it shows up.
    const std::string before = quorvex_test::planted_state(dir / "quorvex.db");

    LogBus bus(dir.path(), clock_);
    bus.record("INFO", kLogTarget, "kept in the ring", std::nullopt);
    EXPECT_FALSE(bus.has_database());
    EXPECT_EQ(bus.query(std::nullopt, std::nullopt, std::nullopt).size(), 1u);
    EXPECT_EQ(quorvex_test::planted_state(dir / "quorvex.db"), before);
    EXPECT_FALSE(fs::exists(dir / "quorvex.db-wal"));
  }
}

// The bus is the first to write in the folder, so it holds the folder it
// made or found to the data folder's rule: in one someone else could have
// filled, neither log is opened and the entries stay in the ring.
TEST_F(LogBusTest, AFolderOthersCouldHaveFilledHoldsNeitherLog) {
  for (const auto& folder : quorvex_test::foreign_folders()) {
    // Only a process started under the preloaded mkdir meets that folder.
    if (folder.made_in_the_gap) continue;
    SCOPED_TRACE(std::string(folder.name));
    const TempDir dir;
    folder.apply(dir.path());

    LogBus bus(dir.path(), clock_);
    // An error would normally go to the text log as well, so the check for an empty folder below
    // covers both the log and the database.
    bus.record("ERROR", kLogTarget, "kept in the ring", std::nullopt);
    EXPECT_FALSE(bus.has_database());
    EXPECT_EQ(bus.query(std::nullopt, std::nullopt, std::nullopt).size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing was made in the folder";
  }
}

// Another program holds the write lock of the new, still empty file while it
// writes the header that switches it to WAL.
TEST_F(LogBusTest, FirstOpeningWaitsForAnotherProgramSwitchingTheNewFile) {
  SqlProbe other(dir_ / "quorvex.db");
  // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The constructor
  // further down then meets a locked file and has to wait for the 300 milliseconds rather than
  // give the database up.
  other.exec("BEGIN IMMEDIATE");
  std::thread finish([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  LogBus bus(dir_.path(), clock_);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  finish.join();
  ASSERT_TRUE(bus.has_database());
  bus.record("INFO", kLogTarget, "stored", std::nullopt);
  // Counted over a separate connection, so the entry is proven to be in the file. A query on the
  // bus could also have been answered from the ring.
  EXPECT_EQ(SqlProbe(dir_ / "quorvex.db").integer("SELECT count(*) FROM activity_log"), 1);
}

// Six programs whose first event meets a new data directory at the same
// moment, round after round: each keeps its entry in the table.
TEST(LogBusFirstOpens, SixProgramsAtOnceEachStoreTheirEntry) {
  constexpr int kRounds = 10;
  constexpr int kPrograms = 6;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const TempDir dir;
    // Every child waits for the end of this pipe, so all start together.
    int start[2];
    // Nothing is ever written to the pipe. Closing its write end is the signal, because it wakes
    // all the waiting readers at once.
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> children;
    for (int program = 0; program < kPrograms; ++program) {
      const pid_t pid = ::fork();
      // The child first closes its own copy of the write end; otherwise its read would never see
      // the end of the pipe. It leaves through _exit, so it neither goes on with the loop nor runs
      // the exit handlers inherited from the test program.
      if (pid == 0) {
        ::close(start[1]);
        char ignored;
        // read gives 0 at the end of the pipe, which ends the wait. Only an interruption by a
        // signal is tried again.
        while (::read(start[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        LogBus bus(dir.path());
        bus.record("INFO", kLogTarget, "first event", std::nullopt);
        ::_exit(bus.has_database() ? 0 : 3);
      }
      children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    for (const pid_t child : children) {
      int status = -1;
      // The children are collected before the table is counted, so no write is still under way.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "3: the database was given up; status " << status;
    }
    // A child that fell back to its ring would be missing from this count, even if it had ended
    // normally.
    EXPECT_EQ(SqlProbe(dir / "quorvex.db").integer("SELECT count(*) FROM activity_log"), kPrograms);
  }
}

TEST_F(LogBusTest, TwoBusesShareOneDatabaseAndOneTextLog) {
  LogBus first(dir_.path(), clock_);
  LogBus second(dir_.path(), clock_);
  constexpr int kPerThread = 200;
  const std::string message(100, 'z');
  // The bus is passed with std::ref below, because std::thread would otherwise try to copy its
  // arguments.
  auto writer = [&](LogBus& bus, std::string_view target) {
    for (int n = 0; n < kPerThread; ++n) bus.record("WARN", target, message, std::nullopt);
  };
  std::thread a(writer, std::ref(first), "one");
  std::thread b(writer, std::ref(second), "two");
  a.join();
  b.join();
  const auto entries = first.query(5000, std::nullopt, std::nullopt);
  ASSERT_EQ(entries.size(), 2u * kPerThread);
  // The ids run from 1 to 400 without a gap or a repeat. An insert that failed under contention
  // would be missing here.
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].id, static_cast<std::int64_t>(i + 1));
  // Every line of the shared file is whole.
  const std::string text = read_text(dir_ / "quorvex.log");
  const std::string one = text_log_line({0, time::format_timestamp(kNow), "WARN", "one", message, std::nullopt});
  const std::string two = text_log_line({0, time::format_timestamp(kNow), "WARN", "two", message, std::nullopt});
  // Counts the distinct lines of the file. Two buses writing into each other's lines would produce
  // a third key, so equality with exactly two keys of 200 each shows whole lines and no loss. At
  // 137 bytes a line the file stays far below the rotation limit.
  std::map<std::string, int> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start) + 1;
    ++seen[text.substr(start, end - start)];
    start = end;
  }
  EXPECT_EQ(seen, (std::map<std::string, int>{{one, kPerThread}, {two, kPerThread}}));
}

TEST_F(LogBusTest, ListenerSlotIsFilledOnceAndGetsEachEntryAfterward) {
  LogBus bus(dir_.path(), clock_);
  bus.record("INFO", "t", "before the listener", std::nullopt);
  std::vector<std::string> first_seen;
  int second_calls = 0;
  // The first listener takes the slot for good and gets no replay: the entry with id 1 was
  // recorded before and does not appear in first_seen.
  EXPECT_TRUE(bus.attach_listener([&](std::string_view event, const json::Json& payload) {
    first_seen.push_back(std::string(event) + " " + json::dump(payload));
  }));
  // A refused listener is reported by the return value and does not replace the first one.
  EXPECT_FALSE(bus.attach_listener([&](std::string_view, const json::Json&) { ++second_calls; }));
  bus.record("WARN", "t", "after", R"({"n":1})");
  EXPECT_EQ(second_calls, 0);
  // The payload has the form that to_json gives an entry, with the fields as a string.
  EXPECT_EQ(first_seen, (std::vector<std::string>{
                            R"(logs://entry {"id":2,"ts":"2025-12-06T05:46:40+00:00","level":"WARN","target":"t",)"
                            R"("message":"after","fields":"{\"n\":1}"})"}));
}

TEST_F(LogBusTest, AThrowingListenerDoesNotReachTheCaller) {
  LogBus bus(dir_.path(), clock_);
  // The exception has to be caught inside record(); if it came through, the test would fail at the
  // next line. The entry is kept all the same.
  bus.attach_listener([](std::string_view, const json::Json&) { throw std::runtime_error("window gone"); });
  bus.record("INFO", "t", "m", std::nullopt);
  EXPECT_EQ(bus.query(std::nullopt, std::nullopt, std::nullopt).size(), 1u);
}

TEST_F(LogBusTest, InsertThatFailsTakesItsIdFromTheFallbackCounter) {
  LogBus bus(dir_.path(), clock_);
  bus.record("INFO", "t", "stored", std::nullopt);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "quorvex.db").c_str(), &other), SQLITE_OK);
  // Dropped over a second connection, so the bus does not learn of it until its next insert fails.
  ASSERT_EQ(sqlite3_exec(other, "DROP TABLE activity_log", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  bus.record("INFO", "t", "not stored", std::nullopt);
  // The table is gone, so the query falls back to the ring as well.
  EXPECT_EQ(ids_of(bus.query(std::nullopt, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{1, 1}));
}

TEST_F(LogBusTest, RowsThatCannotBeReadAreSkipped) {
  LogBus bus(dir_.path(), clock_);
  bus.record("INFO", "t", "first", std::nullopt);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "quorvex.db").c_str(), &other), SQLITE_OK);
  // SQLite lets a column hold a blob whatever type was declared. This row takes id 2 but its
  // timestamp is not text, so the query passes over it and still returns the rows on both sides.
  ASSERT_EQ(
      sqlite3_exec(other, "INSERT INTO activity_log (ts, level, target, message) VALUES (X'00', 'INFO', 't', 'blob')",
                   nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(other);
  bus.record("INFO", "t", "third", std::nullopt);
  EXPECT_EQ(ids_of(bus.query(std::nullopt, std::nullopt, std::nullopt)), (std::vector<std::int64_t>{1, 3}));
}

// ---------------------------------------------------------------- installation

struct ChildRun {
  // The raw status from waitpid, not an exit code. Zero means that the child ended by itself with
  // code 0; a signal or another code gives a different value.
  int status = -1;
  // What the child wrote to standard error, which is where the console lines go.
  std::string err;
};

// Runs `body` in a forked child with standard error captured, the data
// directory at `data_dir` and the variables set (or unset, for null values).
ChildRun run_child(const fs::path& data_dir, const std::map<std::string, const char*>& env,
                   const std::function<void()>& body) {
  // Lives until the function returns, so the captured file can still be read after the child has
  // ended.
  const TempDir scratch;
  const fs::path err_path = scratch / "stderr";
  const pid_t pid = ::fork();
  // The redirection and the variables are set in the child only, so the test program keeps its own
  // standard error and environment.
  if (pid == 0) {
    const int fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::setenv("QUORVEX_DATA_DIR", data_dir.c_str(), 1);
    // Cleared first, so that settings of the shell that started the tests cannot change a result.
    // A null value in env therefore needs no further step.
    for (const char* name : {"QUORVEX_CONSOLE_LOG", "QUORVEX_LOG", "NO_COLOR"}) ::unsetenv(name);
    for (const auto& [name, value] : env) {
      if (value != nullptr) ::setenv(name.c_str(), value, 1);
    }
    // The body may end the child itself with its own code. If it returns, _exit leaves at once,
    // without the destructors and exit handlers of what the child inherited from the parent.
    body();
    ::_exit(0);
  }
  ChildRun run;
  ::waitpid(pid, &run.status, 0);
  // Read only after the wait, when the child can write no more.
  run.err = read_text(err_path);
  return run;
}

// Opens a bus of its own on the folder a child has left behind. Its ring is new and empty, so the
// entries come from the table. Absent fields are shown as "-", and the query's default limit
// applies.
std::vector<std::string> stored_messages(const fs::path& data_dir) {
  LogBus bus(data_dir);
  std::vector<std::string> messages;
  for (const auto& entry : bus.query(std::nullopt, std::nullopt, std::nullopt)) {
    messages.push_back(entry.level + " " + entry.target + " " + entry.message + " " + entry.fields.value_or("-"));
  }
  return messages;
}

// With no variables set, the console takes "info" and the activity log "warn,quorvex_lib=debug".
// The debug event of the library is therefore only stored, the info event of hyper only printed,
// and the warning goes both ways.
TEST(LogInstall, DefaultFiltersSplitEventsBetweenConsoleAndActivityLog) {
  const TempDir data;
  const auto run = run_child(data.path(), {{"NO_COLOR", "1"}}, [] {
    LOG_INFO("quorvex_lib::store", "before installation");
    init_tracing();
    LOG_DEBUG("quorvex_lib::store", "store detail", {"rows", 3});
    LOG_INFO("hyper::client", "library chatter");
    LOG_WARN("hyper::client", "library trouble");
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(stored_messages(data.path()),
            (std::vector<std::string>{"DEBUG quorvex_lib::store store detail {\"rows\":3}",
                                      "WARN hyper::client library trouble -"}));
  // An event from before init_tracing() is dropped, not kept for later: it is missing from the
  // console as well as from the table.
  EXPECT_EQ(run.err.find("before installation"), std::string::npos);
  EXPECT_EQ(run.err.find("store detail"), std::string::npos);
  EXPECT_NE(run.err.find(" INFO library chatter\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" WARN library trouble\n"), std::string::npos) << run.err;
}

TEST(LogInstall, NothingIsCreatedBeforeInstallation) {
  const TempDir data;
  // The folder named here does not exist. Logging without installation must neither make it nor
  // print anything, even for an error.
  const auto run = run_child(data.path() / "Quorvex", {}, [] { LOG_ERROR("quorvex_lib::store", "too early"); });
  ASSERT_EQ(run.status, 0);
  EXPECT_FALSE(fs::exists(data / "Quorvex"));
  EXPECT_EQ(run.err, "");
}

TEST(LogInstall, VariablesChooseFiltersAndColour) {
  struct Case {
    std::string_view name;
    std::map<std::string, const char*> env;
    std::vector<std::string> stored;
    bool printed_info;
    bool coloured;
  };
  // QUORVEX_LOG governs the activity log and QUORVEX_CONSOLE_LOG the console, each without
  // touching the other. In the first case only the error is stored while the info line is still
  // printed. NO_COLOR counts only when it has a value, so an empty one is the same as none.
  const Case cases[] = {
      {"activity errors only",
       {{"QUORVEX_LOG", "error"}, {"NO_COLOR", "1"}},
       {"ERROR quorvex_lib::rules e -"},
       true,
       false},
      {"console warnings only",
       {{"QUORVEX_CONSOLE_LOG", "warn"}, {"NO_COLOR", "1"}},
       {"INFO quorvex_lib::rules i -", "WARN quorvex_lib::rules w -", "ERROR quorvex_lib::rules e -"},
       false,
       false},
      {"empty NO_COLOR keeps colour",
       {{"NO_COLOR", ""}},
       {"INFO quorvex_lib::rules i -", "WARN quorvex_lib::rules w -", "ERROR quorvex_lib::rules e -"},
       true,
       true},
      {"unset NO_COLOR keeps colour",
       {},
       {"INFO quorvex_lib::rules i -", "WARN quorvex_lib::rules w -", "ERROR quorvex_lib::rules e -"},
       true,
       true},
  };
  for (const auto& c : cases) {
    // A new folder for each case, since the stored list is compared as a whole.
    const TempDir data;
    const auto run = run_child(data.path(), c.env, [] {
      init_tracing();
      LOG_INFO("quorvex_lib::rules", "i");
      LOG_WARN("quorvex_lib::rules", "w");
      LOG_ERROR("quorvex_lib::rules", "e");
    });
    ASSERT_EQ(run.status, 0) << c.name;
    EXPECT_EQ(stored_messages(data.path()), c.stored) << c.name;
    // The messages are single small letters, so "INFO" can come only from the level. The next
    // check looks for the start of a colour sequence in the same output.
    EXPECT_EQ(run.err.find("INFO") != std::string::npos, c.printed_info) << c.name << "\n" << run.err;
    EXPECT_EQ(run.err.find("\x1b[") != std::string::npos, c.coloured) << c.name << "\n" << run.err;
  }
}

TEST(LogInstall, SecondInstallationChangesNothing) {
  const TempDir data;
  // The variable is changed between the two calls. If the second one read it again, "trace" would
  // let the warning through.
  const auto run = run_child(data.path(), {{"QUORVEX_CONSOLE_LOG", "error"}, {"NO_COLOR", "1"}}, [] {
    init_tracing();
    ::setenv("QUORVEX_CONSOLE_LOG", "trace", 1);
    init_tracing();
    LOG_WARN("quorvex_lib::rules", "not printed");
    LOG_ERROR("quorvex_lib::rules", "printed");
  });
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("not printed"), std::string::npos) << run.err;
  // The level is part of the search text because "printed" alone would also match the message that
  // must not appear.
  EXPECT_NE(run.err.find("ERROR printed"), std::string::npos) << run.err;
}

TEST(LogInstall, EventsRaisedByTheListenerNeitherRecurseNorDeadlock) {
  const TempDir data;
  const auto run = run_child(data.path(), {{"NO_COLOR", "1"}}, [] {
    init_tracing();
    // Static, so that the listener can use it without a capture, and atomic, because the listener
    // runs for events from two threads.
    static std::atomic<int> calls{0};
    bus().attach_listener([](std::string_view, const json::Json& payload) {
      // The listener logs and queries the bus while a record is being delivered. Handing its own
      // event back to it would recurse without end, and calling it with the bus still locked would
      // hang at the query. It must run twice in all, once for "outer" and once for "other thread";
      // any other count is returned as 10 plus the count.
      ++calls;
      LOG_WARN("quorvex_lib::shell", "emit failed", {"id", payload["id"].get<std::int64_t>()});
      (void)bus().query(std::nullopt, std::nullopt, std::nullopt);
    });
    LOG_WARN("quorvex_lib::rules", "outer");
    // Another thread records normally while this one is idle again.
    std::thread([] { LOG_WARN("quorvex_lib::rules", "other thread"); }).join();
    ::_exit(calls == 2 ? 0 : 10 + calls);
  });
  ASSERT_EQ(run.status, 0) << run.err;
  // The listener's warnings are not in the table. The event of the second thread is, so the
  // suppression does not outlast the call that caused it.
  EXPECT_EQ(stored_messages(data.path()),
            (std::vector<std::string>{"WARN quorvex_lib::rules outer -", "WARN quorvex_lib::rules other thread -"}));
  // The listener's own event still reaches the console.
  EXPECT_NE(run.err.find("WARN emit failed id=1\n"), std::string::npos) << run.err;
}

TEST(LogInstall, EverySinkCarriesTheSameCutTextAndOtherFieldsWhole) {
  const TempDir data;
  const std::string long_message(5000, 'm');
  // "é" takes bytes 4092 and 4093; the cut falls between them.
  const std::string long_id = std::string(4092, 'a') + "\xC3\xA9" + std::string(100, 'b');
  const auto run = run_child(data.path(), {{"NO_COLOR", "1"}}, [&] {
    init_tracing();
    // Static for the same reason as a counter in a listener: the lambda has no capture.
    static std::string heard;
    bus().attach_listener([](std::string_view, const json::Json& payload) { heard = json::dump(payload); });
    LOG_WARN("quorvex_lib::shell", long_message, {"id", long_id}, {"path", "/var/log/x.log"}, {"count", 7});
    // The child's memory is lost to the parent, so the payload travels through a file. The stream
    // is a temporary and closes at the end of the statement, before the child leaves through
    // _exit, which would not flush it.
    std::ofstream(data.path() / "heard.json") << heard;
  });
  ASSERT_EQ(run.status, 0) << run.err;

  const std::string message = std::string(4093, 'm') + "\xE2\x80\xA6";
  const std::string id = std::string(4092, 'a') + "\xE2\x80\xA6";
  // Sorted by key, as in the table, the text log and the payload. The console line below has the
  // same texts but in the order of the call: id, path, count.
  const std::string fields = R"({"count":7,"id":")" + id + R"(","path":"/var/log/x.log"})";
  EXPECT_EQ(stored_messages(data.path()),
            (std::vector<std::string>{"WARN quorvex_lib::shell " + message + " " + fields}));
  const std::string text_log = read_text(data / "quorvex.log");
  EXPECT_NE(text_log.find(" WARN quorvex_lib::shell: " + message + " " + fields + "\n"), std::string::npos);
  EXPECT_NE(run.err.find(" WARN " + message + " id=" + id + " path=/var/log/x.log count=7\n"), std::string::npos);
  const auto heard = nlohmann::json::parse(read_text(data / "heard.json"));
  EXPECT_EQ(heard["message"], message);
  // The fields arrive as JSON text inside the payload, so they are compared as a string and not as
  // an object.
  EXPECT_EQ(heard["fields"], fields);
}

// ---------------------------------------------------------------- capture

TEST(LogCapture, SeesEventsOfEveryLevelWithoutInstallation) {
  // Collects events while it exists, with no init_tracing() before it. No filter applies: even the
  // trace event, which both default filters refuse, is seen.
  quorvex_test::LogCapture capture;
  LOG_TRACE(kLogTarget, "fine detail", {"count", 3});
  LOG_WARN(kLogTarget, "odd thing", {"path", "/tmp/x"}, {"ok", false});
  const auto events = capture.events();
  // An assertion, because the lines below index into the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, Level::trace);
  EXPECT_EQ(events[0].integer("count"), 3);
  const auto* warn = capture.find("odd thing");
  // find() gives a null pointer when no event has the message, so this must hold before warn is
  // used.
  ASSERT_NE(warn, nullptr);
  EXPECT_EQ(warn->target, kLogTarget);
  EXPECT_EQ(warn->text("path"), "/tmp/x");
  EXPECT_EQ(warn->flag("ok"), false);
  // Sorted by key like a stored entry, although path was given before ok.
  EXPECT_EQ(warn->fields_json(), R"({"ok":false,"path":"/tmp/x"})");
  EXPECT_FALSE(capture.contains("never logged"));
}

}  // namespace
}  // namespace quorvex_lib::logbook
