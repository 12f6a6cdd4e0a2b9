/*
 * Runs the file log collector against real files in a temporary directory and a real store
 * database. A test writes a file, lets one scan record its size as the cursor, appends text, and
 * then checks which findings the next scan makes of the new bytes and where the cursor ends up.
 * Collecting yields windows of text, and only storing a window moves the cursor past it, so the
 * helpers have to do both. The later tests wrap the cursor store to stop a scan between two steps
 * while a second connection works on the same file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "collectors/filelog/classify.hpp"
#include "collectors/filelog/filelog.hpp"
#include "playbooks/catalog.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"

namespace filelog = quorvex_lib::collectors::filelog;
namespace fs = std::filesystem;
using quorvex_lib::Result;
using quorvex_lib::models::Category;
using quorvex_lib::models::Severity;
using quorvex_lib::store::Store;
using quorvex_test::TempDir;

namespace {

// Binary mode keeps "\r\n" and invalid bytes as given, so offsets computed from the text match the
// file. The stream closes on return, which puts the bytes in the file before the next scan reads
// it.
void append(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Each copy ends in a newline, so the count is a number of complete lines. Two is the usual count
// in these tests because a message without a playbook is reported only from its second line on.
std::string repeat_lines(std::string_view line, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text.append(line).append("\n");
  return text;
}

std::vector<std::string> fingerprints_of(const std::vector<filelog::FileLogIssue>& issues) {
  std::vector<std::string> fingerprints;
  for (const auto& issue : issues) fingerprints.push_back(issue.fingerprint);
  return fingerprints;
}

// The upsert a scan makes of a finding.
quorvex_lib::store::IssueUpsert upsert_of(const filelog::FileLogIssue& finding) {
  quorvex_lib::store::IssueUpsert upsert;
  upsert.fingerprint = finding.fingerprint;
  upsert.title = finding.title;
  upsert.summary = finding.summary;
  upsert.source = finding.source;
  // The offset is dereferenced unchecked, so the finding must carry one. It must not be negative
  // either, since the cast would turn that into a huge offset.
  upsert.ingest_offset = static_cast<std::uint64_t>(*finding.ingest_offset);
  return upsert;
}

class FileLogCollector : public testing::Test {
 protected:
  // Each test gets its own empty database. A fatal failure here makes the framework skip the test
  // body, so the tests can use store_ without checking it.
  void SetUp() override {
    auto opened = Store::open(dir_ / "quorvex.db");
    ASSERT_TRUE(opened) << opened.error().chain();
    store_ = std::move(*opened);
  }

  // One scan's collection with its windows stored as the scan stores them,
  // without their findings: the findings in file order.
  std::vector<filelog::FileLogIssue> scan(const std::vector<std::string>& watched,
                                          const std::vector<std::string>& excluded = {}) {
    std::vector<filelog::FileLogIssue> issues;
    for (auto& window : filelog::collect_file_logs(*store_, watched, excluded)) {
      // The empty list stores no issues, so messages found through this helper stay without an
      // open issue and later scans still treat them as new. Storing is what moves the cursor;
      // without it the next scan would return the same window again.
      EXPECT_TRUE(store_->store_log_window(window.path_text, window.cursor, window.end_offset, {}));
      std::ranges::move(window.findings, std::back_inserter(issues));
    }
    return issues;
  }
  std::vector<filelog::FileLogIssue> scan(const fs::path& watched) {
    return scan(std::vector<std::string>{watched.string()});
  }

  // Gives no value both when the file has no stored cursor and when the lookup fails, but a failed
  // lookup also fails the test. An expected nullopt therefore means that the file was not
  // recorded.
  std::optional<std::int64_t> cursor(const fs::path& file) {
    auto found = store_->get_file_cursor(file.string());
    EXPECT_TRUE(found);
    if (!found || !*found) return std::nullopt;
    return (*found)->offset;
  }

  // A watched file the collector has already seen once, so that what is
  // appended afterwards is new text.
  fs::path seen_file(std::string_view name, std::string_view content = "startup\n") {
    const auto file = dir_.write(name, content);
    // The first scan only records where the file ends, so the content may hold error lines and
    // still give no finding. With the default content the cursor stands at 8, the length of
    // "startup\n".
    EXPECT_TRUE(scan(file).empty());
    return file;
  }

  // Declared before the store so that it is destroyed after it: the database is closed while its
  // directory object still exists.
  TempDir dir_;
  std::unique_ptr<Store> store_;
};

// The three old error lines would be enough for a finding, but they were there at first sight and
// are skipped. Of the appended lines, the two "disk full" ones differ in time and worker number
// and still count as one message seen twice, while the lone error stays below the two-line
// minimum.
TEST_F(FileLogCollector, ReadsOnlyTextAppendedAfterFirstSight) {
  const auto file = dir_.write("logs/app.log", repeat_lines("2024-01-01T00:00:00Z old error", 3));
  EXPECT_TRUE(scan(file).empty());
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));

  // The new text begins here. The finding's ingest offset is expected to be this position and not
  // that of the later line it quotes.
  const auto start = static_cast<std::int64_t>(fs::file_size(file));
  append(file,
         "2024-03-05T14:07:09Z worker 7 error: disk full\r\n"
         "lone error that shows up once\n"
         "all good\n"
         "2024-03-05T14:08:10Z worker 9 error: disk full\n");
  const auto issues = scan(file);
  ASSERT_EQ(issues.size(), 1u);
  const auto& issue = issues[0];
  const std::string path = file.string();
  // The fingerprint computed from the bare file name equals the one the scan computed from the
  // full path, so the folder does not enter into it. The quoted line is the last of the two
  // matching ones.
  EXPECT_EQ(issue.fingerprint, filelog::line_fingerprint("2024-03-05T14:08:10Z worker 9 error: disk full", "app.log"));
  EXPECT_TRUE(issue.fingerprint.starts_with("log:file:app.log:"));
  EXPECT_EQ(issue.title, "Possible issue in app \u00B7 app.log");
  EXPECT_EQ(issue.summary,
            "A concerning log line appeared in " + (dir_ / "logs").string() + "/app.log. Needs a quick review.");
  EXPECT_EQ(issue.severity, Severity::info);
  EXPECT_EQ(issue.category, Category::updates);
  EXPECT_EQ(issue.recommendations,
            (std::vector<std::string>{"Open Technical details to see the log excerpt.",
                                      "If this looks routine for the app, Mark seen or Ignore the section.",
                                      "Use Ask Gemini if you want a second opinion."}));
  EXPECT_EQ(issue.evidence, "Path: " + path +
                                "\nLocation: app\nLogTime: 2024-03-05T14:08:10+00:00\n\n"
                                "2024-03-05T14:08:10Z worker 9 error: disk full");
  EXPECT_EQ(issue.source, "filelog:" + path);
  EXPECT_EQ(issue.observed_at, "2024-03-05T14:08:10+00:00");
  EXPECT_EQ(issue.ingest_offset, start);
  EXPECT_TRUE(issue.generic);
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));

  // Storing the window left the cursor at the end of the file, so the same lines are not reported
  // a second time.
  EXPECT_TRUE(scan(file).empty());
}

TEST_F(FileLogCollector, PlaybookFindingsNeedOneLineAndTakeThePlaybookTexts) {
  // The path matters: it brings the lines under a playbook from the built-in catalog, as the
  // "log:cbs:" prefix below shows. The same single line in an ordinary app.log would not be
  // reported.
  const auto file = seen_file("Logs/CBS/CBS.log");
  append(file, "Repair failed: store corrupt\n");
  const auto issues = scan(file);
  ASSERT_EQ(issues.size(), 1u);
  const auto& issue = issues[0];
  EXPECT_TRUE(issue.fingerprint.starts_with("log:cbs:"));
  EXPECT_FALSE(issue.generic);
  EXPECT_EQ(issue.title, "CBS \u00B7 Component store repair may be needed");
  EXPECT_EQ(issue.summary,
            "Windows component servicing logged corruption or repair activity. Updates can fail until this is "
            "fixed. \u2014 from " +
                (dir_ / "Logs/CBS").string() + "/CBS.log");
  EXPECT_EQ(issue.severity, Severity::warning);
  EXPECT_EQ(issue.recommendations.size(), 4u);
  // The line has no timestamp, so no observation time is made up; the evidence says "none" in its
  // place.
  EXPECT_EQ(issue.observed_at, std::nullopt);
  EXPECT_NE(issue.evidence.find("\nLogTime: none\n\nRepair failed: store corrupt"), std::string::npos);
}

TEST_F(FileLogCollector, ShrunkFileRestartsAtItsEndAndCountsAgain) {
  // Twenty lines of 12 bytes put the cursor at 240.
  const auto file = seen_file("app.log", repeat_lines("filler line", 20));
  // A restart picks the issues whose offsets it clears by their source, so this text must equal
  // what the collector writes for the file. The fingerprint below can be an invented one for the
  // same reason.
  const std::string source = "filelog:" + file.string();
  quorvex_lib::store::IssueUpsert upsert;
  upsert.fingerprint = "log:file:app.log:0000000000000000";
  upsert.title = "t";
  upsert.summary = "s";
  upsert.source = source;
  upsert.ingest_offset = 150;
  ASSERT_TRUE(store_->upsert_issue(upsert));

  // The file is now 20 bytes long, below the cursor at 240, which marks it as shrunk. The scan
  // restarts at 20 and skips the two error lines already there. The temporary stream closes at the
  // end of the statement, so the scan sees the final size.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "new error\nnew error\n";
  EXPECT_TRUE(scan(file).empty());
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
  // The stored offset was cleared, so a low offset counts again.
  upsert.ingest_offset = 5;
  const auto again = store_->upsert_issue(upsert);
  ASSERT_TRUE(again);
  // Offset 5 lies below the 150 stored earlier, so this second occurrence is counted only because
  // the restart cleared the old offset.
  EXPECT_EQ(again->issue.occurrence_count, 2u);

  // Reading goes on from the restarted cursor at 20, so just these two lines make the finding.
  append(file, "fresh error\nfresh error\n");
  EXPECT_EQ(scan(file).size(), 1u);
}

TEST_F(FileLogCollector, ImpossibleCursorsRestartAtTheEnd) {
  const auto file = dir_.write("app.log", "error one\nerror one\n");
  // A negative offset cannot be a place in the file. Restarting at 0 would report "error one",
  // which is there twice; restarting at the end, byte 20, reports nothing. The stale fingerprint
  // has to go along with the offset.
  ASSERT_TRUE(store_->set_file_cursor(file.string(), -5, std::string("stale")));
  EXPECT_TRUE(scan(file).empty());
  const auto stored = store_->get_file_cursor(file.string());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->offset, static_cast<std::int64_t>(fs::file_size(file)));
  EXPECT_EQ((*stored)->fingerprint, std::nullopt);
}

TEST_F(FileLogCollector, ClearsAStoredCursorFingerprintEvenWithNothingNew) {
  const auto file = dir_.write("app.log", "quiet\n");
  // Offset 6 is exactly the length of "quiet\n", so there is no new text and no shrinking. The
  // cursor is rewritten solely to drop the old fingerprint, and the offset must stay at 6.
  ASSERT_TRUE(store_->set_file_cursor(file.string(), 6, std::string("old")));
  EXPECT_TRUE(scan(file).empty());
  const auto stored = store_->get_file_cursor(file.string());
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->offset, 6);
  EXPECT_EQ((*stored)->fingerprint, std::nullopt);
}

TEST_F(FileLogCollector, WindowCutsALineAndHoldsBackACutCharacter) {
  // The servicing log path lets a single line make a finding, which this test needs since each
  // "fatal" line occurs once. The empty content puts the start of the new text at byte 0.
  const auto file = seen_file("Logs/CBS/CBS.log", "");
  const auto start = *cursor(file);
  const std::string_view head = "fatal alpha cut";
  std::string text = repeat_lines(std::string(99, 'x'), 2600);
  // Leaves room for the 15 bytes of the head and one byte more. With the head added, the text is
  // one byte short of a full window, so the first of the euro sign's three bytes is the last byte
  // that fits.
  text.resize(filelog::kMaxWindowBytes - head.size() - 1, 'x');
  text.back() = '\n';
  text += head;
  text += "\xE2\x82\xAC fatal bravo\n";  // the euro sign straddles the window's end
  append(file, text);

  auto issues = scan(file);
  // The lone first byte of the euro sign is not consumed, so the cursor stops one byte before the
  // window's end. The next window then starts with the whole character instead of two stray bytes.
  const std::int64_t held_back_at = start + static_cast<std::int64_t>(filelog::kMaxWindowBytes) - 1;
  EXPECT_EQ(cursor(file), held_back_at);
  ASSERT_EQ(issues.size(), 1u);
  // The window ends in the middle of a line, and the part that fits is classified as a line of its
  // own. What follows on the same line is read as another line by the next scan.
  EXPECT_TRUE(issues[0].evidence.ends_with("\n\nfatal alpha cut")) << issues[0].evidence;

  issues = scan(file);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_TRUE(issues[0].evidence.ends_with("\n\n\xE2\x82\xAC fatal bravo"));
  EXPECT_EQ(issues[0].ingest_offset, held_back_at);
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
}

TEST_F(FileLogCollector, InvalidBytesReadAsReplacementCharacters) {
  const auto file = seen_file("latin1.log");
  // Each invalid byte becomes one three-byte replacement character, so an 18-byte line reads as 24
  // bytes of text. The cursor must still count the bytes of the file: adding up the decoded length
  // would put it past the end, and the next scan would take the file for a shrunk one.
  append(file, repeat_lines("caf\xE9 error \xFF\xFE here", 2) + "\xE9\xE9 tail\n");
  const auto issues = scan(file);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_TRUE(issues[0].evidence.ends_with("caf\xEF\xBF\xBD error \xEF\xBF\xBD\xEF\xBF\xBD here"));
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
}

// A folder's name is anyone's to choose: its line breaks and tabs are
// written out where the evidence is built, so its lines stay the five the
// evidence has (and a "LogTime:" line cannot be forged). The source keeps the
// path as it is; the log line stays as read.
TEST_F(FileLogCollector, FolderNamesWithLineBreaksStayOnTheirEvidenceLines) {
  // The folder name holds a line break, a carriage return and a tab, and its second line looks
  // just like an evidence line. It contains no slash, so it is a single directory.
  const auto file = seen_file("app\nLogTime: 1999-01-01T00:00:00+00:00\r\tx/app.log");
  // Neither the tab nor the carriage return inside the line splits it, so both copies remain one
  // message seen twice.
  append(file, repeat_lines("worker error\tcode\r7", 2));
  const auto issues = scan(file);
  ASSERT_EQ(issues.size(), 1u);
  const std::string folder = (dir_ / "app").string() + "\\nLogTime: 1999-01-01T00:00:00+00:00\\r\\tx";
  EXPECT_EQ(issues[0].evidence, "Path: " + folder +
                                    "/app.log\n"
                                    "Location: app\\nLogTime: 1999-01-01T00:00:00+00:00\\r\\tx\n"
                                    "LogTime: none\n\n"
                                    "worker error\tcode\r7");
  EXPECT_EQ(issues[0].source, "filelog:" + file.string());
}

TEST_F(FileLogCollector, GathersTwelveFingerprintsAndReturnsFiveInOrder) {
  constexpr std::string_view kWords[] = {"alpha", "bravo", "charlie", "delta", "echo",   "foxtrot", "golf",
                                         "hotel", "india", "juliet",  "kilo",  "lima",   "mike",    "november",
                                         "oscar", "papa",  "quebec",  "romeo", "sierra", "tango"};
  const auto file = seen_file("app.log");
  std::string text;
  // Twenty messages with two lines each all qualify, which is more than one window reports.
  for (const auto word : kWords) text += repeat_lines("error in " + std::string(word), 2);
  append(file, text);

  const auto issues = scan(file);
  std::vector<std::string> expected;
  for (int i = 0; i < 5; ++i) {
    expected.push_back(filelog::line_fingerprint("error in " + std::string(kWords[i]), file.string()));
  }
  // No message has an open issue yet, so the order of first sighting alone decides and the first
  // five words are returned.
  EXPECT_EQ(fingerprints_of(issues), expected);
  // The messages beyond the five are not kept for later. The cursor passes them too, and they are
  // reported only if they are written again.
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
  EXPECT_TRUE(scan(file).empty());
}

TEST_F(FileLogCollector, FindingsWithoutAnOpenIssueComeFirstSoEveryRecurringMessageIsReported) {
  constexpr std::string_view kWords[] = {"alpha",   "bravo", "charlie", "delta", "echo",
                                         "foxtrot", "golf",  "hotel",   "india"};
  const auto file = seen_file("app.log");
  std::string text;
  std::vector<std::string> fingerprint;
  for (const auto word : kWords) {
    text += repeat_lines("error in " + std::string(word), 2);
    fingerprint.push_back(filelog::line_fingerprint("error in " + std::string(word), file.string()));
  }
  // What the scan does with the findings: each becomes an open issue.
  const auto scan_and_store = [&] {
    append(file, text);
    const auto issues = scan(file);
    for (const auto& issue : issues) EXPECT_TRUE(store_->upsert_issue(upsert_of(issue)));
    return fingerprints_of(issues);
  };
  const auto& f = fingerprint;

  EXPECT_EQ(scan_and_store(), (std::vector{f[0], f[1], f[2], f[3], f[4]}));
  // The first call opened issues 0 to 4, so the four messages left out then go first, and the one
  // remaining place goes to the earliest open one.
  EXPECT_EQ(scan_and_store(), (std::vector{f[5], f[6], f[7], f[8], f[0]}));
  // All nine open: first sighting alone decides again.
  EXPECT_EQ(scan_and_store(), (std::vector{f[0], f[1], f[2], f[3], f[4]}));
  // An acknowledged issue is not open: its message comes back first.
  const auto issues = store_->list_issues(false);
  ASSERT_TRUE(issues);
  const auto seventh = std::ranges::find(*issues, f[7], &quorvex_lib::models::Issue::fingerprint);
  ASSERT_NE(seventh, issues->end());
  ASSERT_TRUE(store_->acknowledge_issue(seventh->id));
  // Acknowledging leaves eight open issues. Message 7 is the only one without one, so it leads,
  // and the first four open ones fill the other places.
  EXPECT_EQ(scan_and_store(), (std::vector{f[7], f[0], f[1], f[2], f[3]}));
}

// The choice of a window's five findings, one table row per situation: each
// group is one message seen on `lines` lines, with or without a playbook of
// its own, with or without an open issue in the store.
struct ChoiceGroup {
  std::string_view word;
  int lines;
  bool playbook;
  bool open;
};
struct ChoiceCase {
  const char* name;
  // In the order the messages are written to the window, which makes it the order of first
  // sighting.
  std::vector<ChoiceGroup> groups;
  std::vector<std::string_view> reported;
  // The groups the store is asked about, in order.
  std::vector<std::string_view> asked;
};

// The second row shows the full rule. Of seven messages, delta drops out with one line and no
// playbook; six remain, so the store is asked about them. Bravo, echo and golf are not open and go
// first, alpha and charlie fill the two places left, and foxtrot is cut off. In the first row only
// four messages remain, so the order needs no lookup.
const ChoiceCase kChoiceCases[] = {
    {"five or fewer keep their order and the store is not asked",
     {{"alpha", 2, false, true},
      {"bravo", 1, true, false},
      {"charlie", 1, false, false},
      {"delta", 2, false, false},
      {"echo", 3, true, true}},
     {"alpha", "bravo", "delta", "echo"},
     {}},
    {"more than five: new ones first, then open ones, each in order",
     {{"alpha", 2, false, true},
      {"bravo", 2, false, false},
      {"charlie", 1, true, true},
      {"delta", 1, false, false},
      {"echo", 2, false, false},
      {"foxtrot", 2, true, true},
      {"golf", 1, true, false}},
     {"bravo", "echo", "golf", "alpha", "charlie"},
     {"alpha", "bravo", "charlie", "echo", "foxtrot", "golf"}},
    {"five new ones found: the rest are never asked about",
     {{"alpha", 2, false, false},
      {"bravo", 3, false, false},
      {"charlie", 2, false, false},
      {"delta", 1, true, false},
      {"echo", 2, false, false},
      {"foxtrot", 2, false, false},
      {"golf", 2, false, false}},
     {"alpha", "bravo", "charlie", "delta", "echo"},
     {"alpha", "bravo", "charlie", "delta", "echo"}},
    {"all open: order of first sighting",
     {{"alpha", 2, false, true},
      {"bravo", 2, false, true},
      {"charlie", 2, false, true},
      {"delta", 2, false, true},
      {"echo", 2, false, true},
      {"foxtrot", 2, false, true}},
     {"alpha", "bravo", "charlie", "delta", "echo"},
     {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"}},
    {"a one-line message without a playbook is never reported nor asked about",
     {{"alpha", 1, false, false},
      {"bravo", 1, false, false},
      {"charlie", 1, false, false},
      {"delta", 1, false, false},
      {"echo", 1, false, false},
      {"foxtrot", 1, false, false},
      {"golf", 2, false, true}},
     {"golf"},
     {}},
};

TEST(FileLogChoice, FiveFindingsPreferNewFingerprintsAndNeedTwoLinesWithoutAPlaybook) {
  const std::string path = "/var/log/app.log";
  for (const auto& c : kChoiceCases) {
    SCOPED_TRACE(c.name);
    std::string text;
    std::vector<quorvex_lib::playbooks::Playbook> playbooks;
    // Leads from a fingerprint back to its word, so that failures show readable names. A
    // fingerprint that belongs to no group makes at() throw, which fails the test.
    std::map<std::string, std::string_view> word_of;
    std::set<std::string> open;
    for (const auto& group : c.groups) {
      const std::string line = "error in " + std::string(group.word);
      const std::string fingerprint = filelog::line_fingerprint(line, path);
      word_of[fingerprint] = group.word;
      text += repeat_lines(line, group.lines);
      if (group.open) open.insert(fingerprint);
      if (!group.playbook) continue;
      quorvex_lib::playbooks::Playbook playbook;
      playbook.id = std::string(group.word);
      playbook.match.kind = "log";
      // The whole fingerprint serves as the prefix, so the playbook matches its own group and none
      // of the others.
      playbook.match.fingerprint_prefix = fingerprint;
      playbook.title = "Known " + std::string(group.word);
      playbook.severity = "Warning";
      playbooks.push_back(playbook);
    }
    const quorvex_lib::playbooks::PlaybookCatalog catalog(playbooks);
    std::vector<std::string_view> asked;
    // Classifying is tested without files or a store. The callback stands in for the open issue
    // lookup and records its calls, so both the answers and the number and order of the questions
    // are checked.
    const auto issues = filelog::classify_window(text, path, 0, catalog, [&](const std::string& fingerprint) {
      asked.push_back(word_of.at(fingerprint));
      return open.contains(fingerprint);
    });
    std::vector<std::string_view> reported;
    for (const auto& issue : issues) {
      reported.push_back(word_of.at(issue.fingerprint));
      EXPECT_EQ(issue.generic, issue.title.starts_with("Possible issue in ")) << issue.title;
      // A finding is generic exactly when the catalog has no playbook for it, and the title
      // checked above has to agree with that.
      EXPECT_EQ(issue.generic, !catalog.find_for_fingerprint(issue.fingerprint));
    }
    EXPECT_EQ(reported, c.reported);
    EXPECT_EQ(asked, c.asked);
  }
}

// The first file gives four findings and the others five each, so the count stands at 24 after
// five files. That is still below 25, so the sixth file is started and read in full, which makes
// 29. The seventh is left alone with its cursor unmoved, and the next scan reports its five.
TEST_F(FileLogCollector, StartsNoNewFileOnceTwentyFiveFindingsAreGathered) {
  std::vector<std::string> watched;
  std::vector<fs::path> files;
  for (int i = 0; i < 7; ++i) {
    files.push_back(seen_file("f" + std::to_string(i) + ".log"));
    watched.push_back(files.back().string());
  }
  constexpr std::string_view kWords[] = {"alpha", "bravo", "charlie", "delta", "echo"};
  for (int i = 0; i < 7; ++i) {
    std::string text;
    for (int w = 0; w < (i == 0 ? 4 : 5); ++w) text += repeat_lines("fatal " + std::string(kWords[w]), 2);
    append(files[i], text);
  }
  const auto last_cursor = cursor(files[6]);

  EXPECT_EQ(scan(watched).size(), 29u);
  EXPECT_EQ(cursor(files[6]), last_cursor);
  EXPECT_EQ(scan(watched).size(), 5u);
}

TEST_F(FileLogCollector, SecondTurnOfAListedTwiceFileFindsNothingNew) {
  const auto file = seen_file("w/app.log");
  append(file, repeat_lines("error twice", 2));
  // The file is reached by its own path and again through its folder. Windows are stored only
  // after collecting has returned, so the stored cursor has not moved by the second turn and
  // cannot by itself prevent a second finding.
  EXPECT_EQ(scan({file.string(), (dir_ / "w").string()}).size(), 1u);
}

TEST_F(FileLogCollector, BinaryAndOversizedFilesGetNoCursor) {
  std::string binary = repeat_lines("error error", 3);
  // The text is 36 bytes long, so the index is 28 and the zero byte lands inside the third line.
  // The two lines before it are intact and would make a finding if the file were read as text.
  binary[100 % binary.size()] = '\0';
  const auto binary_file = dir_.write("blob.log", binary);
  const auto huge = dir_ / "huge.log";
  std::ofstream(huge).put('e');
  // Growing the file by a resize puts it one byte over the limit without writing out all its
  // contents.
  fs::resize_file(huge, filelog::kMaxFileBytes + 1);

  EXPECT_TRUE(scan({binary_file.string(), huge.string()}).empty());
  // No cursor means that neither file counts as seen. Had one been stored, text added later could
  // be read as new.
  EXPECT_EQ(cursor(binary_file), std::nullopt);
  EXPECT_EQ(cursor(huge), std::nullopt);
}

TEST_F(FileLogCollector, FileReplacedByAPipeIsPassedOverWithoutBlocking) {
  const auto path = dir_ / "app.log";
  // The pipe has no writer, so an ordinary blocking open for reading would wait here and hang the
  // test.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  filelog::StoreCursors cursors(*store_);
  // Called directly because the reason for passing over the file is in the returned error, which a
  // scan's list of windows does not show.
  const auto read = filelog::read_new_text(cursors, path, path.string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(), "not a regular file");
  EXPECT_EQ(cursor(path), std::nullopt);
}

// Where a scan can be held still while another program works on the same
// file and cursor.
enum class Hold { before_cursor_read, after_cursor_read, before_cursor_write, before_window_store };

// Passes every call to the store, except that restarts that reset ingest
// offsets fail while `fail_resets` is set; counts those restarts, and runs
// `meanwhile` (another program at work) once, when the read reaches
// `hold_at`.
class FlakyCursors final : public filelog::CursorStore {
 public:
  explicit FlakyCursors(Store& store) : real_(store) {}
  Result<std::optional<quorvex_lib::store::FileCursor>> get_file_cursor(const std::string& key) override {
    pause(Hold::before_cursor_read);
    auto cursor = real_.get_file_cursor(key);
    // The cursor has been fetched by now, so the caller continues with the old value even if the
    // other program changes the stored one during this pause.
    pause(Hold::after_cursor_read);
    return cursor;
  }
  Result<bool> restart_file_cursor(const std::string& key, const std::optional<quorvex_lib::store::FileCursor>& seen,
                                   std::int64_t offset, const std::optional<std::string>& shrunk_source) override {
    pause(Hold::before_cursor_write);
    // Counted before the failure below, so attempts that fail are included. A restart without a
    // source, which leaves ingest offsets alone, is not counted.
    if (shrunk_source) ++resets;
    if (shrunk_source && fail_resets) return quorvex_lib::fail("database is locked");
    return real_.restart_file_cursor(key, seen, offset, shrunk_source);
  }
  Result<bool> has_open_issue(const std::string& fingerprint) override { return real_.has_open_issue(fingerprint); }
  // Runs `meanwhile` now unless it ran already.
  void pause(Hold point) {
    // The function is taken out of the member before it runs, so reaching the same point again
    // does nothing. An empty `meanwhile` afterwards is the tests' proof that the hold was reached.
    if (point == hold_at && meanwhile) std::exchange(meanwhile, {})();
  }
  bool fail_resets = false;
  int resets = 0;
  Hold hold_at = Hold::before_cursor_read;
  std::function<void()> meanwhile;

 private:
  filelog::StoreCursors real_;
};

TEST_F(FileLogCollector, AWindowIsReadAgainUntilItIsStored) {
  const auto file = seen_file("app.log");
  const auto start = cursor(file);
  append(file, repeat_lines("error kept for later", 2));
  // Collecting twice without storing gives the same window twice and leaves the cursor in place,
  // so a scan that stops before storing loses no lines.
  for (int read = 0; read < 2; ++read) {
    const auto windows = filelog::collect_file_logs(*store_, {file.string()}, {});
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].findings.size(), 1u);
    EXPECT_EQ(windows[0].end_offset, static_cast<std::int64_t>(fs::file_size(file)));
    EXPECT_EQ(cursor(file), start);
  }
  EXPECT_EQ(scan(file).size(), 1u);
  EXPECT_TRUE(scan(file).empty());
}

// Another program reads a growing file on and stores its window while this
// one opens it: its cursor, past the size this read would have seen first,
// is not taken for a shrunk file (which would count its lines again).
TEST_F(FileLogCollector, ACursorMovedOnByAnotherProgramIsNotTakenForAShrunkFile) {
  const auto file = seen_file("app.log");
  FlakyCursors cursors(*store_);
  // Runs at the default hold, just before the cursor is read. The file grows from 8 to 72 bytes
  // and the cursor moves to 72. A size of 8 taken before that moment would make the cursor look as
  // if it were past the end.
  cursors.meanwhile = [&] {
    append(file, repeat_lines("error read by the other program", 2));
    ASSERT_TRUE(store_->set_file_cursor(file.string(), static_cast<std::int64_t>(fs::file_size(file)), std::nullopt));
  };
  const auto read = filelog::read_new_text(cursors, file, file.string());
  ASSERT_TRUE(read) << read.error().chain();
  // The read succeeds but has nothing to return, because the other program's cursor already covers
  // the appended lines.
  EXPECT_FALSE(*read);
  EXPECT_EQ(cursors.resets, 0);
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
}

TEST_F(FileLogCollector, AShrunkFileWhoseOffsetsCannotBeResetWaitsForTheNextScan) {
  const auto file = seen_file("app.log", repeat_lines("filler line", 20));
  const auto before = cursor(file);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "short\n";
  FlakyCursors cursors(*store_);
  const quorvex_lib::playbooks::PlaybookCatalog no_playbooks;

  cursors.fail_resets = true;
  EXPECT_TRUE(filelog::collect_file_logs(cursors, {file.string()}, {}, no_playbooks).empty());
  // The cursor must stay at 240, past the end of the 6-byte file, because that is how the next
  // scan recognises the shrinking and tries again. If it moved without the reset, the old offsets
  // would remain and lines at lower offsets would not be counted.
  EXPECT_EQ(cursor(file), before);

  cursors.fail_resets = false;
  EXPECT_TRUE(filelog::collect_file_logs(cursors, {file.string()}, {}, no_playbooks).empty());
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
}

// ---- a scan held still while another program reads the same file

// One scan of `file` through `cursors`, each window stored with its findings
// in `store` as the scan stores them, after `before_store`.
void scan_and_store(filelog::CursorStore& cursors, Store& store, const fs::path& file,
                    const std::function<void()>& before_store = {}) {
  const quorvex_lib::playbooks::PlaybookCatalog no_playbooks;
  for (const auto& window : filelog::collect_file_logs(cursors, {file.string()}, {}, no_playbooks)) {
    // Collecting is finished and the window is in hand but not yet stored. The held scans use this
    // moment to let the other program go first.
    if (before_store) before_store();
    std::vector<quorvex_lib::store::IssueUpsert> upserts;
    std::ranges::transform(window.findings, std::back_inserter(upserts), upsert_of);
    // The window passes along the cursor it was read from, so the store can tell whether that
    // cursor is still the current one. An outdated window must also come back as a success here;
    // the tests see from the counts and the cursor that nothing was written.
    EXPECT_TRUE(store.store_log_window(window.path_text, window.cursor, window.end_offset, upserts));
  }
}

struct HeldScanCase {
  const char* name;
  // What happens to the file, once the collector has read it before and
  // stored "error old", before the held scan starts; and what happens to it
  // first while that scan is held (before the other program's scans).
  enum class Change { first_sighting, truncated, renamed } change;
  Hold hold_at;

  // Makes the test framework print the case by its name instead of dumping its bytes.
  friend void PrintTo(const HeldScanCase& c, std::ostream* out) { *out << c.name; }
};

class HeldScan : public FileLogCollector, public testing::WithParamInterface<HeldScanCase> {
 protected:
  // Gives 0 when the line has no issue at all. One stored window adds one occurrence however many
  // lines it has, so two equal lines written together count as 1.
  std::uint64_t occurrences(std::string_view line, const fs::path& file) {
    const auto issues = store_->list_issues(true);
    EXPECT_TRUE(issues);
    const auto found = std::ranges::find(*issues, filelog::line_fingerprint(line, file.string()),
                                         &quorvex_lib::models::Issue::fingerprint);
    return found == issues->end() ? 0 : found->occurrence_count;
  }
};

// The other program, with its own connection to the database, sees the
// file as it now is and stores the lines written after that while this
// program's scan is held between two of its steps. Whatever the held scan
// read before, it writes nothing over what the other program stored: no
// line is counted twice, none is skipped, and the cursor stays where the
// other program left it.
TEST_P(HeldScan, WritesNothingOverWhatAnotherProgramStoredMeanwhile) {
  const auto& c = GetParam();
  // A second connection to the same database file, so the two programs share stored data but no
  // state in memory.
  auto opened = Store::open(dir_ / "quorvex.db");
  ASSERT_TRUE(opened) << opened.error().chain();
  Store& other = **opened;
  filelog::StoreCursors this_program(*store_);
  filelog::StoreCursors other_program(other);
  const std::string old_lines = repeat_lines("filler line", 20) + repeat_lines("error old", 2);

  // For a first sighting the file is written but not scanned, so the held scan is the first to
  // meet it. In the other cases the old lines are appended after a first scan and stored, which
  // gives "error old" its one occurrence.
  const auto file =
      c.change == HeldScanCase::Change::first_sighting ? dir_.write("app.log", old_lines) : seen_file("app.log");
  if (c.change != HeldScanCase::Change::first_sighting) {
    append(file, old_lines);
    scan_and_store(this_program, *store_, file);
    ASSERT_EQ(occurrences("error old", file), 1u);
  }
  if (c.change == HeldScanCase::Change::truncated) std::ofstream(file, std::ios::binary | std::ios::trunc).flush();
  // A scan held with a window of the old file in hand, which the rename
  // leaves unread by either program.
  if (c.hold_at == Hold::before_window_store) append(file, repeat_lines("error late", 2));

  FlakyCursors held(*store_);
  held.hold_at = c.hold_at;
  // The first scan here settles the cursor on the file as it now is, empty or full of old lines.
  // It has to come before the append: otherwise "error new" would be part of what a first sighting
  // or a restart skips, and would not be counted.
  held.meanwhile = [&] {
    if (c.change == HeldScanCase::Change::renamed) {
      fs::rename(file, file.string() + ".1");
      std::ofstream(file, std::ios::binary).flush();
    }
    scan_and_store(other_program, other, file);
    append(file, repeat_lines("error new", 2));
    scan_and_store(other_program, other, file);
  };
  // The callback does something only in the case held before the window store. In the other cases
  // its hold point does not match, and the pause happens inside the cursor calls.
  scan_and_store(held, *store_, file, [&] { held.pause(Hold::before_window_store); });
  ASSERT_FALSE(held.meanwhile) << "the scan never reached its hold";
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));

  // Neither program should find anything here. Of the two scans after the next append, only the
  // first has new text, so "error new" gains one occurrence and not two.
  scan_and_store(this_program, *store_, file);
  scan_and_store(other_program, other, file);
  append(file, repeat_lines("error new", 2));
  scan_and_store(this_program, *store_, file);
  scan_and_store(other_program, other, file);
  // One occurrence comes from the lines written during the hold and one from those appended
  // afterwards. A third would mean a line counted twice, a single one would mean lines skipped.
  EXPECT_EQ(occurrences("error new", file), 2u);
  // Old lines that were in the file at first sight are not reported. In the other cases they were
  // counted before the hold, and that count must not change.
  EXPECT_EQ(occurrences("error old", file), c.change == HeldScanCase::Change::first_sighting ? 0u : 1u);
  // The late lines were in the window that became outdated when the file was renamed, so they are
  // dropped. Counting them would also have moved the cursor of the new file to an offset from the
  // old one.
  EXPECT_EQ(occurrences("error late", file), 0u);
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));
}

// A case has to reach its hold point, or the check on `meanwhile` fails. Truncated files are held
// around the restart they cause, while a hold before the window store needs newly appended text,
// which is why that hold is paired with a rename of a file that still has unread lines.
constexpr HeldScanCase kHeldScanCases[] = {
    {"FirstSightingBeforeTheCursorRead", HeldScanCase::Change::first_sighting, Hold::before_cursor_read},
    {"FirstSightingAfterTheCursorRead", HeldScanCase::Change::first_sighting, Hold::after_cursor_read},
    {"FirstSightingBeforeTheCursorWrite", HeldScanCase::Change::first_sighting, Hold::before_cursor_write},
    {"TruncatedBeforeTheCursorRead", HeldScanCase::Change::truncated, Hold::before_cursor_read},
    {"TruncatedAfterTheCursorRead", HeldScanCase::Change::truncated, Hold::after_cursor_read},
    {"TruncatedBeforeTheCursorWrite", HeldScanCase::Change::truncated, Hold::before_cursor_write},
    {"RenamedBeforeTheCursorRead", HeldScanCase::Change::renamed, Hold::before_cursor_read},
    {"RenamedAfterTheCursorRead", HeldScanCase::Change::renamed, Hold::after_cursor_read},
    {"RenamedBeforeTheWindowStore", HeldScanCase::Change::renamed, Hold::before_window_store},
};

// The case names become part of the test names, so they must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Holds, HeldScan, testing::ValuesIn(kHeldScanCases),
                         [](const testing::TestParamInfo<HeldScanCase>& info) { return info.param.name; });

// While a scan is held with a window in hand, the other program stores that
// window, and the file is then truncated and filled again to the length the
// held scan's cursor had: the other program's restart puts the cursor back
// at that very offset and clears the ingest offsets. The held window is
// still older than both and stores nothing; the lines after it count once.
TEST_F(HeldScan, AWindowHeldWhileTheCursorCameBackToItsStartStoresNothing) {
  auto opened = Store::open(dir_ / "quorvex.db");
  ASSERT_TRUE(opened) << opened.error().chain();
  Store& other = **opened;
  filelog::StoreCursors this_program(*store_);
  filelog::StoreCursors other_program(other);
  // The cursor stands at 240 after the first scan, and the late lines bring the file to 262 bytes.
  const std::string old_lines = repeat_lines("filler line", 20);
  const auto file = seen_file("app.log", old_lines);
  append(file, repeat_lines("error late", 2));

  FlakyCursors held(*store_);
  held.hold_at = Hold::before_window_store;
  // The other program stores the late lines and moves the cursor to 262. The refilled file has 240
  // bytes, so its second scan sees a shrunk file and restarts at 240, the very offset the held
  // window started from. Comparing offsets alone would accept that window.
  held.meanwhile = [&] {
    scan_and_store(other_program, other, file);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << old_lines;
    scan_and_store(other_program, other, file);
  };
  scan_and_store(held, *store_, file, [&] { held.pause(Hold::before_window_store); });
  ASSERT_FALSE(held.meanwhile) << "the scan never reached its hold";
  // A second occurrence here would mean that the held window was stored after all, since the
  // cleared ingest offsets no longer stop the repeat.
  EXPECT_EQ(occurrences("error late", file), 1u);
  EXPECT_EQ(cursor(file), static_cast<std::int64_t>(fs::file_size(file)));

  append(file, repeat_lines("error new", 2));
  scan_and_store(this_program, *store_, file);
  scan_and_store(other_program, other, file);
  // The first program takes the new lines and the second finds the cursor already past them, so
  // the two scans together count them once.
  EXPECT_EQ(occurrences("error new", file), 1u);
  EXPECT_EQ(occurrences("error late", file), 1u);
}

}  // namespace
