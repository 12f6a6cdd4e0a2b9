// Automatic triage bookkeeping: the pending queue, recent verdicts, the daily
// budget of Gemini calls, verdicts written into issues, group summaries.
#include "core/text.hpp"
#include "logbook/log.hpp"
#include "store/internal.hpp"
#include "store/store.hpp"

#include <cmath>
#include <fmt/format.h>

namespace quorvex_lib::store {
namespace {

// Moves issues from pending to a verdict of keep, dismiss or uncertain, and keeps the day's call
// count and cost beside them. A pass lists candidates, takes a slot for the day, and hands the
// answer to apply_gemini_triage, which rewrites the issue in one transaction and then books the
// cost in the settings row. The slot counter and the cost share one day key, so whichever method
// first sees a new day resets both. The statements below run while mutex_ is held, and mutex_ is
// released before the settings row is changed or the issue is read back.
constexpr const char* kMarkPending =
    "UPDATE issues SET triage_status = 'pending' WHERE id = ?1 "
    "AND COALESCE(triage_status, 'none') IN ('none', 'pending')";
// A candidate is open and has no verdict yet, or was seen again more than the
// cool-down after its verdict. The cool-down is a bound value.
constexpr const char* kPendingCandidates =
    "SELECT " QUORVEX_ISSUE_COLUMNS
    "\nFROM issues\nWHERE acknowledged = 0\nAND (\n"
    "COALESCE(triage_status, 'none') IN ('none', 'pending')\n"
    "OR triaged_at IS NULL\n"
    "OR datetime(triaged_at, '+' || ?1 || ' hours') < datetime(last_seen)\n"
    ")\nORDER BY\n"
    "CASE severity WHEN 'critical' THEN 3 WHEN 'warning' THEN 2 ELSE 1 END DESC,\n"
    "last_seen DESC";
constexpr const char* kRecentTriaged =
    "SELECT " QUORVEX_ISSUE_COLUMNS
    " FROM issues WHERE COALESCE(triage_status, 'none') IN ('keep', 'dismiss', 'uncertain') "
    "AND triaged_at IS NOT NULL ORDER BY triaged_at DESC LIMIT ?1";
constexpr const char* kSelectRecommendations = "SELECT recommendations_json FROM issues WHERE id = ?1";
// The three verdict statements number their parameters alike, with ?4 as the id, so
// apply_gemini_triage can bind any of them the same way. The order of the title cases matters: a
// title that already has the prefix stays as it is, so a second dismissal does not stack it.
// 'Possible issue in nginx' becomes 'Non-issue · nginx', and 'Disk full' becomes 'Non-issue · Disk
// full'. The issue stays open, so it can become a candidate again when it recurs after the
// cool-down.
constexpr const char* kDismissVerdict =
    "UPDATE issues SET triage_status='dismiss', triage_summary=?1, triaged_at=?2,\n"
    "severity='info', acknowledged=0, recommendations_json=?3, triage_cost_usd=?5, triage_detail=?6,\n"
    "title=CASE\n"
    "WHEN title LIKE 'Non-issue \xC2\xB7%' THEN title\n"
    "WHEN title LIKE 'Possible issue in %' THEN replace(title, 'Possible issue in ', 'Non-issue \xC2\xB7 ')\n"
    "WHEN title LIKE 'Confirmed issue in %' THEN replace(title, 'Confirmed issue in ', 'Non-issue \xC2\xB7 ')\n"
    "ELSE ('Non-issue \xC2\xB7 ' || title)\n"
    "END\n"
    "WHERE id=?4";
// A confirming verdict never lowers a critical issue: it would drop off the
// critical count and the tray badge.
constexpr const char* kKeepVerdict =
    "UPDATE issues SET triage_status='keep', triage_summary=?1, triaged_at=?2,\n"
    "severity=CASE WHEN lower(severity) = 'critical' THEN severity ELSE 'warning' END,\n"
    "recommendations_json=?3, triage_cost_usd=?5, triage_detail=?6,\n"
    "title=CASE WHEN title LIKE 'Possible issue%' THEN replace(title, 'Possible issue', 'Confirmed issue') "
    "ELSE title END\n"
    "WHERE id=?4";
// Severity and title stay untouched, but the status and triaged_at are still set, which keeps the
// issue out of the candidates until it is seen again after the cool-down.
constexpr const char* kUncertainVerdict =
    "UPDATE issues SET triage_status='uncertain', triage_summary=?1, triaged_at=?2,\n"
    "recommendations_json=?3, triage_cost_usd=?5, triage_detail=?6 WHERE id=?4";
constexpr const char* kGroupSummaries =
    "SELECT group_key, label, summary, generated_at, cost_usd\n"
    "FROM group_summaries ORDER BY generated_at DESC";
// There is one row per group_key. The excluded prefix means the row that could not be inserted, so
// a new summary replaces the old one whole. The cost is replaced too, not added up.
constexpr const char* kUpsertGroupSummary =
    "INSERT INTO group_summaries (group_key, label, summary, generated_at, cost_usd)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(group_key) DO UPDATE SET\n"
    "label = excluded.label,\n"
    "summary = excluded.summary,\n"
    "generated_at = excluded.generated_at,\n"
    "cost_usd = excluded.cost_usd";

// Marks a step as written by a verdict. Both texts built in verdict_recommendations must start
// with it, or the next verdict would not find the old line and the lines would pile up.
constexpr std::string_view kGeminiPrefix = "Gemini:";
constexpr std::string_view kRoutineNoise = "looks like routine noise";
// Stands in for a stored cap of 0, so 0 does not switch automatic triage off.
constexpr std::uint32_t kDefaultDailyCap = 5;

// Replaces the line of an earlier verdict and leaves the other steps in order. With {"Gemini:
// old", "Check disk"}, a dismissal without a reason puts the routine noise line ahead of "Check
// disk", while a keep without a reason leaves just "Check disk".
std::vector<std::string> verdict_recommendations(std::vector<std::string> steps, std::string_view decision,
                                                 std::string_view reason) {
  std::erase_if(steps, [](const std::string& step) { return step.starts_with(kGeminiPrefix); });
  std::string line;
  if (decision == "dismiss") {
    line = fmt::format("Gemini: non-issue \xE2\x80\x94 {}. You can Mark seen if you agree.",
                       reason.empty() ? kRoutineNoise : reason);
  } else if (!reason.empty()) {
    line = fmt::format("Gemini: {}", reason);
  }
  if (!line.empty()) steps.insert(steps.begin(), std::move(line));
  return steps;
}

// The comparison is exact, so any text other than "dismiss" or "keep" is stored as uncertain.
const char* verdict_statement(std::string_view decision) {
  if (decision == "dismiss") return kDismissVerdict;
  if (decision == "keep") return kKeepVerdict;
  return kUncertainVerdict;
}

// SQLite reads a negative LIMIT as no limit. The largest 64-bit size_t would turn into -1 in a
// plain cast, so it is clamped to 9223372036854775807 first.
std::int64_t sql_limit(std::size_t limit) {
  constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(limit, kMax));
}

}  // namespace

Result<void> Store::mark_issue_pending_triage(std::string_view id) {
  std::lock_guard lock(mutex_);
  auto update = TRY(connection_->prepare(kMarkPending));
  return update.bind(1, id).run();
}

Result<std::vector<models::Issue>> Store::list_pending_triage_issues(std::size_t limit) {
  // Read once, before the lock, so the cool-down and the suppression check use the same settings
  // for the whole listing.
  const auto settings = filter_settings();
  std::vector<models::Issue> issues;
  if (limit == 0) return issues;
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kPendingCandidates));
  select.bind(1, std::int64_t{settings.gemini_retriage_cooldown_hours});
  // The limit is applied here and not in the SQL because suppressed issues are dropped after they
  // are read. With a limit of 2 and a suppressed first row, the second and third rows are
  // returned.
  while (issues.size() < limit && TRY(select.step())) {
    auto issue = TRY(detail::issue_from_row(select));
    if (models::issue_is_suppressed(issue.source, settings)) continue;
    issues.push_back(std::move(issue));
  }
  return issues;
}

Result<std::vector<models::Issue>> Store::list_recent_triaged_issues(std::size_t limit) {
  std::vector<models::Issue> issues;
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kRecentTriaged));
  select.bind(1, sql_limit(limit));
  while (TRY(select.step())) issues.push_back(TRY(detail::issue_from_row(select)));
  return issues;
}

// Returns true when the call may go ahead and has been counted. With a cap of 5, the first five
// calls of a day get true and the sixth gets false with the settings unchanged.
Result<bool> Store::consume_gemini_auto_triage_slot() {
  const std::string today = time::day_key(clock_.now());
  bool taken = false;
  TRY(modify_settings_row([&](models::AppSettings& settings) -> Result<bool> {
    // The first call of a new day needs no check against the cap, as the smallest cap in effect is
    // 1.
    if (settings.gemini_auto_triage_day != today) {
      settings.gemini_auto_triage_day = today;
      settings.gemini_auto_triage_cost_usd = 0.0;
      settings.gemini_auto_triage_count = 0;
    } else {
      const std::uint32_t cap = settings.gemini_daily_cap == 0 ? kDefaultDailyCap : settings.gemini_daily_cap;
      if (settings.gemini_auto_triage_count >= cap) return false;
    }
    ++settings.gemini_auto_triage_count;
    taken = true;
    return true;
  }));
  return taken;
}

Result<std::optional<models::Issue>> Store::apply_gemini_triage(std::string_view id, std::string_view decision,
                                                                std::string_view summary,
                                                                const std::optional<std::string>& detail,
                                                                std::optional<double> cost_usd) {
  const std::string now = now_text();
  const std::string_view reason = text::trim(summary);
  {
    // One transaction: an upsert of the other program between the read and
    // the write would otherwise have its new recommendations overwritten.
    std::lock_guard lock(mutex_);
    auto transaction = TRY(detail::Transaction::begin(*connection_));
    std::optional<std::string> stored;
    {
      // The select lives only in this block, so it is gone before the update is prepared. The text
      // is copied into stored, which outlives it.
      auto select = TRY(connection_->prepare(kSelectRecommendations));
      select.bind(1, id);
      // An unknown id ends here with an empty optional, before anything is written or any cost is
      // booked.
      if (!TRY(select.step())) return std::optional<models::Issue>();
      stored = select.text(0);
    }
    auto steps = verdict_recommendations(detail::parse_recommendations(stored.value_or("")), decision, reason);
    auto update = TRY(connection_->prepare(verdict_statement(decision)));
    update.bind(1, reason).bind(2, now).bind(3, detail::recommendations_text(steps)).bind(4, id);
    update.bind(5, cost_usd).bind(6, detail);
    TRY(update.run());
    TRY(transaction.commit());
  }

  // The cost is a separate write after the commit, so an error here is returned while the verdict
  // stays stored. A missing, zero or negative cost leaves the settings row alone.
  if (cost_usd && *cost_usd > 0.0) {
    const std::string today = time::day_key(clock_.now());
    const double cost = *cost_usd;
    TRY(modify_settings_row([&](models::AppSettings& settings) -> Result<bool> {
      // The first cost of a new day replaces the old total: 0.30 from yesterday and 0.02 now give
      // 0.02, and a further 0.01 gives 0.03.
      if (settings.gemini_auto_triage_day != today) {
        settings.gemini_auto_triage_day = today;
        settings.gemini_auto_triage_count = 0;
        settings.gemini_auto_triage_cost_usd = cost;
      } else {
        settings.gemini_auto_triage_cost_usd += cost;
      }
      return true;
    }));
  }
  // Read again so that the caller gets the title and severity as the SQL rewrote them.
  return get_issue(id);
}

Result<std::vector<models::GroupSummary>> Store::list_group_summaries() {
  std::vector<models::GroupSummary> summaries;
  std::lock_guard lock(mutex_);
  auto select = TRY(connection_->prepare(kGroupSummaries));
  while (TRY(select.step())) {
    models::GroupSummary summary;
    summary.group_key = TRY(detail::required_text(select, 0));
    summary.label = TRY(detail::required_text(select, 1));
    summary.summary = TRY(detail::required_text(select, 2));
    summary.generated_at = TRY(detail::required_text(select, 3));
    summary.cost_usd = select.real(4);
    // A NULL cost is valid and stays empty. Any other value that gives no number is an error, so
    // that a bad column does not pass for a missing cost.
    if (!select.is_null(4) && !summary.cost_usd) return fail("invalid column type at index 4 (cost_usd)");
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

Result<void> Store::upsert_group_summary(std::string_view group_key, std::string_view label, std::string_view summary,
                                         std::optional<double> cost_usd) {
  const std::string generated_at = now_text();
  std::lock_guard lock(mutex_);
  auto upsert = TRY(connection_->prepare(kUpsertGroupSummary));
  upsert.bind(1, group_key).bind(2, label).bind(3, summary).bind(4, generated_at).bind(5, cost_usd);
  return upsert.run();
}

}  // namespace quorvex_lib::store
