// The file-log collector: once per scan it reads what was appended to the
// watched log files since the last scan (a byte cursor per file in the
// store), picks the concerning lines, groups them by fingerprint and returns
// one finding per fingerprint, with texts and steps from the playbook
// catalogue. Storing the findings, suppression and notifications are the
// scan's business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "models/records.hpp"
#include "store/store.hpp"

namespace quorvex_lib::playbooks {
class PlaybookCatalog;
}

namespace quorvex_lib::collectors::filelog {

inline constexpr std::string_view kLogTarget = "quorvex_lib::collectors::filelog";

// Bounds of one scan's work.
inline constexpr std::size_t kMaxWatchedFiles = 200;
inline constexpr int kMaxFolderDepth = 4;
inline constexpr std::uint64_t kMaxFileBytes = 32ull * 1024 * 1024;
inline constexpr std::size_t kBinaryProbeBytes = 512;
inline constexpr std::size_t kMaxWindowBytes = 256 * 1024;
inline constexpr std::size_t kMaxFingerprintsPerFile = 12;
inline constexpr std::size_t kMaxIssuesPerFile = 5;
// A new file is started only while fewer findings than this are gathered.
inline constexpr std::size_t kScanIssueBudget = 25;

// One finding: one file and one fingerprint. The fields are those of the
// store's issue upsert, plus `generic`.
struct FileLogIssue {
  std::string fingerprint;
  std::string title;
  std::string summary;
  models::Severity severity = models::Severity::info;
  models::Category category = models::Category::updates;
  std::vector<std::string> recommendations;
  std::string evidence;
  std::string source;                         // "filelog:" + the file's path text
  std::optional<std::string> observed_at;     // the line's own time, UTC
  std::optional<std::int64_t> ingest_offset;  // where this scan's read of the file began
  bool generic = false;                       // no playbook matched

  friend bool operator==(const FileLogIssue&, const FileLogIssue&) = default;
};

// One file's new text as one scan read it, from where its cursor stood
// (`cursor`, as the read found it) to `end_offset`, with the findings it
// gave (often none). The cursor still stands at the start: the scan moves it
// to the end in the transaction that stores the findings
// (Store::store_log_window), and only while it still holds `cursor`, so a
// crash or a failed write in between only makes the next scan read the same
// text again, and another program's read of the file in between is never
// undone.
struct LogWindow {
  std::string path_text;
  store::FileCursor cursor;
  std::int64_t end_offset = 0;
  std::vector<FileLogIssue> findings;
};

// What the collector needs of the store: the cursor row of each file, its
// restart at the end of a new, shrunk or replaced file (with the reset of
// its ingest offsets after it shrank), and which fingerprints have an open
// issue already. StoreCursors serves it from the real store.
class CursorStore {
 public:
  virtual ~CursorStore() = default;
  virtual Result<std::optional<store::FileCursor>> get_file_cursor(const std::string& key) = 0;
  // Store::restart_file_cursor: false when the cursor no longer holds `seen`.
  virtual Result<bool> restart_file_cursor(const std::string& key, const std::optional<store::FileCursor>& seen,
                                           std::int64_t offset, const std::optional<std::string>& shrunk_source) = 0;
  virtual Result<bool> has_open_issue(const std::string& fingerprint) = 0;
};

class StoreCursors final : public CursorStore {
 public:
  explicit StoreCursors(store::Store& store) : store_(store) {}
  Result<std::optional<store::FileCursor>> get_file_cursor(const std::string& key) override;
  Result<bool> restart_file_cursor(const std::string& key, const std::optional<store::FileCursor>& seen,
                                   std::int64_t offset, const std::optional<std::string>& shrunk_source) override;
  Result<bool> has_open_issue(const std::string& fingerprint) override;

 private:
  store::Store& store_;
};

// The windows of one scan, in file order, from the files that
// list_watched_log_files gives, with at most 29 findings in all. Never
// fails: a file that cannot be read is logged at DEBUG and passed over, and
// the next scan tries again.
std::vector<LogWindow> collect_file_logs(store::Store& store, const std::vector<std::string>& watched_paths,
                                         const std::vector<std::string>& excluded_paths);
// The same through any cursor store and against an explicit catalogue.
std::vector<LogWindow> collect_file_logs(CursorStore& cursors, const std::vector<std::string>& watched_paths,
                                         const std::vector<std::string>& excluded_paths,
                                         const playbooks::PlaybookCatalog& catalog);

// The files to read, in order, at most 200: each watched file (whatever its
// name) and the log files found in each watched folder, nothing under an
// excluded path. Not de-duplicated.
std::vector<std::filesystem::path> list_watched_log_files(const std::vector<std::string>& watched_paths,
                                                          const std::vector<std::string>& excluded_paths);

// The folder walk: appends the log files of `folder` and of its sub-folders
// down to depth 4 (the watched folder is depth 0), in the order the file
// system gives them. Symbolic links and cache-like folders are skipped.
void collect_log_files(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& files,
                       const std::vector<std::string>& excluded_paths);

// True when the path is at or under one of the excluded paths.
bool is_under_excluded_path(std::string_view path_text, const std::vector<std::string>& excluded_paths);

// Whether a file found in a watched folder counts as a log file by its name.
bool is_log_file_name(std::string_view name);

// The new text of one file as the collector reads it in one scan.
struct NewText {
  store::FileCursor cursor;     // as this read found it; the text starts at its offset
  std::int64_t end_offset = 0;  // where the next read starts
  std::string text;             // decoded; U+FFFD for invalid bytes
};

// Reads the cursor, then opens the file without blocking and checks it:
// absent when there is nothing to store (not a regular file, too large,
// binary, first sight, shrunk, nothing new). The cursor moves here only for
// a file seen for the first time or replaced, to its end, and only while it
// still holds what was read; otherwise it is the caller's to move. An error
// when a step failed, with the cursor left where it was.
Result<std::optional<NewText>> read_new_text(CursorStore& cursors, const std::filesystem::path& path,
                                             const std::string& path_text);

// Whether a fingerprint has an open issue in the store already.
using OpenIssueTest = std::function<bool(const std::string& fingerprint)>;

// The findings of one window of new text from the file `path_text`, at most
// five. When there are more, those without an open issue (`has_open_issue`)
// come first, so that a file with many recurring messages reports each of
// them within a few scans instead of the same five every time; each part
// keeps the order of first sighting within the window.
std::vector<FileLogIssue> classify_window(std::string_view text, std::string_view path_text, std::int64_t ingest_offset,
                                          const playbooks::PlaybookCatalog& catalog,
                                          const OpenIssueTest& has_open_issue = {});

// The label shown for a log file ("Foo", "install", "System logs", ...) and
// its folder, with the home folder written "~".
struct LogLocation {
  std::string label;
  std::string folder;

  friend bool operator==(const LogLocation&, const LogLocation&) = default;
};
LogLocation describe_log_location(std::string_view path_text);

// The final component of the "~"-expanded path; the trimmed input when it
// has none.
std::string location_label(std::string_view path_text);

}  // namespace quorvex_lib::collectors::filelog
