/*
 * Runs the Gemini requests a user asks for and the automatic triage pass over stored issues.
 * System evaluation, issue lookup and model listing first pass gemini_settings_ready, then use the
 * settings it returns; the key test skips that gate, because its result is what sets the verified
 * flag. A triage pass enters at process_auto_triage_with, which takes the busy flag, picks issues,
 * stores one verdict per answered request and then summarises the touched groups. Each request of
 * a pass first takes a slot from the same daily cap. Live progress sits in TriageState behind a
 * mutex, and gemini_activity joins it with the settings row for every report.
 */
#include "gemini/operations.hpp"

#include "collectors/filelog/filelog.hpp"
#include "core/text.hpp"
#include "gemini/prompts.hpp"
#include "logbook/log.hpp"
#include "models/paths.hpp"

#include <fmt/format.h>

#include <array>
#include <set>

namespace quorvex_lib::gemini {
namespace {

// These run as the agent's operations and log under its name.
constexpr std::string_view kLogTarget = "quorvex_lib::agent";

constexpr std::string_view kNotReady = "Add and test a Gemini API key in Settings before using Ask Gemini";
constexpr std::string_view kNoKeyToTest = "Enter a Gemini API key to test";
constexpr std::string_view kIssueNotFound = "Issue not found";
constexpr std::string_view kServiceSummaryTitle = "Service summary \xC2\xB7 {}";

// Both defaults stand in for a stored value of 0, so a zero in the settings never means "no
// issues" or "no requests".
constexpr std::uint32_t kDefaultScanLimit = 8;
constexpr std::uint32_t kDefaultDailyCap = 5;
constexpr std::int64_t kSecondsPerHour = 3600;

// ---------------------------------------------------------------------------
// On request

std::string chosen_key(const std::optional<std::string>& given, const models::AppSettings& stored) {
  // A given key that is_placeholder_key recognises counts as not given, so testing an unedited
  // field tests the stored key.
  if (given) {
    const std::string_view trimmed = text::trim(*given);
    if (!models::is_placeholder_key(trimmed)) return std::string(trimmed);
  }
  return stored.gemini_api_key;
}

// Replaces a retired model name in the row as stored right now; nothing else
// of the row changes.
Result<void> save_migrated_model(store::Store& store) {
  // The replacement is worked out again from the row inside the callback, not taken from the
  // caller's earlier read, so a model chosen in between is not overwritten. Returning false
  // reports that nothing changed.
  const auto saved = store.modify_settings([](models::AppSettings& row) -> Result<bool> {
    const auto replacement = models::migrate_gemini_model(row.gemini_model);
    if (!replacement) return false;
    row.gemini_model = *replacement;
    return true;
  });
  if (!saved) return fail(saved.error());
  return {};
}

// Success writes key, flag and model together, so the verified flag always speaks of the pair that
// was tested. Failure clears the flag whichever key was tried and leaves the stored key alone. The
// row is the one found at write time, which can differ from the one read before the request.
Result<void> record_key_test(store::Store& store, const Result<void>& outcome, const std::string& key,
                             const std::string& model, bool model_migrated) {
  const auto saved = store.modify_settings([&](models::AppSettings& row) -> Result<bool> {
    if (outcome) {
      row.gemini_api_key = key;
      row.gemini_key_verified = true;
      row.gemini_model = model;
      return true;
    }
    // A key that failed never replaces the stored one.
    row.gemini_key_verified = false;
    // On success the tested model, already migrated, was written above. Here only a retired name
    // is replaced, and only if the row still holds one.
    if (model_migrated) {
      if (const auto replacement = models::migrate_gemini_model(row.gemini_model)) row.gemini_model = *replacement;
    }
    return true;
  });
  if (!saved) return fail(saved.error());
  return {};
}

// The stored key is masked too: the service may quote any key it was sent.
Result<void> try_key(const std::string& key, const std::string& model, const std::string& stored_key) {
  Connection target = TRY(connection());
  target.masked_keys.push_back(stored_key);
  return test_key(target, key, model);
}

// ---------------------------------------------------------------------------
// Triage

void notify(const TriageProgress& progress, const GeminiActivity& activity) {
  // An empty callback means nobody is listening. Otherwise it runs on the pass's own thread, so a
  // slow one delays the next request.
  if (!progress) return;
  try {
    progress(activity);
  } catch (...) {
    // A front end that fails to show progress must not stop the pass.
  }
}

// What the steps of one pass share. Apart from the clock reading, it holds only references, so it
// must not outlive the arguments of run_triage_pass.
struct PassContext {
  TriageState& state;
  store::Store& store;
  const models::AppSettings& settings;
  const TriageProgress& progress;
  const time::Clock& clock;

  std::string now() const { return time::format_timestamp(clock.now()); }
  void report() const { notify(progress, gemini_activity(state, store, clock)); }
  // The report follows once update() has returned: gemini_activity takes the same mutex through
  // snapshot(), so reporting from inside the callback would lock it a second time.
  void change(const std::function<void(GeminiActivity&)>& update) const {
    state.update(update);
    report();
  }
};

// Leaves the running flag and the last_* fields alone, so the previous verdict stays visible
// between issues.
void clear_current(GeminiActivity& activity) {
  activity.current_issue_id.reset();
  activity.current_issue_title.reset();
  activity.started_at.reset();
}

// New activity since the last verdict, with the cool-down when both times
// read; a limit past the last representable date is never reached.
bool seen_again_after_cooldown(const models::Issue& issue, std::uint32_t cooldown_hours) {
  const auto last_seen = time::parse_timestamp(issue.last_seen);
  const auto triaged_at = time::parse_timestamp(*issue.triaged_at);
  // Without two readable times no cool-down can be computed, so the stored values are compared as
  // they stand and any later sighting counts.
  if (!last_seen || !triaged_at) return *issue.triaged_at < issue.last_seen;
  // With a cool-down of 6 hours the limit is triaged_at plus 21,600 seconds. A sighting exactly at
  // the limit is not yet due, as the comparison below is strict and carries the nanoseconds along.
  const std::int64_t limit = triaged_at->seconds + static_cast<std::int64_t>(cooldown_hours) * kSecondsPerHour;
  if (limit > time::kMaxSeconds) return false;
  return *last_seen > time::Instant{limit, triaged_at->nanos};
}

// The test for a missing triaged_at must come first, because seen_again_after_cooldown
// dereferences it unchecked.
bool is_due(const models::Issue& issue, std::uint32_t cooldown_hours) {
  if (issue.triage_status == "pending" || issue.triage_status == "none" || !issue.triaged_at) return true;
  return seen_again_after_cooldown(issue, cooldown_hours);
}

// Takes the caller's ids first, in their order, then fills the remaining places from the pending
// list. Ids that are unknown, acknowledged, repeated or not yet due are skipped and use up no
// place; a store error ends the selection.
Result<std::vector<models::Issue>> choose_candidates(store::Store& store, const models::AppSettings& settings,
                                                     const std::vector<std::string>& candidate_ids) {
  const std::size_t limit = settings.gemini_scan_limit == 0 ? kDefaultScanLimit : settings.gemini_scan_limit;
  std::vector<models::Issue> chosen;
  std::set<std::string> chosen_ids;
  for (const auto& id : candidate_ids) {
    if (chosen.size() >= limit) break;
    auto issue = TRY(store.get_issue(id));
    if (!issue || issue->acknowledged || chosen_ids.contains(issue->id)) continue;
    if (!is_due(*issue, settings.gemini_retriage_cooldown_hours)) continue;
    chosen_ids.insert(issue->id);
    chosen.push_back(std::move(*issue));
  }
  if (chosen.size() >= limit) return chosen;
  // Asks for the full limit although some places are taken, since the rows may repeat issues
  // already chosen. With a limit of 8 and 3 chosen, at most 3 of 8 distinct rows are repeats,
  // which still leaves the 5 needed.
  auto pending = TRY(store.list_pending_triage_issues(limit));
  for (auto& issue : pending) {
    if (chosen.size() >= limit) break;
    if (!chosen_ids.insert(issue.id).second) continue;
    chosen.push_back(std::move(issue));
  }
  return chosen;
}

// Assesses one issue; true when its verdict was stored.
Result<bool> assess_issue(const PassContext& pass, const models::Issue& issue, std::set<std::string>& touched) {
  pass.change([&](GeminiActivity& activity) {
    activity.current_issue_id = issue.id;
    activity.current_issue_title = issue.title;
    activity.started_at = pass.now();
  });
  const Prompt prompt = auto_assess_prompt(issue, pass.settings);
  const auto reply = generate(pass.settings.gemini_api_key, pass.settings.gemini_model, prompt.system, prompt.user);
  // A failed request costs only this issue: false lets the pass go on to the next one, whereas a
  // store error below is returned and ends the pass.
  if (!reply) {
    LOG_WARN(kLogTarget, fmt::format("auto-assess failed for {}: {}", issue.id, reply.error().to_string()));
    pass.change(clear_current);
    return false;
  }
  const Assessment verdict = parse_assessment(reply->text);
  const auto cost = reply->usage.estimated_cost_usd;
  // The whole reply text is stored beside the parsed decision and reason.
  const auto stored =
      TRY(pass.store.apply_gemini_triage(issue.id, verdict.decision, verdict.reason, reply->text, cost));
  if (!stored) {
    // Deleted while Gemini was thinking: nothing was assessed after all.
    pass.change(clear_current);
    return false;
  }
  // Reached only after the verdict was stored, so a group whose requests all failed gets no new
  // summary.
  touched.insert(models::issue_group_key(issue.source));
  pass.change([&](GeminiActivity& activity) {
    clear_current(activity);
    activity.last_finished_at = pass.now();
    activity.last_title = issue.title;
    activity.last_decision = verdict.decision;
    activity.last_cost_usd = cost;
  });
  return true;
}

// `selected` must not be empty, because the label comes from its first issue. A failed request is
// logged and not returned, so the other groups still get their turn.
void summarize_group(const PassContext& pass, const std::string& group_key,
                     const std::vector<models::Issue>& selected) {
  const std::string label = group_label_for_source(selected.front().source);
  pass.change([&](GeminiActivity& activity) {
    activity.current_issue_title = fmt::format(fmt::runtime(kServiceSummaryTitle), label);
    activity.started_at = pass.now();
  });
  const Prompt prompt = service_summary_prompt(label, selected, pass.settings);
  const auto reply = generate(pass.settings.gemini_api_key, pass.settings.gemini_model, prompt.system, prompt.user);
  if (!reply) {
    LOG_WARN(kLogTarget, fmt::format("service summary failed for {}: {}", group_key, reply.error().to_string()));
  } else {
    // A lost summary write only leaves the group's earlier summary in place.
    static_cast<void>(
        pass.store.upsert_group_summary(group_key, label, text::trim(reply->text), reply->usage.estimated_cost_usd));
  }
  // The issue id needs no reset here: assess_issue cleared it before summaries began, and this
  // function never sets one.
  pass.change([](GeminiActivity& activity) {
    activity.current_issue_title.reset();
    activity.started_at.reset();
  });
}

Result<void> summarize_groups(const PassContext& pass, const std::set<std::string>& touched) {
  // If the list cannot be read it is treated as empty, so every group is skipped and the pass
  // still returns its count of verdicts.
  auto open = pass.store.list_issues(false);
  const std::vector<models::Issue> open_issues = open ? std::move(*open) : std::vector<models::Issue>{};
  for (const auto& group_key : touched) {
    std::vector<models::Issue> selected;
    for (const auto& issue : open_issues) {
      if (models::issue_group_key(issue.source) == group_key) selected.push_back(issue);
    }
    // A group without open issues makes no call, so it takes no slot.
    if (selected.empty()) continue;
    // Groups come in key order, so when the cap runs out it is the later keys that keep their
    // earlier summaries.
    if (!TRY(pass.store.consume_gemini_auto_triage_slot())) {
      LOG_DEBUG(kLogTarget, "auto-assess daily cap reached before service summaries");
      break;
    }
    summarize_group(pass, group_key, selected);
  }
  return {};
}

// Clears the busy flag and reports the end however the pass ended.
class PassGuard {
 public:
  PassGuard(TriageState& state, store::Store& store, const TriageProgress& progress, const time::Clock& clock)
      : state_(state), store_(store), progress_(progress), clock_(clock) {}
  // The order matters: the flag is cleared and the final report sent while the pass is still held.
  // If end_pass() came first, a new pass could set running to true and have it wiped here.
  ~PassGuard() {
    state_.update([](GeminiActivity& activity) {
      activity.running = false;
      clear_current(activity);
    });
    notify(progress_, gemini_activity(state_, store_, clock_));
    state_.end_pass();
  }
  // A copy would end the pass a second time, possibly releasing one that another caller had begun
  // since.
  PassGuard(const PassGuard&) = delete;
  PassGuard& operator=(const PassGuard&) = delete;

 private:
  TriageState& state_;
  store::Store& store_;
  const TriageProgress& progress_;
  const time::Clock& clock_;
};

}  // namespace

// Returns a copy, so callers read it without holding the lock.
GeminiActivity TriageState::snapshot() const {
  const std::lock_guard lock(activity_mutex_);
  return activity_;
}

// The callback runs with the mutex held, so it should only set fields; snapshot() takes the same
// mutex.
void TriageState::update(const std::function<void(GeminiActivity&)>& change) {
  const std::lock_guard lock(activity_mutex_);
  change(activity_);
}

// Tests and sets the flag under one lock, so of two simultaneous callers just one gets true. The
// other is turned away, not queued. Each true needs one end_pass().
bool TriageState::try_begin_pass() {
  const std::lock_guard lock(busy_mutex_);
  if (busy_) return false;
  busy_ = true;
  return true;
}

void TriageState::end_pass() {
  const std::lock_guard lock(busy_mutex_);
  busy_ = false;
}

// A retired model name is replaced before readiness is judged, so that happens even when no
// verified key exists. The returned copy is changed as well, since the save touches only the
// stored row.
Result<models::AppSettings> gemini_settings_ready(store::Store& store) {
  auto settings = TRY(store.get_settings());
  if (const auto replacement = models::migrate_gemini_model(settings.gemini_model)) {
    TRY(save_migrated_model(store));
    settings.gemini_model = *replacement;
  }
  if (settings.gemini_key_verified && !text::is_blank(settings.gemini_api_key)) return settings;
  return fail(std::string(kNotReady));
}

Result<void> test_gemini_key(store::Store& store, const std::optional<std::string>& api_key) {
  auto settings = TRY(store.get_settings());
  const auto replacement = models::migrate_gemini_model(settings.gemini_model);
  if (replacement) settings.gemini_model = *replacement;
  const std::string key = chosen_key(api_key, settings);
  if (text::is_blank(key)) return fail(std::string(kNoKeyToTest));
  const std::string model = text::is_blank(settings.gemini_model) ? std::string(kDefaultModel) : settings.gemini_model;

  // The request may take minutes; what it decides is written to the row as
  // it is then, so nothing saved meanwhile is lost.
  const Result<void> outcome = try_key(key, model, settings.gemini_api_key);
  // The outcome is recorded before it is returned, failures included. If the write itself fails,
  // that error is returned in place of the test's result.
  TRY(record_key_test(store, outcome, key, model, replacement.has_value()));
  if (!outcome) {
    LOG_WARN(kLogTarget, "Gemini key verification failed", {"error", outcome.error()});
    return outcome;
  }
  LOG_INFO(kLogTarget, "Gemini key verified", {"model", model});
  return {};
}

Result<GeminiReply> gemini_system_eval(store::Store& store, const HealthSummarySource& health_summary) {
  const auto settings = TRY(gemini_settings_ready(store));
  // Runs after the readiness check, so no health data is gathered when no request could be sent.
  const auto summary = TRY(health_summary());
  const auto issues = TRY(store.list_issues(false));
  LOG_INFO(kLogTarget, "Gemini system eval", {"model", settings.gemini_model}, {"issues", issues.size()});
  const Prompt prompt = system_eval_prompt(summary, issues, settings);
  return generate(settings.gemini_api_key, settings.gemini_model, prompt.system, prompt.user);
}

Result<GeminiReply> gemini_issue_lookup(store::Store& store, std::string_view id) {
  const auto settings = TRY(gemini_settings_ready(store));
  const auto issue = TRY(store.get_issue(id));
  // An unknown id arrives as an empty value, not as an error, and is turned into one here.
  if (!issue) return fail(std::string(kIssueNotFound));
  LOG_INFO(kLogTarget, "Gemini issue lookup", {"id", id}, {"model", settings.gemini_model});
  const Prompt prompt = issue_lookup_prompt(*issue, settings);
  return generate(settings.gemini_api_key, settings.gemini_model, prompt.system, prompt.user);
}

Result<std::vector<GeminiModelInfo>> list_gemini_models(store::Store& store) {
  const auto settings = TRY(gemini_settings_ready(store));
  return list_models(settings.gemini_api_key);
}

GeminiActivity gemini_activity(const TriageState& state, store::Store& store, const time::Clock& clock) {
  GeminiActivity activity = state.snapshot();
  // Called for every progress report: the row is enough, the keyring is never asked.
  const auto settings = store.get_settings_row();
  // An unreadable row does not fail the report: the live progress is kept and the stored figures
  // fall back to defaults.
  if (!settings) {
    activity.processed_today = 0;
    activity.cost_today_usd = 0;
    activity.daily_cap = kDefaultDailyCap;
    activity.auto_triage_enabled = false;
    activity.key_verified = false;
    return activity;
  }
  activity.daily_cap = settings->gemini_daily_cap == 0 ? kDefaultDailyCap : settings->gemini_daily_cap;
  // The counters belong to the day saved with them. If the row holds yesterday's key and a count
  // of 5, today's report shows 0, and the row itself is not changed.
  const bool today = settings->gemini_auto_triage_day == time::day_key(clock.now());
  activity.processed_today = today ? settings->gemini_auto_triage_count : 0;
  activity.cost_today_usd = today ? settings->gemini_auto_triage_cost_usd : 0;
  activity.auto_triage_enabled = settings->gemini_auto_triage;
  activity.key_verified = settings->gemini_key_verified;
  return activity;
}

// Returns 0 without an error when triage is switched off, no verified key is stored or another
// pass is running. The settings read here serve the whole pass, so later changes to the model or
// key wait for the next one.
Result<std::uint32_t> process_auto_triage_with(TriageState& state, store::Store& store,
                                               const std::vector<std::string>& candidate_ids,
                                               const TriageProgress& progress, const time::Clock& clock) {
  const auto settings = TRY(store.get_settings());
  if (!settings.gemini_auto_triage || !settings.gemini_key_verified || text::is_blank(settings.gemini_api_key)) {
    return 0u;
  }
  if (!state.try_begin_pass()) return 0u;
  // Created only after the flag was won; otherwise a refused caller would end the pass that is
  // running. It needs a name, as an unnamed temporary would be destroyed at the end of this
  // statement.
  const PassGuard guard(state, store, progress, clock);
  return run_triage_pass(state, store, settings, candidate_ids, progress, clock);
}

// Expects the caller to have checked the settings and begun the pass: it sets running to true but
// leaves clearing it to the caller's PassGuard. An early error return loses the count, while
// verdicts already stored remain.
Result<std::uint32_t> run_triage_pass(TriageState& state, store::Store& store, const models::AppSettings& settings,
                                      const std::vector<std::string>& candidate_ids, const TriageProgress& progress,
                                      const time::Clock& clock) {
  const PassContext pass{state, store, settings, progress, clock};
  const auto chosen = TRY(choose_candidates(store, settings, candidate_ids));
  LOG_INFO(kLogTarget, "auto-assess pass starting", {"candidates", chosen.size()});
  pass.change([](GeminiActivity& activity) { activity.running = true; });

  std::uint32_t assessed = 0;
  std::set<std::string> touched;
  for (const auto& issue : chosen) {
    // The slot is taken before the request, so a failed one still counts. With 5 slots left, 3
    // issues in 2 groups use 3 for verdicts and 2 for summaries; if one issue fails, 3 slots are
    // gone and the result is 2.
    if (!TRY(store.consume_gemini_auto_triage_slot())) {
      LOG_DEBUG(kLogTarget, "auto-assess daily cap reached");
      break;
    }
    if (TRY(assess_issue(pass, issue, touched))) ++assessed;
  }
  if (!touched.empty()) TRY(summarize_groups(pass, touched));
  return assessed;
}

// Turns a source into the heading of its group: "eventlog:System" becomes "Windows Event Viewer ·
// System". A source that matches no prefix and is not "threshold" falls under "Other".
std::string group_label_for_source(std::string_view source) {
  constexpr std::string_view kFileLog = "filelog:";
  constexpr std::string_view kEventLog = "eventlog:";
  if (source.starts_with(kFileLog)) {
    return collectors::filelog::describe_log_location(source.substr(kFileLog.size())).label;
  }
  if (source.starts_with(kEventLog)) {
    return fmt::format("Windows Event Viewer \xC2\xB7 {}", source.substr(kEventLog.size()));
  }
  if (source == "threshold") return "Live device checks";
  return "Other";
}

}  // namespace quorvex_lib::gemini
