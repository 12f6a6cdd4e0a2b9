/*
 * Checks the shared helpers for errors, time, text, JSON, files and thread counting, mostly
 * through tables of inputs and expected results. The file tests work on real files, links and
 * permission bits inside a temporary folder, since the rules they check depend on what the kernel
 * does. Some of them change the process-wide umask, and they put it back before any assertion that
 * could leave the test early. The sleeper test uses a fake clock, while the thread test starts a
 * real thread and holds it with a promise.
 */
#include "core/error.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/own_threads.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "support/engine_doubles.hpp"
#include "support/foreign_files.hpp"
#include "support/temp_dir.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <limits>
#include <thread>

namespace quorvex_lib {
namespace {

Result<int> parse_positive(int value) {
  if (value <= 0) return fail("not positive");
  return value;
}

Result<int> doubled(int value) {
  // On failure the macro returns from this function at once, with its text placed in front of the
  // error; on success it yields the plain value.
  const int checked = TRY_CONTEXT(parse_positive(value), "read value");
  return checked * 2;
}

TEST(Error, ChainIsOutermostFirst) {
  auto result = doubled(-1);
  ASSERT_FALSE(result);
  // The short form shows the outermost context alone, so the root cause is visible only through
  // chain().
  EXPECT_EQ(result.error().to_string(), "read value");
  EXPECT_EQ(result.error().chain(), "read value: not positive");
  EXPECT_EQ(doubled(4).value(), 8);
}

TEST(Time, TimestampTextUsesFewestExactFractionDigits) {
  struct Case {
    time::Instant instant;
    const char* text;
  };
  // Fractions are written in groups of three digits: 412'870'000 ns becomes .412870, not .41287.
  // Instants beyond years 1 to 9999 are clamped to the first or last representable moment, the
  // latter with all nine digits set.
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00+00:00"},
      {{1772352902, 412'000'000}, "2026-03-01T08:15:02.412+00:00"},
      {{1772352902, 412'870'000}, "2026-03-01T08:15:02.412870+00:00"},
      {{1772352902, 412'870'001}, "2026-03-01T08:15:02.412870001+00:00"},
      {{-1, 0}, "1969-12-31T23:59:59+00:00"},
      {{std::numeric_limits<std::int64_t>::min(), 0}, "0001-01-01T00:00:00+00:00"},
      {{std::numeric_limits<std::int64_t>::max(), 0}, "9999-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time::format_timestamp(c.instant), c.text);
    // A clamped instant cannot be read back from its text, so the round trip is checked only
    // inside the range.
    if (c.instant.seconds >= time::kMinSeconds && c.instant.seconds <= time::kMaxSeconds) {
      EXPECT_EQ(time::parse_timestamp(c.text), c.instant) << c.text;
    }
  }
  EXPECT_EQ(time::day_key({1772352902, 0}), "2026-03-01");
}

TEST(Time, ParseRejectsMalformedAndNonexistentDates) {
  // In order: a day that does not exist, hour 24, no offset, a space for the T, a point without
  // digits, ten fraction digits, and an offset of a whole day.
  for (const char* text :
       {"2026-02-29T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T00:00:00", "2026-01-01 00:00:00Z",
        "2026-01-01T00:00:00.Z", "2026-01-01T00:00:00.1234567890Z", "2026-01-01T00:00:00+2400"}) {
    EXPECT_FALSE(time::parse_timestamp(text)) << text;
  }
  // The offset is subtracted to reach UTC: 10:00 at +02:00 is 08:00, hence 8 * 3600 seconds after
  // the start of the day.
  EXPECT_EQ(time::parse_timestamp("2024-02-29T10:00:00+02:00")->seconds,
            time::days_from_civil(2024, 2, 29) * 86400 + 8 * 3600);
}

TEST(Time, ArithmeticSaturatesAndClamps) {
  const time::Instant start{0, 5};
  EXPECT_EQ(time::add_seconds(start, std::numeric_limits<std::int64_t>::min()).seconds, time::kMinSeconds);
  EXPECT_EQ(time::add_seconds(start, std::numeric_limits<std::int64_t>::max()).seconds, time::kMaxSeconds);
  // The product stops at the largest 64-bit value instead of overflowing, and that value can still
  // be negated without overflow.
  EXPECT_EQ(time::add_seconds(start, -time::saturating_mul(std::numeric_limits<std::int64_t>::max(), 3600)).seconds,
            time::kMinSeconds);
}

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  EXPECT_EQ(text::trim(" \t\u00a0\u3000name\u2028\n"), "name");
  // A byte that is not valid UTF-8 is neither white space nor a reason to stop: it stays, and the
  // space after it is still trimmed.
  EXPECT_EQ(text::trim("\xff "), "\xff");
  EXPECT_EQ(text::trim("   "), "");
  EXPECT_TRUE(text::is_blank("\u2003"));
}

TEST(Text, CaseFoldingIsAsciiOnly) {
  EXPECT_EQ(text::ascii_lower("ÄBC-Ä"), "Äbc-Ä");
  EXPECT_TRUE(text::equals_ignore_ascii_case("Critical", "CRITICAL"));
  EXPECT_FALSE(text::equals_ignore_ascii_case("ä", "Ä"));
}

TEST(Text, ContainsIgnoringAsciiCase) {
  struct Case {
    std::string_view text;
    std::string_view needle;
    bool found;
  };
  // The near misses matter most: a space before the colon, a missing first letter and a missing
  // colon must all fail. The literals with bytes above ASCII are split because a hex escape would
  // otherwise swallow the following b and c as more hex digits. An empty needle is found in any
  // text.
  const Case cases[] = {
      {"Path: /a\nLOGTIME: none", "logtime:", true},
      {"logtime:", "LogTime:", true},
      {"LogTime :", "logtime:", false},
      {"ogtime:", "logtime:", false},
      {"LogTime", "logtime:", false},
      {"a:b:c:LoGtImE:", "logtime:", true},
      {"x\xc3\xa4"
       "bc",
       "\xc3\x84"
       "bc",
       false},
      {"xABC", "abc", true},
      {"xABD", "abc", false},
      {"ab", "abc", false},
      {"anything", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::contains_ignore_ascii_case(c.text, c.needle), c.found) << c.text << " / " << c.needle;
  }
}

TEST(Text, LossyDecodeReplacesMaximalInvalidSubparts) {
  struct Case {
    std::string_view bytes;
    std::string_view text;
  };
  // A sequence that is merely cut short gives one replacement mark, as with E2 82. ED A0 80 gives
  // three, because A0 may not follow ED and each byte is then wrong by itself. C0 can never start
  // a character, so C0 AF gives two.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xe9", "caf\uFFFD"},
      {"\xe2\x82", "\uFFFD"},
      {"\xe2\x82x", "\uFFFDx"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xf0\x9f\x98\x80", "\U0001F600"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::decode_lossy(c.bytes), c.text);
    // Decoding leaves valid text unchanged and changes everything else, so the two functions must
    // agree on each case.
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

TEST(Text, IncompleteSuffixIsOnlyAValidPrefix) {
  // The result is the number of bytes at the end that more input could still complete: E2 82 waits
  // for a third byte. FF starts nothing and 80 may not follow E0, so those endings are broken, not
  // incomplete, and give 0.
  EXPECT_EQ(text::incomplete_utf8_suffix("ab\xe2\x82"), 2u);
  EXPECT_EQ(text::incomplete_utf8_suffix("ab\xf0"), 1u);
  EXPECT_EQ(text::incomplete_utf8_suffix("ab\xe2\x82\xac"), 0u);
  EXPECT_EQ(text::incomplete_utf8_suffix("ab\xff"), 0u);
  EXPECT_EQ(text::incomplete_utf8_suffix("ab\xe0\x80"), 0u);
}

TEST(Text, CutsLandOnCharacterBoundaries) {
  // The é takes two bytes, so a limit of 2 falls inside it and the whole character is dropped.
  // Limits for cut_bytes are in bytes, those for prefix_chars in characters.
  EXPECT_EQ(text::cut_bytes("aé", 2), "a");
  EXPECT_EQ(text::cut_bytes("aé", 3), "aé");
  EXPECT_EQ(text::prefix_chars("héllo", 2), "hé");
  EXPECT_EQ(text::char_count("héllo"), 5u);
}

TEST(Text, OneLineWritesTabsAndLineBreaksAsEscapes) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Each tab, carriage return or line feed becomes a backslash and a letter. Backslashes already
  // there are not doubled, so the input cannot be recovered from the output.
  const Case cases[] = {
      {"/var/log/app\n[critical] x", "/var/log/app\\n[critical] x"},
      {"a\tb\rc\r\n", "a\\tb\\rc\\r\\n"},
      // Other controls, a backslash and bytes that are not UTF-8 are not its business.
      {"esc \x1b bell \x07 back\\slash \xFF \u202E", "esc \x1b bell \x07 back\\slash \xFF \u202E"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::one_line(c.in), c.out) << c.in;
}

TEST(Text, DirectionalControlsBecomeTheirMarks) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // U+202E makes the text after it display from right to left, so the first name would look as if
  // it ended in .jpg. The visible mark shows the code point and leaves the other characters in
  // their order.
  const Case cases[] = {
      {"invoice\u202Egpj.exe", "invoice\u27E8U+202E\u27E9gpj.exe"},
      {"\u200E\u200F\u061C", "\u27E8U+200E\u27E9\u27E8U+200F\u27E9\u27E8U+061C\u27E9"},
      {"\u202A\u202D\u2066\u2069", "\u27E8U+202A\u27E9\u27E8U+202D\u27E9\u27E8U+2066\u27E9\u27E8U+2069\u27E9"},
      // Neighbours of the ranges, right-to-left letters and bytes that are not UTF-8 stay.
      {"\u200D\u2029\u2065\u206A \u05D0 \xFF", "\u200D\u2029\u2065\u206A \u05D0 \xFF"},
      {"/var/log/syslog", "/var/log/syslog"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::mark_directional_controls(c.in), c.out) << c.in;
}

TEST(Text, ShellQuotingLeavesPlainWordsAndQuotesTheRest) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // Inside single quotes the shell treats everything literally except the quote itself, which is
  // written by closing the string, adding \' and opening it again. Two quotes thus become ' then
  // '\'' twice then '. An empty word needs '' or it would vanish from the command line.
  const Case cases[] = {
      {"/home/ana/.local/share/Quorvex", "/home/ana/.local/share/Quorvex"},
      {"data_1-2,3:4=5@6%7+8", "data_1-2,3:4=5@6%7+8"},
      {"", "''"},
      {"/Users/ana/Library/Application Support/Quorvex", "'/Users/ana/Library/Application Support/Quorvex'"},
      {"Bob's data", R"('Bob'\''s data')"},
      {"''", R"(''\'''\''')"},
      {R"($HOME `id` "x" \ * ? ~ ! # & ; | < > ( ) [ ] { })", R"('$HOME `id` "x" \ * ? ~ ! # & ; | < > ( ) [ ] { }')"},
      {"tab\there\nline", "'tab\there\nline'"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::shell_quoted(c.in), c.out) << c.in;
}

TEST(Json, FloatsPrintShortestWithWholeNumberRule) {
  json::Json record = json::Json::object();
  // The shortest digits are found for the float itself: widened to double first, 12.3f would print
  // as 12.300000190734863. Whole numbers keep .0, and NaN and infinity become null because JSON
  // has no form for them.
  record["a"] = json::f32(12.3f);
  record["b"] = json::f32(100.0f);
  record["c"] = json::f32(0.1f);
  record["d"] = json::f32(std::numeric_limits<float>::quiet_NaN());
  record["e"] = json::f64(std::numeric_limits<double>::infinity());
  record["f"] = json::optional(std::optional<int>{});
  EXPECT_EQ(json::dump(record), R"({"a":12.3,"b":100.0,"c":0.1,"d":null,"e":null,"f":null})");
  // An invalid byte becomes U+FFFD, so a string that is not UTF-8 does not make the dump fail.
  EXPECT_EQ(json::dump(json::Json("bad \xff")), "\"bad \xEF\xBF\xBD\"");
}

TEST(Files, PrivateFilesAndFolders) {
  const quorvex_test::TempDir dir;
  const auto nested = dir / "a/b";
  ASSERT_TRUE(files::ensure_private_dir(nested));
  struct stat info {};
  ASSERT_EQ(::stat(nested.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(files::ensure_private_dir(dir.path()));
  ASSERT_EQ(::stat(dir.path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u) << "an existing folder is never chmod-ed";

  const auto target = nested / "file.json";
  ASSERT_TRUE(files::write_private_file_atomic(target, "one"));
  ASSERT_TRUE(files::write_private_file_atomic(target, "two"));
  EXPECT_EQ(quorvex_test::read_text(target), "two");
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // False inside a successful result means that the name was taken and nothing was written; a real
  // failure would be an error instead.
  EXPECT_FALSE(files::write_private_file_if_absent(target, "three").value());
  EXPECT_EQ(quorvex_test::read_text(target), "two");
  EXPECT_TRUE(files::write_private_file_if_absent(nested / "new", "fresh").value());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(nested), {}), 2) << "no temporary file left";

  // The write does not create missing parent folders.
  EXPECT_FALSE(files::write_private_file_atomic(dir / "missing/x", "y"));
}

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  // A path that cannot be examined gives 0, which equals none of the modes the tests expect, so a
  // missing folder fails the comparison.
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
}

TEST(Files, MissingParentsOfAPrivateFolderGetTheDefaultMode) {
  const quorvex_test::TempDir dir;
  // With the umask at 0 the modes on disk are exactly those asked for; under a usual 022 a parent
  // made with 0777 would show as 0755. The umask belongs to the whole process, so it is restored
  // before the first assertion.
  const mode_t mask = ::umask(0);
  const auto made = files::ensure_private_dir(dir / "p/q/r/");
  ::umask(mask);
  ASSERT_TRUE(made) << made.error().chain();
  EXPECT_EQ(mode_of(dir / "p"), 0777u);
  EXPECT_EQ(mode_of(dir / "p/q"), 0777u);
  // A trailing slash still names the folder that must be private.
  EXPECT_EQ(mode_of(dir / "p/q/r"), 0700u);
}

// "." and ".." in the part of the name not there yet are taken as written
// (the folder they name is the private one); in the part that is there the
// kernel follows them, so one after a link leads where the link points.
TEST(Files, APrivateFolderIsTheOneItsSpellingNames) {
  const quorvex_test::TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere/deep");
  std::filesystem::create_directory_symlink(dir / "elsewhere/deep", dir / "link");
  const mode_t mask = ::umask(0);
  // For the last case the link leads to elsewhere/deep, so link/.. is elsewhere. Dropping link/..
  // as plain text would have put the new folder directly in the temporary folder, which the final
  // check rules out.
  const struct {
    const char* spelling;
    const char* folder;
  } cases[] = {
      {"new/.", "new"},
      {"made/sub/..", "made"},
      {"link/../beside", "elsewhere/beside"},
  };
  // Errors are collected instead of asserted in the loop, since an early return would leave the
  // umask at 0 for later tests.
  std::vector<std::string> failures;
  for (const auto& c : cases) {
    if (const auto made = files::ensure_private_dir(dir / c.spelling); !made) failures.push_back(made.error().chain());
  }
  ::umask(mask);
  EXPECT_EQ(failures, std::vector<std::string>{});
  for (const auto& c : cases) EXPECT_EQ(mode_of(dir / c.folder), 0700u) << c.spelling;
  EXPECT_FALSE(std::filesystem::exists(dir / "beside")) << "the link was followed";
}

// A lent task runs as the next wait begins, on the waiting thread, and the
// wait lasts only what the task left of it; one no wait has run can be taken
// back, and runs nowhere else.
TEST(Time, ALendingSleeperGivesTheNextWaitToItsTask) {
  using namespace std::chrono_literals;
  // The wait is 200 ms and the task's time is subtracted from it: 50 ms leaves 150 ms for the
  // inner sleeper. When nothing is left the inner sleeper is not called at all, not even with zero
  // or a negative time.
  const struct {
    const char* name;
    std::chrono::nanoseconds task_takes;
    std::vector<std::chrono::nanoseconds> slept;
  } cases[] = {
      {"a short task", 50ms, {150ms}},
      {"a task as long as the wait", 200ms, {}},
      {"a task longer than the wait", 300ms, {}},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<quorvex_test::FakeMonotonicClock>();
    auto inner = std::make_shared<quorvex_test::FakeSleeper>(clock);
    time::LendingSleeper sleeper(inner, clock);
    std::thread::id ran_on;
    // Advancing the shared clock inside the task is how the task appears to take time.
    sleeper.lend([&] {
      ran_on = std::this_thread::get_id();
      clock->advance(c.task_takes);
    });
    sleeper.sleep_for(200ms);
    EXPECT_EQ(ran_on, std::this_thread::get_id()) << c.name;
    EXPECT_EQ(inner->sleeps(), c.slept) << c.name;
    // Lent once: the next wait is a plain one.
    sleeper.sleep_for(200ms);
    EXPECT_EQ(inner->sleeps().back(), 200ms) << c.name;
    EXPECT_FALSE(sleeper.take_back()) << c.name;
  }

  auto clock = std::make_shared<quorvex_test::FakeMonotonicClock>();
  time::LendingSleeper sleeper(std::make_shared<quorvex_test::FakeSleeper>(clock), clock);
  int runs = 0;
  sleeper.lend([&] { ++runs; });
  // Taking the task back hands it to the caller and empties the sleeper, so the wait that follows
  // is a plain one.
  const auto unused = sleeper.take_back();
  ASSERT_TRUE(unused);
  sleeper.sleep_for(200ms);
  EXPECT_EQ(runs, 0);
}

TEST(OwnThreads, CountedFromBeforeTheStartUntilTheCallableIsGone) {
  // The count is shared by the whole process, so the numbers below hold only if no counted thread
  // is left from before.
  ASSERT_EQ(own_threads::alive(), 0);
  std::promise<void> checked;
  // The ticket is taken while the capture is built, on this thread, so the worker is counted
  // before it starts. The checks that follow do not return early, because destroying a thread that
  // was not joined ends the program.
  std::thread worker([ticket = own_threads::count_one(), go = checked.get_future()]() mutable { go.wait(); });
  // Counted while the thread runs, and once however often a ticket is copied.
  auto copy = own_threads::count_one();
  auto second = copy;
  EXPECT_EQ(own_threads::alive(), 2);
  second.reset();
  EXPECT_EQ(own_threads::alive(), 2);
  copy.reset();
  // This must come before the join, since the worker waits for it. Its ticket goes away with the
  // callable, so the count is 0 once the join returns.
  checked.set_value();
  worker.join();
  EXPECT_EQ(quorvex_own_threads_alive(), 0);
}

// Every way of naming a file leads to the one file that a write would reach,
// also through a last link whose target does not exist yet.
TEST(Files, AResolvedPathIsTheFileAWriteWouldReach) {
  namespace fs = std::filesystem;
  const quorvex_test::TempDir dir;
  // The temporary folder may itself be reached through a link, so the expected paths start from
  // its canonical form.
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "data/sub");
  dir.write("data/store.db", "x");
  fs::create_symlink(base / "data", base / "data-link");
  // A relative target is read from the folder that holds the link, here data, and not from the
  // working directory.
  fs::create_symlink("store.db", base / "data/relative-link");
  fs::create_symlink(base / "data/relative-link", base / "chain");
  fs::create_symlink(base / "data/absent.log", base / "dangling");
  fs::create_symlink("dangling", base / "to-dangling");
  const struct {
    fs::path given;
    fs::path resolved;
  } cases[] = {
      {base / "data/store.db", base / "data/store.db"},
      {base / "data/./sub/../store.db", base / "data/store.db"},
      {base / "data-link/store.db", base / "data/store.db"},
      {base / "data-link/../data/store.db", base / "data/store.db"},
      {base / "data/relative-link", base / "data/store.db"},
      {base / "chain", base / "data/store.db"},
      {base / "dangling", base / "data/absent.log"},
      {base / "to-dangling", base / "data/absent.log"},
      {base / "data-link/new.json", base / "data/new.json"},
      {base / "missing/../data/store.db", base / "data/store.db"},
  };
  for (const auto& c : cases) {
    const auto resolved = files::resolved_path(c.given);
    ASSERT_TRUE(resolved) << c.given << ": " << resolved.error().chain();
    EXPECT_EQ(*resolved, c.resolved) << c.given;
  }

  // A link can be made before its target exists, which allows the circle. Resolving it has to end
  // in an error that names the path asked for, not in an endless walk.
  fs::create_symlink(base / "loop-b", base / "loop-a");
  fs::create_symlink(base / "loop-a", base / "loop-b");
  const auto looped = files::resolved_path(base / "loop-a");
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.error().chain().find("resolve " + (base / "loop-a").string()), std::string::npos)
      << looped.error().chain();
}

// Every kind of file someone else may leave under a name is refused for
// reading and for appending, at once (a FIFO never waits for a writer), and
// nothing reaches the file a link points at.
TEST(Files, OwnFilesAreRegularFilesOfTheUserWithinTheirBound) {
  namespace fs = std::filesystem;
  constexpr std::size_t kBound = 64;
  const quorvex_test::TempDir dir;
  const auto outside = dir / "outside.txt";
  const auto name = dir / "own.txt";
  for (const auto kind : quorvex_test::kForeignFiles) {
    SCOPED_TRACE(std::string(quorvex_test::foreign_file_name(kind)));
    // The content for the oversize kind is one byte above the bound, the smallest size that must
    // be refused.
    quorvex_test::place_foreign_file(kind, name, outside, "content", kBound + 1);
    const auto read = files::read_own_file(name, kBound);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().chain().find(name.string()), std::string::npos) << read.error().chain();
    EXPECT_FALSE(files::is_own_regular_file(name, kBound));
    // Appending is refused for every kind that is no regular file of the
    // user's; a long file of the user's own is still theirs to append to.
    const auto appended = files::open_own_file(name, O_WRONLY | O_APPEND | O_CREAT);
    // The bound limits reading only. A file that has grown past it is still a regular file of the
    // user's, so it can be opened for appending.
    EXPECT_EQ(appended.has_value(), kind == quorvex_test::ForeignFile::oversize);
    if (appended) ::close(*appended);
    if (fs::exists(outside)) {
      EXPECT_EQ(quorvex_test::read_text(outside), "content");
    }
  }

  fs::remove(name);
  const auto created = files::open_own_file(name, O_WRONLY | O_APPEND | O_CREAT);
  ASSERT_TRUE(created) << created.error().chain();
  EXPECT_EQ(::write(*created, "line\n", 5), 5);
  // A non-blocking open is what keeps a FIFO from stalling the check; the flag must be cleared
  // afterwards so that later writes behave normally. Close-on-exec keeps the descriptor out of
  // programs started later.
  EXPECT_EQ(::fcntl(*created, F_GETFL) & O_NONBLOCK, 0) << "blocking again once checked";
  EXPECT_NE(::fcntl(*created, F_GETFD) & FD_CLOEXEC, 0);
  ::close(*created);
  struct stat info {};
  ASSERT_EQ(::stat(name.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(files::read_own_file(name, kBound), "line\n");
  EXPECT_TRUE(files::is_own_regular_file(name, kBound));
  // Exactly 64 bytes still pass, while the 65 bytes used above do not.
  EXPECT_EQ(files::read_own_file(dir.write("full.txt", std::string(kBound, 'x')), kBound), std::string(kBound, 'x'))
      << "the bound itself is allowed";
  EXPECT_FALSE(files::read_own_file(dir / "missing.txt", kBound));
}

}  // namespace
}  // namespace quorvex_lib
