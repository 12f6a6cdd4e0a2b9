/*
 * Turns issues, health metrics and settings into the system and user texts of four requests:
 * assess one issue, look up one issue, summarize one group, evaluate the whole system. Each
 * builder copies a fixed system text, fills positional format strings from the records and then
 * appends log tails. Log files come from issues whose source starts with "filelog:", pass the
 * excluded paths and are read afresh on each call. The single-issue prompts carry at most one
 * tail; the group and whole-system prompts share excerpt_paths and append_excerpts, which take
 * each path once and stop at a size budget. Nothing is kept between calls.
 */
#include "gemini/prompts.hpp"

#include "collectors/filelog/filelog.hpp"
#include "core/text.hpp"
#include "models/paths.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <optional>
#include <set>
#include <span>

namespace quorvex_lib::gemini {
namespace {

// The system texts go out byte for byte as written here, without a final
// line break; replies are read by the section headings they ask for.
constexpr std::string_view kAssessSystemText =
    R"txt(You assess a single laptop log issue for a non-expert user and explain it plainly.
Use GitHub-flavored Markdown. Put a blank line before every ## heading. Keep it short and scannable.

Reply with EXACTLY these sections (no code fence around the whole answer):

## Decision
**Yes** or **Maybe** or **No** — one short sentence why.

## What this is
One or two plain sentences describing the log message.

## Likely cause
One short paragraph.

## Fix steps
1. Concrete step
2. Another step (or "Nothing to do" if it is routine noise)

Rules:
- Yes = real problem the user should act on soon.
- Maybe = unclear; keep as a low-priority review.
- No = routine noise / expected app chatter / already recovered.
- Stay grounded in the evidence. Do not invent paths or errors.)txt";

// The verdict stands under "Worth looking into?" here, not under the "## Decision" heading that
// parse_assessment searches for, so the two single-issue texts are not interchangeable.
constexpr std::string_view kLookupSystemText = R"txt(You are Quorvex's log-issue assistant for a non-expert laptop user.
Decide whether this log issue is worth investigating and how to fix it.
Use plain language and GitHub-flavored Markdown.
Put a blank line before every ## heading.
Keep paragraphs short and scannable.

Structure your reply exactly like this:

## Worth looking into?
**Yes / Maybe / No** — one sentence why.

## Likely cause
One short paragraph.

## Fix steps
1. Concrete step
2. Another step

## When to escalate
When to involve IT / support.

Stay grounded in the provided evidence. Prefer practical steps over theory.
Do not wrap the whole answer in a code fence.)txt";

// The assessments mentioned here reach the model as the kServiceLabels wording and the "Reason:"
// line of each issue, so a change to either should keep matching this text.
constexpr std::string_view kServiceSystemText =
    R"txt(You summarize the health of ONE app/service for a non-expert laptop user.
You are given the open issues for this service (each already assessed by an AI) plus recent log excerpts.

Write a SHORT plain-language summary (2-4 sentences, no headings, no code fence, no bullet list):
- Lead with whether this service looks fine, needs a quick look, or needs action.
- Mention the most important issue(s) by plain description, not jargon.
- If everything is routine noise / non-issues, say it looks fine.
Do not invent problems that are not in the provided issues.)txt";

// The rules name parts of the user text: the open issues section, the watched locations and the
// "Gemini: non-issue" tag. Those words come from system_eval_prompt and kTriageTags and have to
// stay in step with this text.
constexpr std::string_view kEvalSystemText =
    R"txt(You are Quorvex's device-health assistant for a non-expert laptop user.
You receive live metrics and Quorvex's OPEN ISSUES list (what the user already sees in the app).

CRITICAL RULES:
- Only discuss problems that appear in the Open issues section.
- Do NOT invent risks from watched-location names alone.
- If Open issues is empty, Overall health should be Good (unless live metrics are clearly bad), Top risks should say none, and By log location should say each watched place looks calm in Quorvex.
- Never claim a log file has a problem unless that file/path appears in an open issue.

Use plain language and GitHub-flavored Markdown.
Put a blank line before every ## heading.
Never pack multiple risks into one paragraph.

Structure your reply exactly like this:

## Overall health
**Good / Fair / Poor** — one sentence why (align with metrics + open issue counts).

## By log location
### <Location name>
**What I see:** Summarize open issues for this location, or say it looks calm if none.
**Recommendation:** one concrete next step (or "Nothing urgent").

Include a ### subsection for each watched location listed in the data.

## Top risks
- Only items that map to open issues. If none: `- **None:** Quorvex has no open issues right now.`

## Safe to ignore
- Items marked as Gemini non-issue / Info noise, or nothing urgent

## Next steps
1. Concrete short step (or "Keep monitoring — nothing open")
2. Another step if useful

Rules:
- Each risk or ignore item MUST be its own markdown bullet starting with `- `.
- Do not invent file paths or errors that are not in Open issues.
- Do not wrap the whole answer in a code fence.)txt";

// Filled strictly by position through fmt::runtime, so the compiler does not check it: a missing
// argument throws when the prompt is built, and two swapped strings land under the wrong label
// unnoticed.
constexpr std::string_view kAssessIssueBlock =
    "## Issue\nTitle: {}\nSeverity: {}\nCategory: {}\nSource: {}\nSeen: {}\xC3\x97\nFirst: {}\nLast: {}\n\n"
    "Summary:\n{}\n\nRecommendations:\n{}\n\nEvidence:\n{}\n";
// Here Source follows Last, while the block above has it before Seen; the argument lists of the
// two builders differ accordingly.
constexpr std::string_view kLookupIssueBlock =
    "## Issue\nTitle: {}\nSeverity: {}\nCategory: {}\nSeen: {}\xC3\x97\nFirst: {}\nLast: {}\nSource: {}\n\n"
    "Summary:\n{}\n\nRecommendations:\n{}\n\nEvidence:\n{}\n";
constexpr std::string_view kRecommendationLine = "- {}";
constexpr std::string_view kNoEvidence = "(none)";
constexpr std::string_view kServiceHeader = "## Service\n{}\n\n## Open issues ({})\n";
constexpr std::string_view kServiceIssue = "{}. **{}** [{} \xC2\xB7 {}]\n{}\n";
constexpr std::string_view kServiceReason = "Reason: {}\n";
// The line break before the closing fence belongs to the format, so a tail that does not end in
// one still leaves the fence on its own line.
constexpr std::string_view kExcerpt = "### `{}`\n```\n{}\n```\n\n";
// The ":.0f" and ":.1f" fields accept floating-point arguments only, which is why metrics_block
// casts the percentages to double.
constexpr std::string_view kMetricsBlock =
    "Score: {}\nStatus: {}\nCPU: {:.0f}%\nMemory: {:.0f}%\nDisk used: {:.0f}% ({:.1f} GB free of {:.1f} GB)\n"
    "Wi-Fi: {}\nTop CPU: {}\nTop memory: {}\nOpen issues: {} critical, {} warning, {} info\nLast scan: {}\n";
constexpr std::string_view kReachableTarget = "- {}: {} ms\n";
constexpr std::string_view kUnreachableTarget = "- {}: failed ({})\n";
constexpr std::string_view kWatchedLocation = "- **{}** \xE2\x80\x94 `{}`\n";
constexpr std::string_view kLocationHeading = "### {}\nPath: `{}`\n";
// The second field in the brackets follows the severity with no separator, because each
// kTriageTags text brings its own leading middle dot; an unknown status leaves just the severity.
constexpr std::string_view kIssueBrief =
    "{}. **{}** [{}{}]\n{}\nSource: {}\nSeen {}\xC3\x97 \xC2\xB7 last {}\nEvidence excerpt:\n{}\n\n";
// The literal is split after the ellipsis because the "a" of "and" is a hex digit and would
// otherwise be read as part of the last escape.
constexpr std::string_view kIssueOverflow =
    "\xE2\x80\xA6"
    "and {} more open issues omitted for size.\n";

constexpr std::string_view kLogTailHeading = "\n## Recent log tail\n";
constexpr std::string_view kNoWatchedLocations = "No file-log locations configured.\n";
constexpr std::string_view kNoOpenIssues = "None open.\n";
constexpr std::string_view kCalmLocation = "No open issues from this location.\n\n";
constexpr std::string_view kOtherGroup = "Other / system";
constexpr std::string_view kNoFileLogIssues = "No open file-log issues \xE2\x80\x94 no supporting excerpts.\n";
constexpr std::string_view kExcerptsOmitted =
    "\xE2\x80\xA6"
    "additional excerpts omitted (size budget).\n";
constexpr std::string_view kNoReadableTails = "Open issues exist but no readable log tails were available.\n";

// Matched case-sensitively at the start of an issue's source; whatever follows it is taken as the
// path.
constexpr std::string_view kFileLogPrefix = "filelog:";
constexpr std::string_view kGeminiLinePrefix = "Gemini:";

constexpr std::size_t kTailBytes = 8192;
constexpr std::size_t kBinaryProbeBytes = 256;
// Tails are added until their total passes 96 KiB; the one that crosses the
// mark still goes in.
constexpr std::size_t kExcerptBudgetBytes = 98303;
// Caps the issues of the whole-system prompt and, through them, the log files it quotes. The group
// summary has no such cap.
constexpr std::size_t kMaxEvalIssues = 40;
// Applies to the whole-system briefs only; the single-issue prompts send the evidence in full.
constexpr std::size_t kBriefEvidenceChars = 900;

struct LabelRow {
  std::string_view status;
  std::string_view text;
};
// Keys are the decision words that decide() in triage.cpp returns; a word missing here shows up as
// not yet reviewed.
constexpr std::array kServiceLabels{
    LabelRow{"keep", "AI: worth attention"},
    LabelRow{"dismiss", "AI: non-issue"},
    LabelRow{"uncertain", "AI: unclear"},
};
constexpr std::string_view kNotYetReviewed = "AI: not yet reviewed";

constexpr std::array kTriageTags{
    LabelRow{"keep", " \xC2\xB7 Gemini: confirmed"},
    LabelRow{"uncertain", " \xC2\xB7 Gemini: uncertain"},
    LabelRow{"dismiss", " \xC2\xB7 Gemini: non-issue (user may still review)"},
};

// Compares exactly and takes the first match. The result is a view of the table's text or of the
// fallback, so the fallback must outlive its use.
std::string_view lookup_label(std::span<const LabelRow> rows, std::string_view status, std::string_view fallback) {
  for (const auto& row : rows) {
    if (row.status == status) return row.text;
  }
  return fallback;
}

// Owns one descriptor and closes it on every way out of read_log_tail. Copying is deleted because
// a second owner would close the same number again, by then perhaps another open file.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fd_;
};

// Reads until `limit` bytes or end of file; absent on a read error.
std::optional<std::string> read_up_to(int fd, std::size_t limit) {
  std::string bytes(limit, '\0');
  std::size_t filled = 0;
  while (filled < limit) {
    const ssize_t got = ::read(fd, bytes.data() + filled, limit - filled);
    // End of file before the limit is normal for a short file, or for one cut down since its size
    // was taken; the bytes read so far are the result.
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the call before it read anything, so the same read is tried again.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  // Drops the zero bytes the buffer was created with. Left in place, they would make the probe in
  // read_log_tail take every file shorter than 256 bytes for binary.
  bytes.resize(filled);
  return bytes;
}

bool has_text(const std::optional<std::string>& value) { return value && !text::is_blank(*value); }

// Only absent or zero-length evidence is replaced; evidence made of spaces goes out as it is.
std::string evidence_or_none(const models::Issue& issue) {
  return issue.evidence && !issue.evidence->empty() ? *issue.evidence : std::string(kNoEvidence);
}

// Joins the steps as list lines with no break after the last one. An issue without steps gives "",
// which leaves its section of the prompt empty.
std::string recommendation_lines(const models::Issue& issue, bool skip_gemini_lines) {
  std::string lines;
  for (const auto& step : issue.recommendations) {
    // auto_assess_prompt asks for this filter, so these lines never reach the automatic
    // assessment; issue_lookup_prompt keeps them.
    if (skip_gemini_lines && step.starts_with(kGeminiLinePrefix)) continue;
    if (!lines.empty()) lines += '\n';
    lines += fmt::format(fmt::runtime(kRecommendationLine), step);
  }
  return lines;
}

// The raw path of a "filelog:" source; absent for every other source.
std::optional<std::string_view> file_log_path(const models::Issue& issue) {
  // The returned view points into the issue's own source string and is valid only while that issue
  // lives unchanged.
  std::string_view source = issue.source;
  if (!source.starts_with(kFileLogPrefix)) return std::nullopt;
  source.remove_prefix(kFileLogPrefix.size());
  // A bare "filelog:" names no file and counts as no path at all.
  if (source.empty()) return std::nullopt;
  return source;
}

// One matching entry is enough; with an empty exclusion list nothing is excluded.
bool is_excluded(std::string_view path, const models::AppSettings& settings) {
  return std::ranges::any_of(settings.excluded_log_paths,
                             [&](const std::string& excluded) { return models::path_matches_prefix(path, excluded); });
}

// The file whose tail a single-issue prompt carries; ignored files and
// groups still count, excluded ones do not.
std::optional<std::string_view> tail_path_for(const models::Issue& issue, const models::AppSettings& settings) {
  const auto path = file_log_path(issue);
  if (!path || is_excluded(*path, settings)) return std::nullopt;
  return path;
}

// Expanded paths of the issues' log files, excluded ones left out, sorted
// and each once.
std::vector<std::string> excerpt_paths(std::span<const models::Issue> issues, const models::AppSettings& settings) {
  // Sorting decides who loses when the budget runs out: the paths late in byte order are dropped,
  // whatever the order or severity of their issues.
  std::set<std::string> paths;
  for (const auto& issue : issues) {
    const auto path = file_log_path(issue);
    if (!path) continue;
    std::string expanded = models::expand_user_path(*path);
    // Tested after expansion and before insertion, so an excluded file is neither read nor counted
    // as a path left over.
    if (is_excluded(expanded, settings)) continue;
    paths.insert(std::move(expanded));
  }
  return {paths.begin(), paths.end()};
}

// The group summary uses the text alone; supporting_excerpts also needs the other two fields to
// choose its closing note.
struct ExcerptRun {
  std::string text;
  std::size_t appended = 0;
  bool stopped_early = false;  // the budget ran out with paths left over
};

ExcerptRun append_excerpts(const std::vector<std::string>& paths) {
  ExcerptRun run;
  std::size_t total = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string tail = read_log_tail(paths[i]);
    // Missing, empty and binary files arrive here as "" and are passed over without a heading, so
    // they use up no budget and do not raise the count.
    if (text::is_blank(tail)) continue;
    run.text += fmt::format(fmt::runtime(kExcerpt), paths[i], tail);
    ++run.appended;
    // Counts the tails only; headings and fences come on top of the budget.
    total += tail.size();
    if (total > kExcerptBudgetBytes) {
      // Twelve full tails of 8192 bytes make 98304, one more than the limit, so the loop ends
      // after the twelfth. The flag is set only if a thirteenth path exists; crossing the mark on
      // the last path omits nothing.
      run.stopped_early = i + 1 < paths.size();
      break;
    }
  }
  return run;
}

// Serves as a key for spotting duplicates, never as a path to open: "/Logs/App" and "/logs/app"
// give the same form.
std::string comparison_form(std::string_view path) {
  std::string form(path);
  std::ranges::replace(form, '\\', '/');
  return text::ascii_lower(form);
}

// The order matters: the signal is looked at only once the adapter is known to be available and
// connected. A connected adapter without a reading shows "on", one at 72 shows "72%".
std::string wifi_text(const models::HealthMetrics& metrics) {
  if (!metrics.wifi_available) return "unavailable";
  if (!metrics.wifi_connected) return "off";
  if (!metrics.wifi_signal_percent) return "on";
  return fmt::format("{:.0f}%", static_cast<double>(*metrics.wifi_signal_percent));
}

std::string metrics_block(const models::HealthSummary& summary) {
  const auto& metrics = summary.metrics;
  // Derived from the free share: 27 percent free gives 73 used. The clamp keeps a reading outside
  // 0 to 100 from showing as a negative or oversized figure.
  const double disk_used = std::clamp(100.0 - static_cast<double>(metrics.disk_free_percent), 0.0, 100.0);
  return fmt::format(fmt::runtime(kMetricsBlock), static_cast<unsigned>(summary.score), summary.status_line,
                     static_cast<double>(metrics.cpu_percent), static_cast<double>(metrics.memory_percent), disk_used,
                     metrics.disk_free_gb, metrics.disk_total_gb, wifi_text(metrics),
                     metrics.top_cpu_process.value_or("n/a"), metrics.top_memory_process.value_or("n/a"),
                     summary.open_critical, summary.open_warning, summary.open_info, summary.last_scan);
}

std::string latency_lines(const models::HealthMetrics& metrics) {
  // Without results the heading is left out too, so the metrics are followed directly by the next
  // section.
  if (metrics.latency.empty()) return "";
  std::string lines = "Latency:\n";
  for (const auto& result : metrics.latency) {
    if (result.ok) {
      // A target that answered without a measured time is listed as "? ms" and still counts as
      // reachable.
      const std::string rtt = result.rtt_ms ? std::to_string(*result.rtt_ms) : "?";
      lines += fmt::format(fmt::runtime(kReachableTarget), result.label, rtt);
      continue;
    }
    lines += fmt::format(fmt::runtime(kUnreachableTarget), result.label, result.error.value_or("error"));
  }
  return lines;
}

// Index of the longest watched root that holds the issue's log file (the
// first one on a tie); absent for every other issue.
std::optional<std::size_t> owning_root(const models::Issue& issue, const std::vector<std::string>& roots) {
  const auto path = file_log_path(issue);
  if (!path) return std::nullopt;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    if (!models::path_matches_prefix(*path, roots[i])) continue;
    // With roots "/var/log" and "/var/log/app", the file "/var/log/app/a.log" matches both and
    // goes to the longer one. The strict comparison is what keeps the first root on a tie.
    if (!best || roots[i].size() > roots[*best].size()) best = i;
  }
  return best;
}

// Numbers start again at 1 in each group, so a number identifies an issue only within its
// location.
std::string issue_briefs(const std::vector<const models::Issue*>& group) {
  std::string text;
  for (std::size_t i = 0; i < group.size(); ++i) text += format_issue_brief(i + 1, *group[i]);
  return text;
}

std::string issues_by_location(std::span<const models::Issue> shown, const std::vector<std::string>& roots) {
  // One group per root, at the same index. The groups hold pointers into the caller's issues,
  // which stay put while the text is built.
  std::vector<std::vector<const models::Issue*>> groups(roots.size());
  std::vector<const models::Issue*> other;
  for (const auto& issue : shown) {
    const auto root = owning_root(issue, roots);
    (root ? groups[*root] : other).push_back(&issue);
  }
  std::string text;
  // Walks the roots rather than the issues, so a location without issues still gets its heading
  // and the calm note, as the system text expects a subsection for each.
  for (std::size_t i = 0; i < roots.size(); ++i) {
    text += fmt::format(fmt::runtime(kLocationHeading), collectors::filelog::location_label(roots[i]), roots[i]);
    text += groups[i].empty() ? std::string(kCalmLocation) : issue_briefs(groups[i]);
  }
  if (!other.empty()) {
    text += fmt::format("### {}\n", kOtherGroup);
    text += issue_briefs(other);
  }
  return text;
}

// Tells apart three cases for the model: no file to quote, files named but none with readable
// text, and excerpts, with a closing note when the budget cut them short.
std::string supporting_excerpts(std::span<const models::Issue> shown, const models::AppSettings& settings) {
  const auto paths = excerpt_paths(shown, settings);
  if (paths.empty()) return std::string(kNoFileLogIssues);
  const ExcerptRun run = append_excerpts(paths);
  if (run.appended == 0) return std::string(kNoReadableTails);
  return run.stopped_early ? run.text + std::string(kExcerptsOmitted) : run.text;
}

}  // namespace

std::string read_log_tail(std::string_view path) {
  const std::string expanded = models::expand_user_path(path);
  // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, O_NOCTTY keeps a terminal from
  // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // meanwhile.
  const int fd = ::open(expanded.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return "";
  const FileCloser closer(fd);
  struct stat info {};
  // Checks the opened descriptor rather than the path, so the answer holds for the very file read
  // below even if the path is replaced. The size must be positive before the cast to an unsigned
  // type.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return "";
  const auto size = static_cast<std::size_t>(info.st_size);

  // A NUL near the start marks a binary file; a failed probe is no verdict.
  if (const auto probe = read_up_to(fd, kBinaryProbeBytes); probe && probe->find('\0') != std::string::npos) {
    return "";
  }
  const off_t start = size > kTailBytes ? static_cast<off_t>(size - kTailBytes) : 0;
  // Needed for small files too, since the probe has already moved the read position. A file of
  // 10000 bytes is read from offset 1808.
  if (::lseek(fd, start, SEEK_SET) < 0) return "";
  auto bytes = read_up_to(fd, kTailBytes);
  if (!bytes) return "";
  // Removes NUL bytes that lie beyond the probed start, or anywhere if the probe failed.
  std::erase(*bytes, '\0');
  std::string tail = text::decode_lossy(*bytes);
  // A file of up to 8192 bytes was read from its beginning, so its first line is complete and must
  // stay.
  if (size > kTailBytes) {
    // Start on a whole line, unless the window holds no line break at all.
    if (const auto newline = tail.find('\n'); newline != std::string::npos) tail.erase(0, newline + 1);
  }
  // Decoding can lengthen the text, as a replacement character takes three bytes in UTF-8. The
  // limit is therefore applied again, at a character boundary so that no sequence is split.
  if (tail.size() > kTailBytes) tail.resize(text::floor_char_boundary(tail, kTailBytes));
  return tail;
}

std::vector<std::string> active_watch_roots(const models::AppSettings& settings) {
  std::vector<std::string> roots;
  std::set<std::string> seen;
  for (const auto& configured : settings.file_log_paths) {
    std::string expanded = models::expand_user_path(configured);
    if (text::is_blank(expanded) || is_excluded(expanded, settings)) continue;
    // Compares the folded form but keeps the expanded spelling below, in the order of the
    // settings.
    if (!seen.insert(comparison_form(expanded)).second) continue;
    roots.push_back(std::move(expanded));
  }
  return roots;
}

Prompt auto_assess_prompt(const models::Issue& issue, const models::AppSettings& settings) {
  Prompt prompt{std::string(kAssessSystemText), {}};
  prompt.user = fmt::format(fmt::runtime(kAssessIssueBlock), issue.title, models::as_str(issue.severity),
                            models::as_str(issue.category), issue.source, issue.occurrence_count, issue.first_seen,
                            issue.last_seen, issue.summary, recommendation_lines(issue, true), evidence_or_none(issue));
  // An issue from another source, or from an excluded path, gets no tail section at all. Once a
  // path qualifies, heading and fence are written even if the tail is empty.
  if (const auto path = tail_path_for(issue, settings)) {
    prompt.user += kLogTailHeading;
    prompt.user += "```\n" + read_log_tail(*path) + "\n```\n";
  }
  return prompt;
}

// Differs from the automatic assessment in keeping the "Gemini:" recommendation lines and in
// naming the path above the tail.
Prompt issue_lookup_prompt(const models::Issue& issue, const models::AppSettings& settings) {
  Prompt prompt{std::string(kLookupSystemText), {}};
  prompt.user = fmt::format(fmt::runtime(kLookupIssueBlock), issue.title, models::as_str(issue.severity),
                            models::as_str(issue.category), issue.occurrence_count, issue.first_seen, issue.last_seen,
                            issue.source, issue.summary, recommendation_lines(issue, false), evidence_or_none(issue));
  if (const auto path = tail_path_for(issue, settings)) {
    prompt.user += kLogTailHeading;
    prompt.user += fmt::format("Path: {}\n```\n", *path) + read_log_tail(*path) + "\n```\n";
  }
  return prompt;
}

// Lists every issue passed in, numbered from 1, each with its review label and, where the stored
// reason is not blank, that reason. The excerpt heading appears only if some issue has a log file
// that is not excluded; unlike the whole-system prompt, no note tells the model that excerpts were
// cut.
Prompt service_summary_prompt(std::string_view label, const std::vector<models::Issue>& issues,
                              const models::AppSettings& settings) {
  Prompt prompt{std::string(kServiceSystemText), {}};
  std::string& user = prompt.user;
  user = fmt::format(fmt::runtime(kServiceHeader), label, issues.size());
  for (std::size_t i = 0; i < issues.size(); ++i) {
    const auto& issue = issues[i];
    user += fmt::format(fmt::runtime(kServiceIssue), i + 1, issue.title, models::as_str(issue.severity),
                        lookup_label(kServiceLabels, issue.triage_status, kNotYetReviewed), issue.summary);
    if (has_text(issue.triage_summary)) user += fmt::format(fmt::runtime(kServiceReason), *issue.triage_summary);
    user += '\n';
  }
  const auto paths = excerpt_paths(issues, settings);
  if (paths.empty()) return prompt;
  user += "## Recent log excerpts\n";
  user += append_excerpts(paths).text;
  return prompt;
}

std::string format_issue_brief(std::size_t number, const models::Issue& issue) {
  // Absent evidence leaves the excerpt empty instead of printing "(none)".
  const std::string_view evidence = issue.evidence ? text::prefix_chars(*issue.evidence, kBriefEvidenceChars) : "";
  return fmt::format(fmt::runtime(kIssueBrief), number, issue.title, models::as_str(issue.severity),
                     lookup_label(kTriageTags, issue.triage_status, ""), issue.summary, issue.source,
                     issue.occurrence_count, issue.last_seen, evidence);
}

Prompt system_eval_prompt(const models::HealthSummary& summary, const std::vector<models::Issue>& issues,
                          const models::AppSettings& settings) {
  Prompt prompt{std::string(kEvalSystemText), {}};
  std::string& user = prompt.user;
  user = "## Current metrics\n" + metrics_block(summary) + latency_lines(summary.metrics);

  // The same list feeds the locations section and the grouping of the issues, so both name the
  // same places in the same order.
  const auto roots = active_watch_roots(settings);
  user += "\n\n## Watched log locations\n";
  for (const auto& root : roots) {
    user += fmt::format(fmt::runtime(kWatchedLocation), collectors::filelog::location_label(root), root);
  }
  if (roots.empty()) user += kNoWatchedLocations;

  user += "\n\n## Open issues (grouped by location)\n";
  // The first 40 issues in the given order. Both the grouping and the excerpts work on this view,
  // so an issue beyond it contributes no log tail either.
  const std::span<const models::Issue> shown(issues.data(), std::min(issues.size(), kMaxEvalIssues));
  if (issues.empty()) {
    user += kNoOpenIssues;
  } else {
    user += issues_by_location(shown, roots);
    // Guards the unsigned subtraction below: 45 issues report 5 omitted, while 40 or fewer report
    // nothing.
    if (issues.size() > kMaxEvalIssues) {
      user += fmt::format(fmt::runtime(kIssueOverflow), issues.size() - kMaxEvalIssues);
    }
  }
  user += "\n\n## Supporting log excerpts (open issues only)\n";
  user += supporting_excerpts(shown, settings);
  return prompt;
}

}  // namespace quorvex_lib::gemini
