#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "collectors/filelog/classify.hpp"
#include "collectors/filelog/filelog.hpp"
#include "collectors/filelog/timestamp.hpp"
#include "core/text.hpp"
#include "logbook/log.hpp"
#include "models/paths.hpp"
#include "playbooks/catalog.hpp"
#include "playbooks/localize.hpp"

namespace quorvex_lib::collectors::filelog {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSourcePrefix = "filelog:";
constexpr std::string_view kNoLogTime = "LogTime: none";
constexpr std::array<std::string_view, 3> kGenericSteps = {
    "Open Technical details to see the log excerpt.",
    "If this looks routine for the app, Mark seen or Ignore the section.",
    "Use Ask Gemini if you want a second opinion.",
};
// A generic finding needs this many lines in one window before it is worth
// showing; one stray line is usually noise.
constexpr std::size_t kGenericMinLines = 2;

Error errno_error(std::string_view what) {
  return Error(fmt::format("{}: {}", what, std::generic_category().message(errno)));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
Result<std::string> read_at(int fd, std::int64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno_error("read"));
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

Result<bool> looks_binary(int fd) {
  std::array<char, kBinaryProbeBytes> probe{};
  ssize_t got = 0;
  do {
    got = ::pread(fd, probe.data(), probe.size(), 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return std::unexpected(errno_error("read first bytes"));
  return std::memchr(probe.data(), '\0', static_cast<std::size_t>(got)) != nullptr;
}

std::string decode_window(std::string bytes) {
  if (text::is_valid_utf8(bytes)) return bytes;
  return text::decode_lossy(bytes);
}

// A new or replaced file starts at its current end: text that was there
// before the collector first saw it is never read. Lines at low offsets of a
// shrunk file's new content must count again, so its ingest offsets are
// reset with the move: a failed write leaves both to the next scan. Nothing
// is written when another program moved the cursor since this scan read it:
// that program saw the file first and may have stored its new lines since.
Result<void> restart_at_end(CursorStore& store, const std::string& path_text,
                            const std::optional<store::FileCursor>& seen, std::int64_t size) {
  std::optional<std::string> shrunk_source;
  if (seen && seen->offset > size) shrunk_source = std::string(kSourcePrefix) + path_text;
  TRY(store.restart_file_cursor(path_text, seen, size, shrunk_source));
  return {};
}

struct FingerprintGroup {
  std::string fingerprint;
  std::string_view latest_line;
  std::size_t lines = 0;
};

// Concerning lines grouped by fingerprint, in order of first sighting; stops
// at the twelfth distinct fingerprint.
class LineGroups {
 public:
  LineGroups(bool cbs_log, std::string_view name) : cbs_log_(cbs_log), name_(name) {}

  void add(std::string_view line) {
    std::string normalized = normalize_message_for_hash(line);
    const auto known = std::ranges::find(forms_, normalized, &KnownForm::normalized);
    const std::size_t index = known != forms_.end() ? known->group : group_for_new_form(std::move(normalized));
    groups_[index].latest_line = line;
    ++groups_[index].lines;
  }
  bool full() const { return groups_.size() >= kMaxFingerprintsPerFile; }
  const std::vector<FingerprintGroup>& groups() const { return groups_; }

 private:
  // Lines of one message mostly repeat one normalised form; remembering the
  // forms met spares hashing every repeat.
  struct KnownForm {
    std::string normalized;
    std::size_t group;
  };
  static constexpr std::size_t kMaxKnownForms = 32;

  std::size_t group_for_new_form(std::string normalized) {
    std::string fingerprint = fingerprint_for_hash(hash_normalized(normalized), cbs_log_, name_);
    const auto same = std::ranges::find(groups_, fingerprint, &FingerprintGroup::fingerprint);
    std::size_t index = static_cast<std::size_t>(same - groups_.begin());
    if (same == groups_.end()) groups_.push_back({std::move(fingerprint), {}, 0});
    if (forms_.size() < kMaxKnownForms) forms_.push_back({std::move(normalized), index});
    return index;
  }

  bool cbs_log_;
  std::string_view name_;
  std::vector<FingerprintGroup> groups_;
  std::vector<KnownForm> forms_;
};

std::vector<FingerprintGroup> group_concerning_lines(std::string_view text, bool cbs_log, std::string_view name) {
  LineGroups groups(cbs_log, name);
  std::size_t start = 0;
  while (start < text.size() && !groups.full()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && is_concerning_line(line)) groups.add(line);
  }
  return groups.groups();
}

// A fingerprint group worth reporting. Its playbook is looked up once, and
// only when judging the group or writing its issue needs it.
struct Candidate {
  const FingerprintGroup* group;
  std::optional<const playbooks::Playbook*> playbook;
};

// The groups worth reporting, in order of first sighting, judged only as far
// as the choice reads them: a group seen on two lines or more is reported
// with or without a playbook, so only a one-line group needs its look-up to
// be judged (it is reported only with one).
class Candidates {
 public:
  Candidates(const std::vector<FingerprintGroup>& groups, const playbooks::PlaybookCatalog& catalog)
      : groups_(groups), catalog_(catalog) {
    // Room for every group at once: the choice holds pointers to candidates.
    judged_.reserve(groups.size());
  }

  // Null when fewer than `index + 1` groups are worth reporting.
  Candidate* at(std::size_t index) {
    while (index >= judged_.size() && next_ < groups_.size()) {
      const FingerprintGroup& group = groups_[next_++];
      if (group.lines >= kGenericMinLines) {
        judged_.push_back({&group, std::nullopt});
        continue;
      }
      if (const auto* playbook = catalog_.find_for_fingerprint(group.fingerprint)) {
        judged_.push_back({&group, playbook});
      }
    }
    return index < judged_.size() ? &judged_[index] : nullptr;
  }

  const playbooks::Playbook* playbook_of(Candidate& candidate) const {
    if (!candidate.playbook) candidate.playbook = catalog_.find_for_fingerprint(candidate.group->fingerprint);
    return *candidate.playbook;
  }

 private:
  const std::vector<FingerprintGroup>& groups_;
  const playbooks::PlaybookCatalog& catalog_;
  std::vector<Candidate> judged_;
  std::size_t next_ = 0;
};

// At most five candidates. With more, those without an open issue come
// first, then the others, each part in order of first sighting; the store is
// asked about a candidate only until five new ones are found.
std::vector<Candidate*> choose_candidates(Candidates& candidates, const OpenIssueTest& has_open_issue) {
  std::vector<Candidate*> chosen;
  if (!has_open_issue || candidates.at(kMaxIssuesPerFile) == nullptr) {
    for (std::size_t index = 0; index < kMaxIssuesPerFile; ++index) {
      if (auto* candidate = candidates.at(index)) chosen.push_back(candidate);
    }
    return chosen;
  }
  std::vector<Candidate*> open;
  for (std::size_t index = 0; chosen.size() < kMaxIssuesPerFile; ++index) {
    auto* candidate = candidates.at(index);
    if (candidate == nullptr) break;
    (has_open_issue(candidate->group->fingerprint) ? open : chosen).push_back(candidate);
  }
  for (auto* candidate : open) {
    if (chosen.size() == kMaxIssuesPerFile) break;
    chosen.push_back(candidate);
  }
  return chosen;
}

struct FileFacts {
  std::string_view path_text;
  std::string name;
  LogLocation location;
};

FileLogIssue build_issue(const FingerprintGroup& group, const playbooks::Playbook* playbook, const FileFacts& file,
                         std::int64_t ingest_offset) {
  FileLogIssue issue;
  issue.fingerprint = group.fingerprint;
  issue.category = models::Category::updates;
  issue.source = std::string(kSourcePrefix) + std::string(file.path_text);
  issue.observed_at = parse_log_timestamp(group.latest_line);
  issue.ingest_offset = ingest_offset;
  const std::string time_line = issue.observed_at ? "LogTime: " + *issue.observed_at : std::string(kNoLogTime);
  // A folder's name may hold a line break; written out, it cannot pose as a
  // line of the evidence, such as the "LogTime:" line that is read back.
  issue.evidence = fmt::format("Path: {}\nLocation: {}\n{}\n\n{}", text::one_line(file.path_text),
                               text::one_line(file.location.label), time_line, group.latest_line);
  if (playbook != nullptr) {
    issue.title = fmt::format("{} \u00B7 {}", file.location.label, playbook->title);
    issue.summary = fmt::format("{} \u2014 from {}/{}", playbook->summary, file.location.folder, file.name);
    issue.severity = models::severity_from_str(playbook->severity);
    for (const auto& step : playbook->steps) issue.recommendations.push_back(playbooks::localize_step(step));
    return issue;
  }
  issue.generic = true;
  issue.title = fmt::format("Possible issue in {} \u00B7 {}", file.location.label, file.name);
  issue.summary =
      fmt::format("A concerning log line appeared in {}/{}. Needs a quick review.", file.location.folder, file.name);
  issue.severity = models::Severity::info;
  for (const auto step : kGenericSteps) issue.recommendations.push_back(playbooks::localize_step(step));
  return issue;
}

}  // namespace

Result<std::optional<store::FileCursor>> StoreCursors::get_file_cursor(const std::string& key) {
  return store_.get_file_cursor(key);
}

Result<bool> StoreCursors::restart_file_cursor(const std::string& key, const std::optional<store::FileCursor>& seen,
                                               std::int64_t offset, const std::optional<std::string>& shrunk_source) {
  return store_.restart_file_cursor(key, seen, offset, shrunk_source);
}

Result<bool> StoreCursors::has_open_issue(const std::string& fingerprint) { return store_.has_open_issue(fingerprint); }

Result<std::optional<NewText>> read_new_text(CursorStore& store, const fs::path& path, const std::string& path_text) {
  // The cursor before the file, and so before its size: whatever this read
  // stores is checked against this cursor, so another program that moves it
  // in between (reading a growing file on, or restarting a rotated one) is
  // never undone. Read the other way round, a file opened just before it was
  // renamed away would be read from the cursor another program had meanwhile
  // set for the new file, and a growing file would look shrunk.
  const auto cursor = TRY(store.get_file_cursor(path_text));
  // Non-blocking, so a file replaced by a FIFO or a device after it was
  // listed cannot stall the scan; only regular files are read.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_error("open"));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(errno_error("read size"));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  const std::int64_t size = info.st_size;
  if (static_cast<std::uint64_t>(size) > kMaxFileBytes) return std::nullopt;
  if (TRY(looks_binary(fd.get()))) return std::nullopt;

  if (!cursor || cursor->offset < 0 || cursor->offset > size) {
    TRY(restart_at_end(store, path_text, cursor, size));
    return std::nullopt;
  }
  const std::int64_t start = cursor->offset;
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size - start, kMaxWindowBytes));
  std::string bytes = TRY(read_at(fd.get(), start, wanted));
  // A character cut off by the end of the window is read whole next time.
  const std::size_t consumed = bytes.size() - text::incomplete_utf8_suffix(bytes);
  // With nothing new, a stored fingerprint is still the window's to clear.
  if (consumed == 0 && !cursor->fingerprint) return std::nullopt;
  bytes.resize(consumed);
  return NewText{*cursor, start + static_cast<std::int64_t>(consumed), decode_window(std::move(bytes))};
}

std::vector<FileLogIssue> classify_window(std::string_view text, std::string_view path_text, std::int64_t ingest_offset,
                                          const playbooks::PlaybookCatalog& catalog,
                                          const OpenIssueTest& has_open_issue) {
  const FileFacts file{path_text, short_name(path_text), describe_log_location(path_text)};
  const auto groups = group_concerning_lines(text, is_cbs_log_path(path_text), file.name);
  Candidates candidates(groups, catalog);
  std::vector<FileLogIssue> issues;
  for (auto* candidate : choose_candidates(candidates, has_open_issue)) {
    issues.push_back(build_issue(*candidate->group, candidates.playbook_of(*candidate), file, ingest_offset));
  }
  return issues;
}

std::vector<LogWindow> collect_file_logs(CursorStore& store, const std::vector<std::string>& watched_paths,
                                         const std::vector<std::string>& excluded_paths,
                                         const playbooks::PlaybookCatalog& catalog) {
  // A failed look-up only costs the finding its place in the queue.
  const OpenIssueTest has_open_issue = [&store](const std::string& fingerprint) {
    const auto open = store.has_open_issue(fingerprint);
    return open && *open;
  };
  std::vector<LogWindow> windows;
  std::size_t findings = 0;
  for (const auto& path : list_watched_log_files(watched_paths, excluded_paths)) {
    if (findings >= kScanIssueBudget) break;
    const std::string path_text = models::path_text(path);
    if (is_under_excluded_path(path_text, excluded_paths)) continue;
    // A file listed twice (watched itself and within a watched folder) is
    // read once: its cursor does not move until the scan stores the window.
    if (std::ranges::any_of(windows, [&](const LogWindow& read) { return read.path_text == path_text; })) continue;
    auto read = read_new_text(store, path, path_text);
    if (!read) {
      LOG_DEBUG(kLogTarget, fmt::format("file log skip {}: {}", path_text, read.error().to_string()));
      continue;
    }
    if (!*read) continue;
    const NewText& window = **read;
    auto found = classify_window(window.text, path_text, window.cursor.offset, catalog, has_open_issue);
    findings += found.size();
    windows.push_back({path_text, window.cursor, window.end_offset, std::move(found)});
  }
  return windows;
}

std::vector<LogWindow> collect_file_logs(store::Store& store, const std::vector<std::string>& watched_paths,
                                         const std::vector<std::string>& excluded_paths) {
  StoreCursors cursors(store);
  return collect_file_logs(cursors, watched_paths, excluded_paths, *playbooks::CATALOG);
}

}  // namespace quorvex_lib::collectors::filelog
