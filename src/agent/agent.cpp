/*
 * Joins one store to one scan engine and offers scanning, health summaries, export and settings
 * changes on top of them. The engine is built at the first scan and kept, and scans take turns
 * under its mutex. Each successful scan replaces a cached summary, guarded by a second mutex, from
 * which later summary requests are answered without scanning. Settings are masked on their way out
 * through get_settings, and callers' changes pass write rules that put the stored key back where a
 * placeholder came in.
 */
#include "agent/agent.hpp"

#include "collectors/discover/discover.hpp"
#include "collectors/latency/latency.hpp"
#include "core/files.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "logbook/log.hpp"
#include "playbooks/catalog.hpp"
#include "store/data_dir.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

namespace quorvex_lib::agent {
namespace {

constexpr std::string_view kTestFingerprint = "test:critical";
constexpr std::string_view kTestTitle = "Simulated critical issue";
constexpr std::string_view kTestSummary =
    "Injected by the developer test hook to verify the tray badge and critical logging.";
constexpr std::string_view kTestStep = "Simulated critical issue injected for testing the tray badge.";
constexpr std::string_view kTestEvidence = "Developer test hook";
constexpr std::string_view kTestSource = "test";

// Writes the built-in catalogue unless a file is there; a failure only means
// the catalogue falls back to the built-in text when it loads.
void seed_playbook_file(const std::filesystem::path& data_dir) {
  // The check saves a write attempt on most starts. It does not have to be exact: the write itself
  // refuses to replace a file, so one that appears in between is kept.
  const std::filesystem::path path = data_dir / playbooks::kCatalogFileName;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return;
  if (auto written = files::write_private_file_if_absent(path, playbooks::detail::builtin_catalog_text); !written) {
    LOG_WARN(kLogTarget, "could not write the playbook catalogue", {"path", path.string()},
             {"error", written.error().chain()});
  }
}

}  // namespace

// An empty key stays empty, so a reader can still tell "no key" from "a key that is hidden".
void mask_api_key(models::AppSettings& settings) {
  if (!settings.gemini_api_key.empty()) settings.gemini_api_key = std::string(kKeyMask);
}

// Works on its own copy, so the mask never reaches the record the caller holds.
models::AppSettings masked_for_display(models::AppSettings settings) {
  mask_api_key(settings);
  if (text::is_blank(settings.gemini_model)) settings.gemini_model = std::string(models::kDefaultGeminiModel);
  return settings;
}

// Settles what a caller may change. With stored key "A", a placeholder brings back "A" and its
// verified flag, "B" clears the flag, and " A " counts as the same key, so the incoming flag
// stands.
void apply_settings_write_rules(models::AppSettings& incoming, const models::AppSettings& stored) {
  if (models::is_placeholder_key(incoming.gemini_api_key)) {
    incoming.gemini_api_key = stored.gemini_api_key;
    incoming.gemini_key_verified = stored.gemini_key_verified && !stored.gemini_api_key.empty();
  } else if (text::trim(incoming.gemini_api_key) != text::trim(stored.gemini_api_key)) {
    incoming.gemini_key_verified = false;
  }
  if (text::is_blank(incoming.gemini_model)) incoming.gemini_model = std::string(models::kDefaultGeminiModel);
  // These fields always come from the stored record. A caller saving an older copy of the settings
  // would otherwise wind them back.
  incoming.gemini_auto_triage_day = stored.gemini_auto_triage_day;
  incoming.gemini_auto_triage_count = stored.gemini_auto_triage_count;
  incoming.gemini_auto_triage_cost_usd = stored.gemini_auto_triage_cost_usd;
}

AgentState::AgentState(std::unique_ptr<store::Store> store, std::function<rules::EngineSeams()> make_seams)
    : store_(std::move(store)), make_seams_(std::move(make_seams)) {}

// Passes the function, not its result, so the system seams are made when the first scan builds the
// engine.
Result<std::shared_ptr<AgentState>> AgentState::init() { return init_with(rules::EngineSeams::system); }

Result<std::shared_ptr<AgentState>> AgentState::init(rules::EngineSeams seams) {
  return init_with([seams] { return seams; });
}

// A store that fails to open ends the start here, before the catalogue file is written.
Result<std::shared_ptr<AgentState>> AgentState::init_with(std::function<rules::EngineSeams()> make_seams) {
  const std::filesystem::path data_dir = store::Store::data_dir();
  auto store = TRY(store::Store::open(data_dir / store::kDatabaseFileName));
  seed_playbook_file(data_dir);
  return std::shared_ptr<AgentState>(new AgentState(std::move(store), std::move(make_seams)));
}

Result<rules::ScanResult> AgentState::run_scan(std::stop_token stop) { return scan_lending_wait(std::move(stop), {}); }

// Holds the engine mutex for the whole scan, so a second caller waits for the first to finish. The
// optional task runs during the engine's wait, or after the scan if no wait took it.
Result<rules::ScanResult> AgentState::scan_lending_wait(std::stop_token stop, std::function<void()> meanwhile) {
  LOG_DEBUG(kLogTarget, "run_scan: acquiring engine");
  const std::lock_guard engine_lock(engine_mutex_);
  if (!engine_) {
    rules::EngineSeams seams = make_seams_();
    // The wrapper takes over the original sleeper and is shared with the engine, so a task lent
    // through lending_ reaches the very sleeper the engine waits on.
    lending_ = std::make_shared<time::LendingSleeper>(std::move(seams.sleeper), seams.clock);
    seams.sleeper = lending_;
    engine_.emplace(std::move(seams));
  }
  if (meanwhile) {
    lending_->lend([this, meanwhile = std::move(meanwhile)] {
      meanwhile();
      // The rest of the wait reads the certificates the probes after it
      // need, which they would otherwise read first.
      if (const auto settings = store_->get_settings_row()) {
        collectors::latency::prepare_certificates(settings->latency_targets);
      }
    });
  }
  // The result stays unopened until the task is taken back and the purge retried. Unwrapping it
  // here would skip both when a scan fails, and leave the task lent to the next scan.
  auto scanned = engine_->run_scan(*store_, std::move(stop));
  // A scan that ended before its wait leaves the task to run now.
  if (const auto unused = lending_->take_back()) unused();
  store_->retry_wal_purge();
  auto result = TRY(std::move(scanned));
  LOG_INFO(kLogTarget, "scan complete", {"score", result.summary.score},
           {"open_critical", result.summary.open_critical}, {"open_warning", result.summary.open_warning},
           {"open_info", result.summary.open_info}, {"new_notifications", result.notifications.size()},
           {"triage_candidates", result.triage_candidates.size()});
  {
    // Reached only by a successful scan, so a failure keeps the previous summary. The separate
    // mutex lets readers of the summary go on while another scan runs.
    const std::lock_guard summary_lock(last_summary_mutex_);
    last_summary_ = result.summary;
  }
  return result;
}

Result<models::HealthSummary> AgentState::health_summary() { return health_summary_lending_wait({}); }

Result<models::HealthSummary> AgentState::health_summary_lending_wait(std::function<void()> meanwhile) {
  std::optional<models::HealthSummary> cached;
  {
    // Copies the summary and lets the lock go at once. The scan below takes the same mutex, so
    // holding it any longer would deadlock.
    const std::lock_guard summary_lock(last_summary_mutex_);
    cached = last_summary_;
  }
  if (cached) {
    // With a cached summary there is no wait to lend, so the task runs here, before the return.
    if (meanwhile) meanwhile();
    return *cached;
  }
  auto result = TRY(scan_lending_wait({}, std::move(meanwhile)));
  return std::move(result.summary);
}

// Health comes first because it may run a scan, which can change the issues listed next. The list
// includes acknowledged issues.
Result<models::ExportBundle> AgentState::export_bundle() {
  models::ExportBundle bundle;
  bundle.health = TRY(health_summary());
  bundle.issues = TRY(store_->list_issues(true));
  bundle.exported_at = time::format_timestamp(time::system_clock().now());
  return bundle;
}

Result<models::AppSettings> AgentState::get_settings() { return masked_for_display(TRY(store_->get_settings())); }

// The limit itself is allowed, and a larger value is refused before the store is touched. The
// whole record is replaced, after which change_settings applies the write rules.
Result<void> AgentState::update_settings(const models::AppSettings& incoming) {
  if (incoming.poll_seconds > models::kMaxPollSeconds) {
    return fail(fmt::format("poll_seconds must be at most {}", models::kMaxPollSeconds));
  }
  TRY(change_settings([&](models::AppSettings& stored) -> Result<bool> {
    stored = incoming;
    return true;
  }));
  return {};
}

// The change works on a copy, because the write rules need the old record to compare with. If it
// returns false or fails, stored is left as it was.
Result<std::optional<models::AppSettings>> AgentState::change_settings(const store::SettingsChange& change) {
  return store_->modify_settings([&](models::AppSettings& stored) -> Result<bool> {
    models::AppSettings changed = stored;
    if (!TRY(change(changed))) return false;
    apply_settings_write_rules(changed, stored);
    stored = std::move(changed);
    return true;
  });
}

// Goes to the store directly, past the write rules, whose task is to carry a stored key forward.
Result<models::AppSettings> AgentState::clear_gemini_key() {
  TRY(store_->modify_settings([](models::AppSettings& stored) -> Result<bool> {
    stored.gemini_api_key.clear();
    stored.gemini_key_verified = false;
    return true;
  }));
  return get_settings();
}

Result<std::vector<collectors::discover::DiscoveredLocation>> AgentState::discover_log_locations() {
  const models::AppSettings settings = TRY(store_->get_settings_row());
  return collectors::discover::discover_log_locations(settings);
}

// Runs a full scan after the upsert, since health_summary could answer from a cache that predates
// the issue. The fixed fingerprint makes repeated calls address the same issue.
Result<models::HealthSummary> AgentState::insert_test_critical_issue() {
  store::IssueUpsert upsert;
  upsert.fingerprint = kTestFingerprint;
  upsert.title = kTestTitle;
  upsert.summary = kTestSummary;
  upsert.severity = models::Severity::critical;
  upsert.category = models::Category::other;
  upsert.recommendations = {std::string(kTestStep)};
  upsert.evidence = std::string(kTestEvidence);
  upsert.source = kTestSource;
  TRY(store_->upsert_issue(upsert));
  auto result = TRY(run_scan());
  return std::move(result.summary);
}

}  // namespace quorvex_lib::agent
