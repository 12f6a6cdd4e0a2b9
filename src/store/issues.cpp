// Issues: their rows, the deduplicating upsert, queries, acknowledgements
// and counts.
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "logbook/log.hpp"
#include "models/paths.hpp"
#include "playbooks/localize.hpp"
#include "store/internal.hpp"
#include "store/store.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

namespace quorvex_lib::store {
namespace detail {
namespace {

Error unreadable_column(const Statement& row, int column) {
  return Error(fmt::format("invalid column type at index {} ({})", column, row.column_name(column)));
}

}  // namespace

Result<std::string> required_text(const Statement& row, int column) {
  auto value = row.text(column);
  if (!value) return fail(unreadable_column(row, column));
  return std::move(*value);
}

Result<std::int64_t> required_integer(const Statement& row, int column) {
  auto value = row.integer(column);
  if (!value) return fail(unreadable_column(row, column));
  return *value;
}

Result<std::uint64_t> unsigned_integer(const Statement& row, int column, std::uint64_t max) {
  const std::int64_t value = TRY(required_integer(row, column));
  if (value < 0 || static_cast<std::uint64_t>(value) > max) {
    return fail(fmt::format("integer {} out of range at index {} ({})", value, column, row.column_name(column)));
  }
  return static_cast<std::uint64_t>(value);
}

Result<std::optional<std::string>> optional_text(const Statement& row, int column) {
  if (row.is_null(column)) return std::optional<std::string>();
  auto value = row.text(column);
  if (!value) return fail(unreadable_column(row, column));
  return value;
}

std::int64_t stored_count(std::uint64_t count) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(count, kMax));
}

namespace {

// What each of QUORVEX_ISSUE_COLUMNS must hold for its row to read.
enum class Stored { text, integer, text_or_null, anything };

constexpr std::array<Stored, 18> kIssueColumnTypes{
    Stored::text,         Stored::text,         Stored::text,     Stored::text,     Stored::text,
    Stored::text,         Stored::integer,      Stored::text,     Stored::text,     Stored::integer,
    Stored::text,         Stored::text_or_null, Stored::text,     Stored::anything, Stored::text_or_null,
    Stored::text_or_null, Stored::anything,     Stored::anything,
};

bool holds(Stored wanted, int type) {
  switch (wanted) {
    case Stored::text: return type == SQLITE_TEXT;
    case Stored::integer: return type == SQLITE_INTEGER;
    case Stored::text_or_null: return type == SQLITE_TEXT || type == SQLITE_NULL;
    case Stored::anything: return true;
  }
  return false;
}

// Refills the text `field` holds, if any, rather than making a new one.
void assign_optional_text(const std::optional<std::string_view>& view, std::optional<std::string>& field) {
  if (!view) {
    field.reset();
  } else if (field) {
    field->assign(*view);
  } else {
    field.emplace(*view);
  }
}

// A column check_issue_row let through as text or NULL.
void read_optional_text(const Statement& row, int column, std::optional<std::string>& field) {
  assign_optional_text(row.is_null(column) ? std::nullopt : std::optional(row.checked_text(column)), field);
}

}  // namespace

Result<void> check_issue_row(const Statement& row) {
  for (std::size_t column = 0; column < kIssueColumnTypes.size(); ++column) {
    if (kIssueColumnTypes[column] == Stored::anything) continue;
    const int index = static_cast<int>(column);
    if (!holds(kIssueColumnTypes[column], row.column_type(index))) return fail(unreadable_column(row, index));
  }
  return {};
}

Result<models::Issue> issue_from_row(const Statement& row) {
  models::Issue issue;
  TRY(read_issue_row(row, issue));
  return issue;
}

Result<void> read_issue_row(const Statement& row, models::Issue& issue) {
  TRY(check_issue_row(row));
  read_checked_issue_row(row, issue);
  return {};
}

// Straight into the record's fields, without a string per column in
// between: a listing pays this for every text column of thousands of rows.
void read_checked_issue_row(const Statement& row, models::Issue& issue) {
  issue.id.assign(row.checked_text(0));
  issue.fingerprint.assign(row.checked_text(1));
  issue.title.assign(row.checked_text(2));
  issue.summary.assign(row.checked_text(3));
  issue.severity = models::severity_from_str(row.checked_text(4));
  issue.category = models::category_from_str(row.checked_text(5));
  issue.occurrence_count = static_cast<std::uint64_t>(row.checked_integer(6));
  issue.first_seen.assign(row.checked_text(7));
  issue.last_seen.assign(row.checked_text(8));
  issue.acknowledged = row.checked_integer(9) != 0;
  read_recommendations(row.checked_text(10), issue.recommendations);
  for (auto& step : issue.recommendations) {
    // Most steps carry no Windows wording; only those need a rewritten copy.
    if (step.find("Task Manager") != std::string::npos) step = playbooks::localize_step(step);
  }
  read_optional_text(row, 11, issue.evidence);
  issue.source.assign(row.checked_text(12));
  issue.triage_status.assign(row.text_view(13).value_or("none"));
  read_optional_text(row, 14, issue.triage_summary);
  read_optional_text(row, 15, issue.triaged_at);
  issue.triage_cost_usd = row.real(16);
  assign_optional_text(row.text_view(17), issue.triage_detail);
}

}  // namespace detail

namespace {

// Listed in severity order (below), sorted in memory: SQLite's sorter would
// copy every whole row, which costs more than reading them.
constexpr const char* kListOpenIssues = "SELECT " QUORVEX_ISSUE_COLUMNS " FROM issues WHERE acknowledged = 0";
constexpr const char* kListAllIssues = "SELECT " QUORVEX_ISSUE_COLUMNS " FROM issues";
// visit_issues' first pass, each row with its rowid, and its second: the
// rows of a JSON array of rowids in the array's order, which CROSS JOIN
// keeps by making the array the outer loop. One statement for them all, as
// a statement run once per row would cost more than reading the row.
constexpr const char* kVisitOpenIssues = "SELECT " QUORVEX_ISSUE_COLUMNS ", rowid FROM issues WHERE acknowledged = 0";
constexpr const char* kVisitAllIssues = "SELECT " QUORVEX_ISSUE_COLUMNS ", rowid FROM issues";
constexpr int kVisitRowidColumn = 18;
constexpr const char* kIssuesByRowids = "SELECT " QUORVEX_ISSUE_COLUMNS
                                        " FROM (SELECT value AS listed FROM json_each(?1))"
                                        " CROSS JOIN issues ON issues.rowid = listed";
// The table's row count, which SQLite answers from the b-tree without reading
// the rows: room for the whole list at once. Capacity that no issue fills is
// never touched, so it costs no memory.
constexpr const char* kCountIssues = "SELECT count(*) FROM issues";
constexpr const char* kGetIssue = "SELECT " QUORVEX_ISSUE_COLUMNS " FROM issues WHERE id = ?1";
constexpr const char* kSelectForUpsert =
    "SELECT id, occurrence_count, first_seen, last_seen, acknowledged, last_ingest_offset, source "
    "FROM issues WHERE fingerprint = ?1";
constexpr const char* kInsertIssue =
    "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, first_seen, "
    "last_seen, acknowledged, recommendations_json, evidence, source, last_ingest_offset) "
    "VALUES (?1,?2,?3,?4,?5,?6,1,?7,?7,0,?8,?9,?10,?11)";
constexpr const char* kUpdateIssue =
    "UPDATE issues SET title=?1, summary=?2, severity=?3, category=?4,\n"
    "occurrence_count=?5, first_seen=?6, last_seen=?7, recommendations_json=?8, evidence=COALESCE(?9, evidence),\n"
    "source=?10, acknowledged=0, last_ingest_offset=COALESCE(?11, last_ingest_offset) WHERE fingerprint=?12";
constexpr const char* kOpenIssueSources = "SELECT id, source FROM issues WHERE acknowledged = 0";
constexpr const char* kHasOpenIssue = "SELECT 1 FROM issues WHERE fingerprint = ?1 AND acknowledged = 0";
constexpr const char* kAcknowledgeIssue = "UPDATE issues SET acknowledged = 1 WHERE id = ?1";
constexpr const char* kAcknowledgeWifi =
    "UPDATE issues SET acknowledged = 1\n"
    "WHERE acknowledged = 0\n"
    "AND source = 'threshold'\n"
    "AND fingerprint IN ('threshold:wifi', 'threshold:wifi_disconnect')";
constexpr const char* kOpenSeverities =
    "SELECT severity, source, COALESCE(triage_status, 'none') FROM issues WHERE acknowledged = 0";

// Severity order: exactly "critical", then exactly "warning", then any other
// text; within that the higher stored count, then the later last_seen (text
// order), then the order the rows were read in. The same order as
//   CASE severity WHEN 'critical' THEN 3 WHEN 'warning' THEN 2 ELSE 1 END DESC,
//   occurrence_count DESC, last_seen DESC
// Gathered row by row as a listing reads them, then sorted as small keys
// rather than whole issues.
class SeverityOrder {
 public:
  explicit SeverityOrder(std::size_t rows) {
    keys_.reserve(rows);
    seen_.reserve(rows * kTypicalTimestampBytes);
  }

  void add(std::string_view severity, std::int64_t count, std::string_view last_seen) {
    keys_.push_back({rank(severity), count, keys_.size(), seen_.size(), last_seen.size()});
    seen_.append(last_seen);
  }

  // The rows' numbers, in the order they were added, sorted.
  std::vector<std::size_t> sorted() {
    // last_seen texts side by side: ties on rank and count, which are most
    // comparisons, are settled without reaching into scattered records.
    std::stable_sort(keys_.begin(), keys_.end(), [&](const Key& a, const Key& b) {
      if (a.rank != b.rank) return a.rank > b.rank;
      if (a.count != b.count) return a.count > b.count;
      return seen_of(a) > seen_of(b);
    });
    std::vector<std::size_t> rows;
    rows.reserve(keys_.size());
    for (const Key& key : keys_) rows.push_back(key.row);
    return rows;
  }

 private:
  static constexpr std::size_t kTypicalTimestampBytes = 25;

  struct Key {
    int rank;
    std::int64_t count;
    std::size_t row;
    std::size_t seen_offset;
    std::size_t seen_size;
  };

  static int rank(std::string_view severity) {
    if (severity == "critical") return 3;
    if (severity == "warning") return 2;
    return 1;
  }
  std::string_view seen_of(const Key& key) const {
    return std::string_view(seen_).substr(key.seen_offset, key.seen_size);
  }

  std::vector<Key> keys_;
  std::string seen_;
};

// Moves each issue into its place within the same array, one cycle of the
// order at a time: a second array of issues would double the listing's peak
// memory. `order[i]` is the issue that belongs at `i`.
void into_order(std::vector<models::Issue>& issues, const std::vector<std::size_t>& order) {
  std::vector<bool> placed(issues.size(), false);
  for (std::size_t start = 0; start < issues.size(); ++start) {
    if (placed[start]) continue;
    models::Issue first = std::move(issues[start]);
    std::size_t place = start;
    while (order[place] != start) {
      placed[place] = true;
      issues[place] = std::move(issues[order[place]]);
      place = order[place];
    }
    placed[place] = true;
    issues[place] = std::move(first);
  }
}

// SQLite integers are signed; no real file reaches the top half anyway.
std::optional<std::int64_t> stored_offset(std::optional<std::uint64_t> offset) {
  if (!offset) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(*offset, kMax));
}

// What upsert_issue reads of an existing row.
struct StoredIssue {
  std::string id;
  std::int64_t occurrence_count = 0;
  std::string first_seen;
  std::string last_seen;
  bool acknowledged = false;
  std::optional<std::int64_t> last_ingest_offset;
  std::string source;
};

Result<std::optional<StoredIssue>> select_for_upsert(detail::Connection& connection, const std::string& fingerprint) {
  auto select = TRY(connection.prepare(kSelectForUpsert));
  select.bind(1, fingerprint);
  if (!TRY(select.step())) return std::optional<StoredIssue>();
  StoredIssue stored;
  stored.id = TRY(detail::required_text(select, 0));
  stored.occurrence_count = TRY(detail::required_integer(select, 1));
  stored.first_seen = TRY(detail::required_text(select, 2));
  stored.last_seen = TRY(detail::required_text(select, 3));
  stored.acknowledged = TRY(detail::required_integer(select, 4)) != 0;
  stored.last_ingest_offset = select.integer(5);
  stored.source = TRY(detail::required_text(select, 6));
  return std::optional<StoredIssue>(std::move(stored));
}

models::Issue issue_as_given(const IssueUpsert& upsert) {
  models::Issue issue;
  issue.fingerprint = upsert.fingerprint;
  issue.title = upsert.title;
  issue.summary = upsert.summary;
  issue.severity = upsert.severity;
  issue.category = upsert.category;
  issue.recommendations = upsert.recommendations;
  issue.evidence = upsert.evidence;
  issue.source = upsert.source;
  return issue;
}

// These bytes of this very log file were stored already. The source must
// match too: short-name fingerprints are shared by same-named files in
// different folders, whose offsets say nothing about each other.
bool window_already_stored(const StoredIssue& stored, const IssueUpsert& upsert, std::optional<std::int64_t> offset) {
  return stored.last_ingest_offset && offset && *stored.last_ingest_offset >= *offset && stored.source == upsert.source;
}

}  // namespace

Result<UpsertResult> Store::upsert_issue(const IssueUpsert& upsert) {
  std::lock_guard lock(mutex_);
  auto transaction = TRY(detail::Transaction::begin(*connection_));
  auto result = TRY(upsert_within(upsert, now_text()));
  TRY(transaction.commit());
  return result;
}

// A time read from a log line may lie after the clock (a wrong clock where
// the line was written, a forged line); taken as given it would make every
// later verdict on the issue stale at once. Such a time counts as now.
Result<UpsertResult> Store::upsert_within(const IssueUpsert& upsert, const std::string& now) {
  const std::string_view observed = upsert.observed_at ? text::trim(*upsert.observed_at) : std::string_view();
  const std::string seen = observed.empty() || observed > now ? now : std::string(observed);
  const std::string recommendations = detail::recommendations_text(upsert.recommendations);
  const auto offset = stored_offset(upsert.ingest_offset);
  const std::string severity(models::as_str(upsert.severity));
  const std::string category(models::as_str(upsert.category));

  UpsertResult result{issue_as_given(upsert), false};
  models::Issue& issue = result.issue;
  const auto stored = TRY(select_for_upsert(*connection_, upsert.fingerprint));
  if (!stored) {
    issue.id = uuid::v4();
    issue.occurrence_count = 1;
    issue.first_seen = seen;
    issue.last_seen = seen;
    auto insert = TRY(connection_->prepare(kInsertIssue));
    insert.bind(1, issue.id).bind(2, upsert.fingerprint).bind(3, upsert.title).bind(4, upsert.summary);
    insert.bind(5, severity).bind(6, category).bind(7, seen).bind(8, recommendations);
    insert.bind(9, upsert.evidence).bind(10, upsert.source).bind(11, offset);
    TRY(insert.run());
    result.is_new = true;
    return result;
  }

  issue.id = stored->id;
  if (window_already_stored(*stored, upsert, offset)) {
    issue.occurrence_count = static_cast<std::uint64_t>(stored->occurrence_count);
    issue.first_seen = stored->first_seen;
    issue.last_seen = stored->last_seen;
    issue.acknowledged = stored->acknowledged;
    return result;
  }

  issue.occurrence_count = static_cast<std::uint64_t>(stored->occurrence_count) + 1;
  issue.first_seen = seen < stored->first_seen ? seen : stored->first_seen;
  issue.last_seen = seen > stored->last_seen ? seen : stored->last_seen;
  auto update = TRY(connection_->prepare(kUpdateIssue));
  update.bind(1, upsert.title).bind(2, upsert.summary).bind(3, severity).bind(4, category);
  update.bind(5, detail::stored_count(issue.occurrence_count)).bind(6, issue.first_seen).bind(7, issue.last_seen);
  update.bind(8, recommendations).bind(9, upsert.evidence).bind(10, upsert.source).bind(11, offset);
  update.bind(12, upsert.fingerprint);
  TRY(update.run());
  return result;
}

std::optional<models::AppSettings> Store::suppression_settings(bool include_acknowledged) {
  auto settings = include_acknowledged ? std::optional<models::AppSettings>() : filter_settings();
  // With all three lists empty nothing is suppressed; skip the per-row test.
  if (settings && settings->ignored_group_keys.empty() && settings->ignored_log_paths.empty() &&
      settings->excluded_log_paths.empty()) {
    settings.reset();
  }
  return settings;
}

Result<std::int64_t> Store::count_issue_rows() {
  auto count = TRY(connection_->prepare(kCountIssues));
  return TRY(count.step()) ? count.integer(0).value_or(0) : 0;
}

Result<std::vector<models::Issue>> Store::list_issues(bool include_acknowledged) {
  const auto settings = suppression_settings(include_acknowledged);
  std::vector<models::Issue> issues;
  std::vector<std::size_t> order;
  {
    std::lock_guard lock(mutex_);
    const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(TRY(count_issue_rows()), 0));
    issues.reserve(rows);
    SeverityOrder severity_order(rows);
    auto select = TRY(connection_->prepare(include_acknowledged ? kListAllIssues : kListOpenIssues));
    while (TRY(select.step())) {
      // Read in its place: moving a whole record in afterwards costs as much.
      models::Issue& issue = issues.emplace_back();
      TRY(detail::read_issue_row(select, issue));
      if (settings && models::issue_is_suppressed(issue.source, *settings)) {
        issues.pop_back();
        continue;
      }
      severity_order.add(select.checked_text(4), select.checked_integer(6), issue.last_seen);
    }
    order = severity_order.sorted();
  }
  into_order(issues, order);
  return issues;
}

// The first pass reads only what a row's place needs, after checking it
// reads; the second reads each kept row whole, in order, by its rowid. So
// neither the records nor their output are ever held all at once.
Result<void> Store::visit_issues(bool include_acknowledged, const IssueKeep& keep, const IssueVisit& visit) {
  const auto settings = suppression_settings(include_acknowledged);
  std::lock_guard lock(mutex_);
  auto snapshot = TRY(detail::Transaction::begin_read(*connection_));
  const auto rows = static_cast<std::size_t>(std::max<std::int64_t>(TRY(count_issue_rows()), 0));
  SeverityOrder severity_order(rows);
  std::vector<std::int64_t> rowids;
  rowids.reserve(rows);
  {
    auto select = TRY(connection_->prepare(include_acknowledged ? kVisitAllIssues : kVisitOpenIssues));
    while (TRY(select.step())) {
      TRY(detail::check_issue_row(select));
      const std::string_view source = select.checked_text(12);
      const std::string_view severity = select.checked_text(4);
      if (settings && models::issue_is_suppressed(source, *settings)) continue;
      if (!keep(source, models::severity_from_str(severity))) continue;
      severity_order.add(severity, select.checked_integer(6), select.checked_text(8));
      rowids.push_back(select.checked_integer(kVisitRowidColumn));
    }
  }
  std::string listed = "[";
  for (const std::size_t row : severity_order.sorted()) {
    if (listed.size() > 1) listed += ',';
    listed += fmt::format_int(rowids[row]).c_str();
  }
  listed += ']';
  // One record for every row: its texts are refilled, so after the first
  // few rows reading needs no new memory whatever the table holds.
  models::Issue issue;
  auto select = TRY(connection_->prepare(kIssuesByRowids));
  select.bind(1, listed);
  while (TRY(select.step())) {
    detail::read_checked_issue_row(select, issue);
    visit(issue);
  }
  return {};
}

Result<std::optional<models::Issue>> Store::get_issue(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kGetIssue));
  select.bind(1, id);
  if (!TRY(select.step())) return std::optional<models::Issue>();
  return std::optional<models::Issue>(TRY(detail::issue_from_row(select)));
}

Result<bool> Store::has_open_issue(std::string_view fingerprint) {
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kHasOpenIssue));
  select.bind(1, fingerprint);
  return select.step();
}

Result<bool> Store::acknowledge_issue(std::string_view id) {
  bool matched = false;
  {
    std::lock_guard lock(mutex_);
    auto update = TRY(connection_->prepare(kAcknowledgeIssue));
    TRY(update.bind(1, id).run());
    matched = connection_->changes() > 0;
  }
  if (matched) LOG_DEBUG(kLogTarget, "issue acknowledged in store", {"id", id});
  return matched;
}

Result<std::size_t> Store::acknowledge_each(const std::vector<std::string>& ids) {
  std::size_t acknowledged = 0;
  for (const auto& id : ids) {
    if (TRY(acknowledge_issue(id))) ++acknowledged;
  }
  return acknowledged;
}

Result<std::size_t> Store::acknowledge_issues_by_group(std::string_view key) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    auto select = TRY(connection_->prepare(kOpenIssueSources));
    while (TRY(select.step())) {
      auto id = select.text(0);
      auto source = select.text(1);
      if (!id || !source) continue;
      if (text::equals_ignore_ascii_case(models::issue_group_key(*source), key)) ids.push_back(std::move(*id));
    }
  }
  return acknowledge_each(ids);
}

Result<std::size_t> Store::acknowledge_issues_by_log_path(std::string_view path) {
  constexpr std::string_view kFilelog = "filelog:";
  const std::string target = models::expand_user_path(path);
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    auto select = TRY(connection_->prepare(kOpenIssueSources));
    while (TRY(select.step())) {
      auto id = select.text(0);
      auto source = select.text(1);
      if (!id || !source || !source->starts_with(kFilelog)) continue;
      const std::string_view file = std::string_view(*source).substr(kFilelog.size());
      if (text::equals_ignore_ascii_case(models::expand_user_path(file), target) ||
          models::path_matches_prefix(file, target)) {
        ids.push_back(std::move(*id));
      }
    }
  }
  return acknowledge_each(ids);
}

Result<std::size_t> Store::acknowledge_wifi_threshold_issues() {
  std::lock_guard lock(mutex_);
  auto update = TRY(connection_->prepare(kAcknowledgeWifi));
  TRY(update.run());
  return static_cast<std::size_t>(connection_->changes());
}

Result<OpenCounts> Store::count_open_by_severity() {
  const auto settings = filter_settings();
  OpenCounts counts;
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kOpenSeverities));
  while (TRY(select.step())) {
    const auto source = TRY(detail::required_text(select, 1));
    if (models::issue_is_suppressed(source, settings)) continue;
    if (select.text(2) == "dismiss") {
      ++counts.info;
      continue;
    }
    switch (models::severity_from_str(TRY(detail::required_text(select, 0)))) {
      case models::Severity::critical: ++counts.critical; break;
      case models::Severity::warning: ++counts.warning; break;
      case models::Severity::info: ++counts.info; break;
    }
  }
  return counts;
}

}  // namespace quorvex_lib::store
